/*
 * Writes a tiny frame with WriteSnapshot and decodes it again with libpng, so that the pixels are
 * compared and not the bytes of the file. The tests hold for a build whose kSnapshotExtension is
 * "png".
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SnapshotWriter.h"

namespace {

// 3 x 2 pixels, B G R A, top row first.
const unsigned char kFrame[] = {
    0, 0, 255, 0,   0, 255, 0, 0,   255, 0, 0, 0,     // red, green, blue
    10, 20, 30, 0,  40, 50, 60, 0,  70, 80, 90, 0};  // three greys, bottom row

TEST(SnapshotWriter, WritesAnRgbPngTopRowFirst) {
  EXPECT_STREQ(kSnapshotExtension, "png");
  const std::string path = "snapshot-test.png";
  std::string error;
  ASSERT_TRUE(WriteSnapshot(path, 3, 2, kFrame, &error)) << error;

  png_image image{};
  // libpng's simplified reader needs the version set and the rest of the struct zeroed before the
  // first call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);  // opaque
  // Set only after the file's own format was checked, since this overwrites it. It selects the
  // layout of the output and so the buffer size: 3 x 2 pixels of 3 bytes make 18.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(rgb, (std::vector<unsigned char>{255, 0, 0, 0, 255, 0, 0, 0, 255,  //
                                             30, 20, 10, 60, 50, 40, 90, 80, 70}));
  std::remove(path.c_str());
}

TEST(SnapshotWriter, ReportsAFileThatCannotBeWritten) {
  std::string error;
  EXPECT_FALSE(WriteSnapshot("no-such-dir/x.png", 3, 2, kFrame, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WriteSnapshot("empty.png", 0, 0, nullptr, &error));
  // A refused frame must not leave even an empty file behind.
  EXPECT_EQ(std::fopen("empty.png", "rb"), nullptr);
}

}  // namespace
