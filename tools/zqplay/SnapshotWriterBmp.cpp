/*
 * Writes a BGRA frame as an uncompressed 24-bit BMP. The arguments are checked first, then the 54
 * header bytes are built in memory from the row and image sizes, and the pixels follow one
 * converted row at a time. A failed write removes the partial file.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "SnapshotWriter.h"

const char* const kSnapshotExtension = "bmp";

namespace {

// Low byte first whatever the host's byte order, as BMP requires: 24 becomes 18 00 in hex.
void Put16(std::vector<unsigned char>& out, std::uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

}  // namespace

bool WriteSnapshot(const std::string& path, std::int32_t width, std::int32_t height,
                   const unsigned char* bgra, std::string* error) {
  if (width <= 0 || height <= 0 || bgra == nullptr) {
    if (error != nullptr) *error = "no pixels";
    return false;
  }
  // 24-bit BI_RGB, rows bottom-up and padded to 4 bytes: the form every
  // viewer reads. A frame fits the player's 32 MiB block, so the sizes fit
  // the 32-bit fields.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  // Padding counts too: width 5 needs 15 bytes, rounded up to 16, so two rows take 32.
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
  const std::uint32_t headerBytes = 14 + 40;
  std::vector<unsigned char> header;
  header.push_back('B');
  header.push_back('M');
  Put32(header, headerBytes + imageBytes);
  Put32(header, 0);
  Put32(header, headerBytes);
  Put32(header, 40);  // BITMAPINFOHEADER
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));  // positive: bottom-up
  Put16(header, 1);
  Put16(header, 24);
  Put32(header, 0);  // BI_RGB
  Put32(header, imageBytes);
  Put32(header, 2835);  // 72 dpi
  Put32(header, 2835);
  Put32(header, 0);
  Put32(header, 0);

  // The path is UTF-8; a narrow fopen would take it in the ANSI code page
  // on Windows.
  const std::filesystem::path file = std::filesystem::u8path(path);
  // Cleared so that a stale code from an earlier call is not reported; if the open sets none, EIO
  // stands in.
  errno = 0;
  std::ofstream out(file, std::ios::binary);
  if (!out) {
    if (error != nullptr) *error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  // Zeroed once and reused: the loop overwrites only the first width * 3 bytes, so the padding
  // stays zero.
  std::vector<unsigned char> row(rowBytes, 0);
  for (std::int32_t y = height - 1; out && y >= 0; --y) {
    const unsigned char* in = bgra + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    for (std::int32_t x = 0; x < width; ++x) {
      // BMP also stores blue, green, red, so only the fourth byte, alpha, is skipped.
      row[static_cast<std::size_t>(x) * 3 + 0] = in[x * 4 + 0];
      row[static_cast<std::size_t>(x) * 3 + 1] = in[x * 4 + 1];
      row[static_cast<std::size_t>(x) * 3 + 2] = in[x * 4 + 2];
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  // Closing flushes what is still buffered, so the result is checked only afterwards.
  out.close();
  const bool ok = !out.fail();
  if (!ok) {
    if (error != nullptr) *error = std::strerror(errno != 0 ? errno : EIO);
    // The error_code overload keeps a failed removal from throwing; the message was already taken
    // from errno.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return ok;
}
