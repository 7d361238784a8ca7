// The formatting operations reach SendCommand through virtual dispatch, so a
// class derived from the player sees them. No worker runs here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/OstraZQPlayerImpl.h"

namespace {

// Stores each call as "name|payload" instead of passing it on, so the tests compare the exact text
// the base class formats.
class RecordingPlayer : public OstraZQPlayerImpl {
 public:
  RecordingPlayer() : OstraZQPlayerImpl(nullptr) {}
  void SendCommand(const char* name, const char* payload) override {
    sent.push_back(std::string(name) + "|" + payload);
  }
  std::vector<std::string> sent;
};

TEST(PlayerImpl, FormattingOperationsGoThroughSendCommand) {
  RecordingPlayer player;
  player.SetVolume(1.0f);
  player.Seek(-0.5f);
  player.Pause();
  player.Resume();
  player.SetVbr("720p");
  player.Refresh();
  player.SetLoopCount(3);
  // Compares order as well as text. Volume and seek values carry two decimals, so -0.5 becomes
  // -0.50, and an empty payload leaves just "Pause|".
  EXPECT_EQ(player.sent, (std::vector<std::string>{
                             R"(SetVolume|{"value": 1.00})", R"(Seek|{"value": -0.50})", "Pause|",
                             "Resume|", R"(SetVbr|{"vbr":"720p"})", "Refresh|",
                             R"(SetLoopCount|{"loopCount": 3})"}));
}

TEST(PlayerImpl, LongVbrIsNotCut) {
  RecordingPlayer player;
  // The payload comes to 1010 characters, so cutting it at a smaller fixed size would fail the
  // comparison.
  const std::string vbr(1000, 'v');
  player.SetVbr(vbr.c_str());
  // Stops the test here if nothing was sent, before sent[0] is read.
  ASSERT_EQ(player.sent.size(), 1u);
  EXPECT_EQ(player.sent[0], "SetVbr|{\"vbr\":\"" + vbr + "\"}");
}

}  // namespace
