// A host process for the faults that outlive a host: it loads the library
// from the directory given, plays the fake player script read from the file
// given, and then waits to be killed. Once the exit file exists (or after a
// minute) it leaves main without Stop or Release, as a host that exits
// without cleaning up does.
//
//   player_fault_host <library dir> <script file> <exit file>
//
// The last three arguments count: on Windows the first token of the command
// line is argv[0], on Linux the program path comes before it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "OstraZQPlayer.h"
#include "platform/DynamicLibrary.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/Loader.h"
#include "util/Strings.h"

namespace {

class Callback final : public OstraZQPlayerCallback {
 public:
  void OnVideoFrame(int32_t, int32_t, const unsigned char*) override {}
  void OnTextEvent(const char*) override {}
  void OnStatus(int32_t) override {}
  void Release() override {}
};

bool Exists(const std::string& path) {
  std::ifstream in(path);
  return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string libraryDir = argv[argc - 3], scriptFile = argv[argc - 2], exitFile = argv[argc - 1];
  std::ifstream in(scriptFile);
  std::stringstream script;
  script << in.rdbuf();
  if (script.str().empty()) return 5;
  platform::DynamicLibrary library;
  support::PlayerFactory create = nullptr;
  const support::LoadResult loaded =
      support::LoadPlayerLibrary(platform::Utf8ToUtf16(libraryDir), &library, &create);
  if (loaded == support::LoadResult::NoLibrary) return 3;
  if (loaded == support::LoadResult::NoFactory) return 4;
  VESTRAL_ZQ::OstraZQPlayer* player = create(new Callback);
  player->SendCommand("Play", script.str().c_str());
  for (int i = 0; i < 3000 && !Exists(exitFile); ++i) platform::SleepMs(20);
  std::fflush(nullptr);
  return 0;
}
