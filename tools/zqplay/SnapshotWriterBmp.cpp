#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SnapshotWriter.h"

const char* const kSnapshotExtension = "bmp";

namespace {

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

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  std::vector<unsigned char> row(rowBytes, 0);
  for (std::int32_t y = height - 1; ok && y >= 0; --y) {
    const unsigned char* in = bgra + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    for (std::int32_t x = 0; x < width; ++x) {
      row[static_cast<std::size_t>(x) * 3 + 0] = in[x * 4 + 0];
      row[static_cast<std::size_t>(x) * 3 + 1] = in[x * 4 + 1];
      row[static_cast<std::size_t>(x) * 3 + 2] = in[x * 4 + 2];
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  const int savedErrno = errno;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    if (error != nullptr) *error = std::strerror(savedErrno != 0 ? savedErrno : errno);
    std::remove(path.c_str());
  }
  return ok;
}
