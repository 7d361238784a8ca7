// The real library, loaded by hand as a host that links nothing of it
// would: for the tests and for their helper host processes (no gtest).
#pragma once

#include <cstdint>
#include <string>

#include "OstraZQPlayer.h"
#include "platform/DynamicLibrary.h"

namespace support {

using PlayerFactory = VESTRAL_ZQ::OstraZQPlayer* (*)(OstraZQPlayerCallback*);

// The extension's functions, found like the factory; null where absent.
struct PlayerExtension {
  bool (*frameInfo)(VESTRAL_ZQ::OstraZQPlayer*, OstraZQFrameInfo*) = nullptr;
  bool (*state)(VESTRAL_ZQ::OstraZQPlayer*, OstraZQPlayerState*) = nullptr;
  bool (*version)(OstraZQVersion*) = nullptr;
};
PlayerExtension FindPlayerExtension(const platform::DynamicLibrary& library);

enum class LoadResult { Loaded, NoLibrary, NoFactory };

// Loads the library from `directory` into *library and finds its factory.
// The helper hosts exit with 3 (no library) or 4 (no factory); *error
// holds the system's code of a failed load.
LoadResult LoadPlayerLibrary(const std::u16string& directory, platform::DynamicLibrary* library,
                             PlayerFactory* create, std::uint32_t* error = nullptr);

}  // namespace support
