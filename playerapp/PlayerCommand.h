// A command from the library (1004: a name and a JSON payload), parsed.
#pragma once

#include <cstdint>
#include <string>

struct PlayerCommand {
  enum class Kind {
    Stop,
    Pause,
    Resume,
    Seek,          // number: seconds from the start
    SetVolume,     // number: 0..1
    SetLoopCount,  // loopCount: -1 for ever, n repeats after the first play
    SetVbr,        // text: a variant name or a bit-rate
    Refresh,
    StepFrame,     // while paused: the next frame, and paused still
    Unknown,       // text: why (unknown name, bad payload)
  };
  Kind kind = Kind::Unknown;
  double number = 0.0;
  std::int32_t loopCount = 0;
  std::string text;
};

// Payloads: Seek and SetVolume {"value": x}, SetLoopCount {"loopCount": n},
// SetVbr {"vbr": "name" or number}; the others take none (what they carry is
// ignored). A known name with an unusable payload is Unknown, its text saying
// what is wrong, so it is answered with a warning instead of acting on a
// guess. Volume is clamped to 0..1; a negative seek position becomes 0.
PlayerCommand ParsePlayerCommand(const std::string& name, const std::string& payload);
