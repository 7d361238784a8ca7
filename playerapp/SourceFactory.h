// Picks the source for a URL. Two implementations of CreateFrameSource
// exist, chosen by the build: one that adds FFmpeg (OZQ_WITH_FFMPEG, on
// both platforms), one with the built-in sources alone.
#pragma once

#include <memory>

#include "playerapp/FrameSource.h"

// "pattern:..." and Y4M files (by the ".y4m" extension) are built in;
// everything else goes to FFmpeg where the build has it. Null when nothing
// can read the URL.
std::unique_ptr<FrameSource> CreateFrameSource(const SourceOptions& options);

// The built-in part, shared by both implementations: null when the URL is
// not one of ours.
std::unique_ptr<FrameSource> CreateBuiltinSource(const SourceOptions& options);
