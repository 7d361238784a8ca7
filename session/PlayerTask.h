// The unit of work of a player's worker thread.
#pragma once

#include <cstdint>
#include <string>

class OstraZQPlayerIPC;

enum PlayerTaskType : std::int32_t {
  TaskOpen = 1,
  TaskStop = 2,
  TaskCommand = 3,
  TaskRelease = 4,
  TaskSessionClosed = 5,
  TaskSessionText = 6,
  TaskSessionStatus = 7,
};

// Owned by its creator until PostTask, then by the queue, then by the worker,
// which frees it after handling it.
struct PlayerTask {
  std::int32_t type = 0;
  std::int32_t value = 0;                // TaskSessionStatus: the status code
  OstraZQPlayerIPC* session = nullptr;   // session tasks: the poster, not owned
  std::string text;                      // open document, command name or event text
  std::string payload;                   // TaskCommand: the payload
  std::u16string executable;             // TaskOpen: the player executable's file name
};
