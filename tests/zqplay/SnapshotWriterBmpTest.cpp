/*
 * Writes a tiny frame with WriteSnapshot, reads the file back and checks the BMP bytes: header
 * fields, row order and row padding. The names are relative, so the files land in the working
 * directory. The tests hold for a build whose kSnapshotExtension is "bmp".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "SnapshotWriter.h"

namespace {

// 3 x 2 pixels, B G R A, top row first.
const unsigned char kFrame[] = {
    0, 0, 255, 0,   0, 255, 0, 0,   255, 0, 0, 0,     // red, green, blue
    10, 20, 30, 0,  40, 50, 60, 0,  70, 80, 90, 0};  // three greys, bottom row

// Returns an empty vector both for a file that cannot be opened and for an empty one.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  // An int, so that the byte 0xFF stays distinct from EOF.
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(file);
  return bytes;
}

// Reads four bytes, lowest first; at + 3 must lie within b. The top byte is cast before the shift
// because a value of 128 or more would not fit a signed int.
std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(SnapshotWriter, WritesA24BitBmpBottomRowFirstWithPaddedRows) {
  EXPECT_STREQ(kSnapshotExtension, "bmp");
  const std::string path = "snapshot-test.bmp";
  std::string error;
  ASSERT_TRUE(WriteSnapshot(path, 3, 2, kFrame, &error)) << error;
  const std::vector<unsigned char> bmp = ReadFile(path);
  // 9 bytes of pixels per row, padded to 12.
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(U32(bmp, 2), bmp.size());
  EXPECT_EQ(U32(bmp, 10), 54u);  // pixel data offset
  EXPECT_EQ(U32(bmp, 18), 3u);   // width
  EXPECT_EQ(U32(bmp, 22), 2u);   // height, positive: bottom-up
  EXPECT_EQ(bmp[28], 24);        // bits per pixel
  const std::vector<unsigned char> pixels(bmp.begin() + 54, bmp.end());
  // The greys, second in kFrame, come first here. Each pixel has lost its fourth byte, and three
  // zeros end each row.
  EXPECT_EQ(pixels, (std::vector<unsigned char>{10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0,  //
                                                0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}));
  std::remove(path.c_str());
}

TEST(SnapshotWriter, ReportsAFileThatCannotBeWritten) {
  std::string error;
  EXPECT_FALSE(WriteSnapshot("no-such-dir/x.bmp", 3, 2, kFrame, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WriteSnapshot("empty.bmp", 0, 0, nullptr, &error));
  EXPECT_TRUE(ReadFile("empty.bmp").empty());
}

}  // namespace
