#include "tests/support/Host.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "tests/support/Loader.h"
#include "util/Strings.h"

namespace support {

namespace {
std::mutex loadLock;
PlayerExtension extension;
}  // namespace

const PlayerExtension& Extension() {
  std::lock_guard<std::mutex> guard(loadLock);
  return extension;
}

Factory LoadFactory(const char* libraryDirectory) {
  static platform::DynamicLibrary library;
  static std::string loadedFrom;
  static PlayerFactory create = nullptr;
  std::lock_guard<std::mutex> guard(loadLock);
  if (!library) {
    const std::u16string dir = util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()),
                                              platform::Utf8ToUtf16(std::string(libraryDirectory)));
    std::uint32_t error = 0;
    if (LoadPlayerLibrary(dir, &library, &create, &error) != LoadResult::Loaded) {
      ADD_FAILURE() << "cannot load the library or its factory from " << platform::Utf16ToUtf8(dir) << ": "
                    << error;
      return nullptr;
    }
    extension = FindPlayerExtension(library);
    loadedFrom = libraryDirectory;
  }
  EXPECT_EQ(loadedFrom, libraryDirectory) << "one library directory per test process";
  return create;
}

Host::Host(const char* libraryDirectory, bool stopAtEnd)
    : recorder(new Recorder), player(nullptr), stopAtEnd_(stopAtEnd) {
  if (Factory create = LoadFactory(libraryDirectory)) player = create(recorder);
  EXPECT_NE(player, nullptr);
  // Before any open, so before the first frame on the worker thread.
  recorder->player = player;
  recorder->frameInfo = Extension().frameInfo;
}

void Host::Release() {
  if (released_) return;
  released_ = true;  // before the call: a bounded caller may give up on it
  if (player != nullptr) player->Release();
}

bool Host::StopAndRelease(std::uint32_t timeoutMs) {
  if (player == nullptr) return false;
  // The library ends a session only when its player process has gone.
  if (!released_) player->Stop();
  Release();
  return recorder->WaitForRelease(timeoutMs);
}

void Host::Abandon() { abandoned_ = true; }

Host::~Host() {
  if (abandoned_) return;  // leaks the player and the recorder on purpose
  if (stopAtEnd_ && player != nullptr && !released_) player->Stop();
  Release();
  if (player != nullptr && !recorder->WaitForRelease(20000)) {
    ADD_FAILURE() << "the callback was not released";
    return;  // leak the recorder: the library may still call it
  }
  delete recorder;
}

}  // namespace support
