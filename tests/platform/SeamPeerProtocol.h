// What platform_tests, seam_peer and foreign_peer agree on: pipe names, the mapping
// pattern and the helper's exit codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace seam {

// Names travel on the command line bare; both sides add the pipe prefix.
inline std::u16string PipeName(const std::string& bare) {
  return u"\\\\.\\pipe\\" + platform::Utf8ToUtf16(bare);
}

// A pattern that differs at every 32-bit word and between seeds, so a
// shifted, stale or partly written block does not pass.
inline std::uint32_t PatternWord(std::size_t index, std::uint32_t seed) {
  std::uint32_t x = static_cast<std::uint32_t>(index) * 2654435761u ^ (seed * 40503u + 1u);
  x ^= x >> 15;
  return x;
}

enum ExitCode : int {
  kOk = 0,
  kBadStep = 2,
  kPipeFailed = 10,
  kReadMismatch = 11,
  kWaitFailed = 12,      // take: the event was not signalled in time
  kWaitSucceeded = 13,   // notake: the event was signalled after all
  kPatternMismatch = 14,
  kEventFailed = 15,
  kMappingFailed = 16,
  // foreign_peer (Linux)
  kPlantFailed = 17,
  kFaultMishandled = 18,
  kDirMismatch = 19,
  // seam_peer
  kSpawnFailed = 20,
};

// A step's fields, split at ":"; the last of `max` fields keeps the rest.
inline std::vector<std::string> Fields(const std::string& step, std::size_t max = SIZE_MAX) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t colon = fields.size() + 1 < max ? step.find(':', begin) : std::string::npos;
    fields.push_back(step.substr(begin, colon - begin));
    if (colon == std::string::npos) return fields;
    begin = colon + 1;
  }
}

}  // namespace seam
