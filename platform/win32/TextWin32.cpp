#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Text.h"

#include "platform/win32/Win32Util.h"

namespace platform {

std::u16string AnsiToUtf16(const char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return {};
  const int needed = MultiByteToWideChar(CP_ACP, 0, bytes, length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  const int written =
      MultiByteToWideChar(CP_ACP, 0, bytes, length, reinterpret_cast<wchar_t*>(&wide[0]), needed);
  if (written <= 0) return {};
  wide.resize(static_cast<std::size_t>(written));
  // The byte count includes any NUL inside; the text ends at the first one.
  const auto nul = wide.find(u'\0');
  if (nul != std::u16string::npos) wide.resize(nul);
  return wide;
}

}  // namespace platform
