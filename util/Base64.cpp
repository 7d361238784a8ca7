/*
 * Turns bytes into Base64 text and back, three bytes to four characters. EncodeBase64Argument
 * sizes a buffer, has Base64Encode fill it and widens the result through AnsiToWide. Base64Decode
 * reads characters through Sextet, the inverse of kAlphabet, so those two must stay in step.
 */
#include "util/Base64.h"

#include <vector>

#include "util/Strings.h"

namespace util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::uint32_t Base64Encode(const unsigned char* data, std::uint32_t length, char* out) {
  if (data == nullptr || length == 0) return 0;
  char* o = out;
  std::uint32_t i = 0;
  // Subtracting avoids the wrap that i + 3 could hit when length is near the 32-bit maximum.
  for (; length - i >= 3; i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  const std::uint32_t left = length - i;
  // A lone byte 77 gives indexes 19 and 16, so "TQ=="; 77 then 97 gives 19, 22 and 4, so "TWE=".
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

bool Base64Decode(const std::string& text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Only the last two places of the final group may hold padding; an earlier "=" reaches
      // Sextet and fails.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // data after padding
      v[k] = Sextet(c);
      // Groups decoded before a failure stay in `out`, so its contents count only when the result
      // is true.
      if (v[k] < 0) return false;
    }
    const std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((triple >> 16) & 0xFF);
    // Each "=" drops one byte: "TQ==" has pad 2 and yields only byte 77.
    if (pad < 2) out += static_cast<char>((triple >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(triple & 0xFF);
  }
  return true;
}

}  // namespace util
