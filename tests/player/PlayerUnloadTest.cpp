// A host may unload the library as soon as its callback's Release has come,
// although the library's threads may still be on their way out: each holds
// the module until it has left. A process of its own, so nothing else keeps
// the library loaded.
#include <gtest/gtest.h>

#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "tests/support/Harness.h"
#include "util/Strings.h"

namespace {

TEST(PlayerUnload, LibraryCanBeUnloadedRightAfterTheCallbackRelease) {
  const std::u16string dir = util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()), u"lib");
  const std::u16string path = util::JoinPath(dir, platform::Utf8ToUtf16(std::string(OZQ_LIBRARY_FILE_NAME)));
  for (int round = 0; round < 3; ++round) {
    std::uint32_t error = 0;
    platform::DynamicLibrary library = platform::DynamicLibrary::Load(path.c_str(), &error);
    ASSERT_TRUE(library) << error;
    auto create = reinterpret_cast<support::Factory>(library.Symbol("CreateOstraZQPlayer"));
    ASSERT_NE(create, nullptr);
    auto* recorder = new support::Recorder;
    VESTRAL_ZQ::OstraZQPlayer* player = create(recorder);
    ASSERT_NE(player, nullptr);
    player->SendCommand("Play", R"({"script":[{"op":"connect"},{"op":"text","text":"up"},{"op":"disconnect"},{"op":"exit","code":0}]})");
    ASSERT_TRUE(recorder->WaitForEvent("status:-2"));
    player->Release();
    ASSERT_TRUE(recorder->WaitForRelease());
    library.Close();  // the worker thread may not have returned yet
    delete recorder;
  }
  support::Sleep(300);  // a thread running unmapped code would have crashed by now
}

}  // namespace
