// A message: a three-word header and a list of values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/IPCParam.h"

// Header flag bits. A notification goes to the notify handler, even when
// the request bit is set as well; a request is answered with one reply value.
constexpr std::int32_t FlagRequest = 1;
constexpr std::int32_t FlagNotify = 4;

// Filled and decoded on a channel's reading thread, then owned by the one
// consumer it is handed to. No lock of its own.
class IPCMessage {
 public:
  std::int32_t Reserved = 0;
  std::int32_t MessageId = 0;
  std::int32_t Flags = 0;
  // The unescaped content of the frame this message came from.
  std::string Bytes;
  std::vector<IPCParam> Params;

  // Parses Bytes into the header words and Params. Stops quietly at the
  // first value that does not fit and keeps what it has read; the header
  // words change only when a first value could be read at all. At most
  // kMaxParams values after the header are kept; decoding stops there.
  void Decode();

  static constexpr std::size_t kMaxParams = 65536;
};
