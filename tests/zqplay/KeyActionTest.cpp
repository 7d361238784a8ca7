/*
 * Checks which action each terminal key asks for and, separately, the arithmetic of volume and
 * mute. KeyActionFor gives a kind and a signed amount, which is 0 for the kinds that need none.
 * VolumeControl takes percent in its constructor and in Step, while Set and Heard work on a scale
 * of 0 to 1. It keeps the volume while muted, so Heard is 0 then and the old value can come back.
 */
#include <gtest/gtest.h>

#include "KeyAction.h"

namespace {

platform::TerminalKey Key(platform::TerminalKey::Kind kind, char character = 0) {
  platform::TerminalKey key;
  key.kind = kind;
  key.character = character;
  return key;
}

platform::TerminalKey Char(char character) { return Key(platform::TerminalKey::Character, character); }

TEST(KeyAction, EachKeyAsksItsAction) {
  struct Case {
    platform::TerminalKey key;
    KeyAction::Kind kind;
    double amount;
  };
  // Letters are listed in both cases because both must act alike. Keys without an action must give
  // None with amount 0, as the comma does beside the full stop.
  const Case cases[] = {
      {Char(' '), KeyAction::PauseResume, 0},
      {Char('.'), KeyAction::StepFrame, 0},
      {Char(','), KeyAction::None, 0},
      {Key(platform::TerminalKey::Left), KeyAction::Seek, -5},
      {Key(platform::TerminalKey::Right), KeyAction::Seek, 5},
      {Key(platform::TerminalKey::Down), KeyAction::Seek, -60},
      {Key(platform::TerminalKey::Up), KeyAction::Seek, 60},
      {Char('9'), KeyAction::StepVolume, -10},
      {Char('0'), KeyAction::StepVolume, 10},
      {Char('m'), KeyAction::ToggleMute, 0},
      {Char('M'), KeyAction::ToggleMute, 0},
      {Char('s'), KeyAction::Snapshot, 0},
      {Char('S'), KeyAction::Snapshot, 0},
      {Char('q'), KeyAction::Stop, 0},
      {Char('Q'), KeyAction::Stop, 0},
      {Char('\x1b'), KeyAction::Stop, 0},
      {Char('f'), KeyAction::None, 0},  // the window's own
      {Char('1'), KeyAction::None, 0},
      {Key(platform::TerminalKey::None), KeyAction::None, 0},
  };
  for (const Case& c : cases) {
    const KeyAction action = KeyActionFor(c.key);
    EXPECT_EQ(action.kind, c.kind) << "key " << c.key.kind << " '" << c.key.character << "'";
    EXPECT_DOUBLE_EQ(action.amount, c.amount) << "key " << c.key.kind << " '" << c.key.character << "'";
  }
}

TEST(VolumeControl, MuteComesBackToTheVolumeBefore) {
  VolumeControl volume(70, false);
  volume.ToggleMute();
  EXPECT_TRUE(volume.Muted());
  EXPECT_DOUBLE_EQ(volume.Heard(), 0);
  volume.ToggleMute();
  EXPECT_DOUBLE_EQ(volume.Heard(), 0.7);

  // Started muted (--mute --volume 40): the first m gives 40.
  VolumeControl started(40, true);
  EXPECT_DOUBLE_EQ(started.Heard(), 0);
  started.ToggleMute();
  EXPECT_DOUBLE_EQ(started.Heard(), 0.4);
}

TEST(VolumeControl, StepsStayWithinTheScaleAndUnmute) {
  VolumeControl volume(95, true);
  // The step starts from the kept 95, not from the silent 0: 95 + 10 is held at 100. The held
  // value is the new base, so the next -10 gives 90.
  volume.Step(10);
  EXPECT_FALSE(volume.Muted());
  EXPECT_DOUBLE_EQ(volume.Heard(), 1);
  volume.Step(-10);
  EXPECT_DOUBLE_EQ(volume.Heard(), 0.9);
  // Twelve steps down from 90 would reach -30; the volume stops at 0.
  for (int i = 0; i < 12; ++i) volume.Step(-10);
  EXPECT_DOUBLE_EQ(volume.Heard(), 0);
  // A SetVolume of --at is where the next step starts.
  volume.ToggleMute();
  // Set ends the mute too and replaces the kept volume: 0.25 is 25 percent, and the step of 10
  // makes it 35.
  volume.Set(0.25);
  EXPECT_FALSE(volume.Muted());
  volume.Step(10);
  EXPECT_DOUBLE_EQ(volume.Heard(), 0.35);
}

}  // namespace
