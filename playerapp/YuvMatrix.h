// The matrix a YUV picture is shown by when neither its frames nor its
// stream name one.
#pragma once

#include <cstdint>

enum class YuvMatrix { kBt601, kBt709 };

// HD is BT.709 and SD BT.601, as players commonly assume: at least 1280
// wide or more than 576 rows (past every SD size, PAL's 720x576 included).
inline YuvMatrix AssumedYuvMatrix(std::int32_t width, std::int32_t height) {
  return width >= 1280 || height > 576 ? YuvMatrix::kBt709 : YuvMatrix::kBt601;
}

inline const char* YuvMatrixName(YuvMatrix matrix) { return matrix == YuvMatrix::kBt709 ? "bt709" : "bt601"; }
