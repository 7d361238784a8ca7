// ZQVideoPlayer / OstraZQPlayerApp: the reference player process.
#include "platform/CommandLine.h"
#include "playerapp/AllocatorArenas.h"
#include "playerapp/PlayerApp.h"

int main(int argc, char** argv) {
  LimitAllocatorArenas();
  PlayerApp app;
  return app.Run(platform::ProcessCommandLine(argc, argv));
}
