// The factory of builds without FFmpeg: only the built-in sources.
#include "playerapp/SourceFactory.h"

std::unique_ptr<FrameSource> CreateFrameSource(const SourceOptions& options) {
  return CreateBuiltinSource(options);
}
