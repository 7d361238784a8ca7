// Text conversion.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Converts bytes in the system's ANSI code page to UTF-16 (Windows: CP_ACP).
// POSIX takes the bytes as UTF-8; invalid sequences become U+FFFD. The
// length counts, not a terminator; a NUL inside ends the result there.
std::u16string AnsiToUtf16(const char* bytes, int length);

}  // namespace platform

namespace platform {

// Portable UTF-8 <-> UTF-16 conversion; invalid input becomes U+FFFD.
std::u16string Utf8ToUtf16(const char* bytes, std::size_t length);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace platform
