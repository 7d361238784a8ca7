// A host of the reference player: the real library from the build's bin/,
// where the player executables lie beside it. Its sources play on until
// stopped, so the host stops the session before it lets go; frames carry
// the built-in pattern's frame number.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "playerapp/PatternSource.h"
#include "tests/support/Harness.h"
#include "tests/support/Host.h"

// The open document of a local file.
inline std::string PathDocument(const std::string& path) { return "{\"path\":" + support::Quote(path) + "}"; }

class ReferenceHost : public support::Host {
 public:
  ReferenceHost() : Host("../../bin", true) {
    recorder->readIndex = PatternSource::ReadIndex;
    recorder->keepLastPixels = true;
  }
};

// Ten StepFrame commands at once to a paused player whose last frame shown
// has pattern index `first`: ten consecutive frames, each reported
// "stepped" at its position; the player stays paused, and Resume goes on
// from the last of them.
inline void ExpectTenStepsFrom(ReferenceHost& host, std::int64_t first, double fps) {
  const std::size_t before = host.recorder->EventsNamed("stepped").size();
  for (int i = 0; i < 10; ++i) host->SendCommand("StepFrame", "");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("stepped", before + 10));
  const auto stepped = host.recorder->EventsNamed("stepped");
  for (std::size_t i = before; i < stepped.size(); ++i)
    EXPECT_NEAR(stepped[i].Number("position"),
                static_cast<double>(first + 1 + static_cast<std::int64_t>(i - before)) / fps, 0.002)
        << stepped[i].text;
  // The library keeps the newest frame when the host is slow to take them,
  // so the last step's frame arrives, and the ones before it in order.
  ASSERT_TRUE(host.recorder->WaitForFrame([&](const support::Frame& f) { return f.patternIndex == first + 10; }));
  std::int64_t last = first;
  for (const auto& f : host.recorder->Frames()) {
    if (f.patternIndex <= first) continue;
    EXPECT_GT(f.patternIndex, last);
    last = f.patternIndex;
  }
  EXPECT_EQ(last, first + 10);
  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForFrame([&](const support::Frame& f) { return f.patternIndex > first + 10; }));
  for (const auto& f : host.recorder->Frames())
    if (f.patternIndex > first + 10) {
      EXPECT_EQ(f.patternIndex, first + 11) << "the first frame after Resume";
      break;
    }
}
