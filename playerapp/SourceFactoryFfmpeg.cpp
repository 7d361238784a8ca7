// The factory of builds with FFmpeg: built-in sources first, FFmpeg for the
// rest.
#include "playerapp/FfmpegSource.h"
#include "playerapp/SourceFactory.h"

std::unique_ptr<FrameSource> CreateFrameSource(const SourceOptions& options) {
  if (auto builtin = CreateBuiltinSource(options)) return builtin;
  return std::make_unique<FfmpegSource>(options);
}
