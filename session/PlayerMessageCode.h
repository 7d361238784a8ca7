// What the library and a player process agree on: the code in the first
// value of every message, and the layout of the shared frame block.
#pragma once

#include <cstddef>
#include <cstdint>

enum PlayerMessageCode : std::int32_t {
  MsgFrameEvent = 1000,  // player: WString name of its frame lock (auto-reset event)
  MsgFrameMap = 1001,    // player: WString name of its frame block, and two more values
  MsgFrameUnmap = 1002,  // player: the library lets go of the block until the next 1001
  MsgFrameReady = 1003,  // player: a frame is in the block
  MsgCommand = 1004,     // library: String name, String JSON payload
  MsgStatus = 1005,      // player: Int status; it ends the session
  MsgText = 1006,        // player: String text event
};

// The block: width at 4 and height at 8 (int32, little-endian), 4-byte
// pixels from FramePixelOffset, rows without gaps.
constexpr std::size_t FrameBlockSize = 0x2000000;
constexpr std::size_t FramePixelOffset = 1024;
