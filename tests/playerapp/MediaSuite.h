// The fixture of an end-to-end suite that plays the media of one recipe:
// made once for the suite, freed after it. A case skips where the player
// decodes nothing real (OZQ_WITH_FFMPEG, which playerapp_tests defines) or
// the media have no source here, and fails where making them failed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "MediaRecipes.h"

namespace media {

template <Recipe (*MakeRecipe)()>
class MediaSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (OZQ_WITH_FFMPEG) media_ = new SuiteMedia(MakeRecipe());
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  // A suite that sets up more calls this first and stops when it skipped
  // or failed.
  void SetUp() override {
    if (!OZQ_WITH_FFMPEG) GTEST_SKIP() << "the player is built without FFmpeg (OZQ_WITH_FFMPEG=OFF)";
    if (media_->Absent()) GTEST_SKIP() << media_->Problem();
    ASSERT_EQ(media_->Problem(), "");
  }
  static std::string File(const std::string& name) { return media_->File(name); }

  // Set from SetUpTestSuite to TearDownTestSuite; null without FFmpeg.
  static inline SuiteMedia* media_ = nullptr;
};

}  // namespace media
