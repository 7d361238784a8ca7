/*
 * Builds the library's path from a directory and a compiled-in file name, loads it and looks up
 * its exports by name. A missing factory makes the load fail, while a missing extension function
 * just stays null.
 */
#include "tests/support/Loader.h"

#include "platform/Text.h"
#include "util/Strings.h"

namespace support {

LoadResult LoadPlayerLibrary(const std::u16string& directory, platform::DynamicLibrary* library,
                             PlayerFactory* create, std::uint32_t* error) {
  const std::u16string path =
      util::JoinPath(directory, platform::Utf8ToUtf16(std::string(OZQ_LIBRARY_FILE_NAME)));
  std::uint32_t ignored = 0;
  *library = platform::DynamicLibrary::Load(path.c_str(), error != nullptr ? error : &ignored);
  // Returns before *create is written, so the caller's old value stays there. With NoFactory,
  // *library has already received the loaded library.
  if (!*library) return LoadResult::NoLibrary;
  *create = reinterpret_cast<PlayerFactory>(library->Symbol("CreateOstraZQPlayer"));
  return *create != nullptr ? LoadResult::Loaded : LoadResult::NoFactory;
}

PlayerExtension FindPlayerExtension(const platform::DynamicLibrary& library) {
  PlayerExtension extension;
  extension.frameInfo = reinterpret_cast<decltype(extension.frameInfo)>(library.Symbol("OstraZQPlayerGetFrameInfo"));
  extension.state = reinterpret_cast<decltype(extension.state)>(library.Symbol("OstraZQPlayerGetState"));
  extension.version = reinterpret_cast<decltype(extension.version)>(library.Symbol("OstraZQPlayerGetVersion"));
  return extension;
}

}  // namespace support
