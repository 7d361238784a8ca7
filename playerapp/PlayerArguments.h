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
// False when "/ipc" is missing or a base64 value does not decode.
bool ParsePlayerArguments(const std::u16string& commandLine, PlayerArguments& out);

// Standard base64 with "=" padding; false on any other character or a bad
// length.
bool Base64Decode(const std::string& text, std::string& out);
