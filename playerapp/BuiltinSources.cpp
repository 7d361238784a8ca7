/*
 * Chooses a frame source by its URL, testing the pattern prefix before Y4M.
 */
#include "playerapp/PatternSource.h"
#include "playerapp/SourceFactory.h"
#include "playerapp/Y4mSource.h"

std::unique_ptr<FrameSource> CreateBuiltinSource(const SourceOptions& options) {
  if (options.url.compare(0, 8, "pattern:") == 0) return std::make_unique<PatternSource>(options);
  if (!Y4mSource::PathOf(options.url).empty()) return std::make_unique<Y4mSource>(options);
  // Null tells the caller that neither source takes this URL.
  return nullptr;
}
