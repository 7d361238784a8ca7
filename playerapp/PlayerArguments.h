// The command line that the library hands a player process:
// "/ipc <name> /pid <host pid> /videoinfo <base64 JSON> /initstatus <base64 JSON>".
#pragma once

#include <cstdint>
#include <string>

struct PlayerArguments {
  std::u16string ipcName;
  std::uint32_t hostPid = 0;
  std::string videoInfo;   // decoded JSON bytes
  std::string initStatus;  // decoded JSON bytes
};

// Tokens are separated by single spaces; a value may be empty (two spaces).
// All four keys, each once and followed by its value, in any order; a first
// token that is no key (a program path, as a raw Windows command line typed
// by hand has) is skipped. False when a key is missing, unknown, repeated
// or without a value, the IPC name is empty, the host pid is not a decimal
// number of 32 bits, or a base64 value does not decode.
bool ParsePlayerArguments(const std::u16string& commandLine, PlayerArguments& out);

// The usage message for a command line that does not parse.
std::string PlayerArgumentsUsage();
