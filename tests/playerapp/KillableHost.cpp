// A host process for the test of a host that dies: it loads the library
// from the directory given first, plays the URL given second and, once the
// player has opened it, writes the player process's id into the file given
// third; with "pause" fourth it then pauses the player. Then it waits to be
// killed (at most a minute).
//
//   playerapp_killable_host <library dir> <url> <pid file> [play|pause]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cjson/cJSON.h>

#include "OstraZQPlayer.h"
#include "platform/DynamicLibrary.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/Loader.h"
#include "util/Strings.h"

namespace {

class Callback final : public OstraZQPlayerCallback {
 public:
  Callback(std::string pidFile, bool pause) : pidFile_(std::move(pidFile)), pause_(pause) {}
  VESTRAL_ZQ::OstraZQPlayer* player = nullptr;
  void OnVideoFrame(int32_t, int32_t, const unsigned char*) override {}
  void OnStatus(int32_t) override {}
  void Release() override {}
  void OnTextEvent(const char* text) override {
    cJSON* event = cJSON_Parse(text);
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(event, "event");
    const cJSON* pid = cJSON_GetObjectItemCaseSensitive(event, "pid");
    if (cJSON_IsString(name) && std::string(name->valuestring) == "opened" && cJSON_IsNumber(pid)) {
      // Written under another name first, so the test never reads half a file.
      const std::string partial = pidFile_ + ".part";
      if (std::FILE* out = std::fopen(partial.c_str(), "w")) {
        std::fprintf(out, "%.0f\n", pid->valuedouble);
        std::fclose(out);
        std::rename(partial.c_str(), pidFile_.c_str());
      }
      if (pause_) player->Pause();
    }
    cJSON_Delete(event);
  }

 private:
  std::string pidFile_;
  bool pause_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  platform::DynamicLibrary library;
  support::PlayerFactory create = nullptr;
  const support::LoadResult loaded =
      support::LoadPlayerLibrary(platform::Utf8ToUtf16(std::string(argv[1])), &library, &create);
  if (loaded == support::LoadResult::NoLibrary) return 3;
  if (loaded == support::LoadResult::NoFactory) return 4;
  auto* callback = new Callback(argv[3], argc > 4 && std::string(argv[4]) == "pause");
  VESTRAL_ZQ::OstraZQPlayer* player = create(callback);
  callback->player = player;  // before the first callback: it comes from the worker later
  player->PlayVideoUrl(argv[2]);
  platform::SleepMs(60000);
  return 0;
}
