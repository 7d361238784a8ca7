#include "util/Base64.h"

#include <vector>

#include "util/Strings.h"

namespace util {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::uint32_t Base64Encode(const unsigned char* data, std::uint32_t length, char* out) {
  if (data == nullptr || length == 0) return 0;
  char* o = out;
  std::uint32_t i = 0;
  for (; length - i >= 3; i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  const std::uint32_t left = length - i;
  if (left == 1) {
    const unsigned b0 = data[i];
    *o++ = kAlphabet[b0 / 4];
    *o++ = kAlphabet[(b0 % 4) * 16];
    *o++ = '=';
    *o++ = '=';
  } else if (left == 2) {
    const unsigned b0 = data[i], b1 = data[i + 1];
    *o++ = kAlphabet[b0 / 4];
    *o++ = kAlphabet[(b0 % 4) * 16 + b1 / 16];
    *o++ = kAlphabet[(b1 % 16) * 4];
    *o++ = '=';
  }
  return static_cast<std::uint32_t>(o - out);
}

std::int32_t EncodeBase64Argument(const char* data, std::int32_t length, std::u16string& out) {
  const std::uint32_t n = length > 0 ? static_cast<std::uint32_t>(length) : 0;
  std::vector<char> text((n + 2) / 3 * 4 + 1);
  const std::uint32_t written =
      Base64Encode(reinterpret_cast<const unsigned char*>(data), n, text.data());
  out = AnsiToWide(text.data(), static_cast<int>(written));
  return static_cast<std::int32_t>(written);
}

}  // namespace util
