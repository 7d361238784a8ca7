/*
 * Turns one BGRA picture into an RGB PNG file. WriteSnapshot owns the file, the libpng structs and
 * the row buffer, while Encode drives libpng row by row. An error inside libpng puts its text into
 * WriteSnapshot's message and jumps back into Encode, which then returns false. A failed write
 * removes the partial file.
 */
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SnapshotWriter.h"

const char* const kSnapshotExtension = "png";

namespace {

// libpng reports errors through longjmp; the handler keeps the text first.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error != nullptr) *error = message != nullptr ? message : "libpng error";
  // libpng requires its error handler not to return; this lands at the setjmp in Encode.
  png_longjmp(png, 1);
}

// Stands in for libpng's default handler, which would print to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// The setjmp lives here alone: after a longjmp nothing of this frame but
// the png structs (passed in) is read.
bool Encode(png_structp png, png_infop info, std::FILE* file, std::int32_t width,
            std::int32_t height, const unsigned char* bgra, unsigned char* row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);  // fast: snapshots are taken while playing
  png_write_info(png, info);
  for (std::int32_t y = 0; y < height; ++y) {
    const unsigned char* in = bgra + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    for (std::int32_t x = 0; x < width; ++x) {
      // BGRA becomes RGB and alpha is dropped: 10 20 30 255 goes out as 30 20 10.
      row[x * 3 + 0] = in[x * 4 + 2];
      row[x * 3 + 1] = in[x * 4 + 1];
      row[x * 3 + 2] = in[x * 4 + 0];
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool WriteSnapshot(const std::string& path, std::int32_t width, std::int32_t height,
                   const unsigned char* bgra, std::string* error) {
  if (width <= 0 || height <= 0 || bgra == nullptr) {
    if (error != nullptr) *error = "no pixels";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }
  // Stands when a create call gives null without OnPngError having set a text.
  std::string message = "out of memory";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Allocated outside Encode, so that a longjmp skips no destructor.
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  bool ok = png != nullptr && info != nullptr &&
            Encode(png, info, file, width, height, bgra, row.data());
  if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    message = std::strerror(errno);
  }
  if (!ok) {
    std::remove(path.c_str());
    if (error != nullptr) *error = message;
  }
  return ok;
}
