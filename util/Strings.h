// Joining and converting strings for paths and kernel-object names.
#pragma once

#include <string>

namespace util {

// The part of `path` before its last "\" or "/"; the whole path when it has
// neither.
std::u16string DirectoryOfPath(const std::u16string& path);

// Plain concatenation: nothing is inserted, removed or normalised.
std::u16string Concat(const std::u16string& first, const char16_t* second);
std::u16string Concat(const std::u16string& first, const std::u16string& second);

// directory, the platform's separator, name.
std::u16string JoinPath(const std::u16string& directory, const std::u16string& name);

// Text in the system's ANSI code page (UTF-8 on POSIX) to UTF-16. `length`
// counts the bytes; the result ends at the first NUL.
std::u16string AnsiToWide(const char* bytes, int length);

}  // namespace util
