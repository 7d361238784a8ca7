/*
 * Splits, joins and converts UTF-16 strings, leaving the choice of separator and the byte
 * conversion to the platform layer. Each function returns a new string and keeps no state.
 */
#include "util/Strings.h"

#include "platform/ModulePath.h"
#include "platform/Text.h"

namespace util {

std::u16string DirectoryOfPath(const std::u16string& path) {
  // A separator at index 0 leaves nothing before it, so "/a" gives "".
  const auto cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(0, cut);
}

std::u16string Concat(const std::u16string& first, const char16_t* second) {
  std::u16string result = first;
  if (second != nullptr) result += second;
  return result;
}

std::u16string Concat(const std::u16string& first, const std::u16string& second) {
  return first + second;
}

std::u16string JoinPath(const std::u16string& directory, const std::u16string& name) {
  std::u16string result;
  result.reserve(directory.size() + 1 + name.size());
  result += directory;
  result += platform::kPathSeparator;
  result += name;
  return result;
}

std::u16string AnsiToWide(const char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return {};
  std::u16string wide = platform::AnsiToUtf16(bytes, length);
  // `length` may span a NUL: five bytes "ab\0cd" come out as "ab".
  const auto nul = wide.find(u'\0');
  if (nul != std::u16string::npos) wide.resize(nul);
  return wide;
}

}  // namespace util
