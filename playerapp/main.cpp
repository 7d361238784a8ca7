// ZQVideoPlayer / OstraZQPlayerApp: the reference player process.
#include "platform/CommandLine.h"
#include "playerapp/Allocator.h"
#include "playerapp/PlayerApp.h"

int main(int argc, char** argv) {
  TuneAllocator();
  PlayerApp app;
  return app.Run(platform::ProcessCommandLine(argc, argv));
}
