// How a decoded picture is turned to be seen as meant: a display matrix
// (as containers store it, 16.16 fixed point with 2.30 in the last column)
// rounded to a quarter turn, and the one pass that turns BGRA pixels so.
#pragma once

#include <cstdint>

#include "playerapp/Scaler.h"

struct Orientation {
  // First mirrored left to right when `mirrored`, then turned clockwise by
  // quarterTurns * 90 degrees.
  int quarterTurns = 0;  // 0..3
  bool mirrored = false;

  bool Identity() const { return quarterTurns == 0 && !mirrored; }
  bool SwapsSides() const { return quarterTurns % 2 == 1; }
  int ClockwiseDegrees() const { return quarterTurns * 90; }
  // The size of a picture of `size` once turned.
  FrameSize Turned(FrameSize size) const {
    return SwapsSides() ? FrameSize{size.height, size.width} : size;
  }

  // The orientation a display matrix asks for, to the nearest quarter turn.
  // A matrix that maps (x, y) to (a x + c y, b x + d y) is given as
  // {a, b, u, c, d, v, x, y, w}. An all-zero or degenerate matrix is the
  // identity.
  static Orientation FromDisplayMatrix(const std::int32_t matrix[9]);

  // Writes the picture `source` of `sourceSize` (BGRA, rows packed) turned
  // into `target`, which holds Turned(sourceSize). Source and target must
  // not overlap.
  void Apply(const unsigned char* source, FrameSize sourceSize, unsigned char* target) const;
};
