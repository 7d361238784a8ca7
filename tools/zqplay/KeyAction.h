// What a key pressed in the terminal or the window asks of the source that
// plays, and the volume that the volume keys step. Pure, so the keys are
// tested without a terminal.
#pragma once

#include "platform/Terminal.h"

struct KeyAction {
  enum Kind { None, PauseResume, StepFrame, Seek, StepVolume, ToggleMute, Snapshot, Stop };
  Kind kind = None;
  double amount = 0;  // Seek: seconds from the position; StepVolume: on 0..100
};

// space pause/resume, . next frame (paused), left/right -/+5 s, down/up -/+60 s, 9/0 volume -/+10,
// m mute, s snapshot, q or Escape stop; None for any other key.
KeyAction KeyActionFor(const platform::TerminalKey& key);

// The volume on the 0..100 scale, as the keys and SetVolume commands leave
// it; Heard() is what goes to SetVolume (0..1).
class VolumeControl {
 public:
  VolumeControl(double level, bool muted) : level_(Clamp(level)), muted_(muted) {}

  // A step unmutes, from the volume before the mute.
  void Step(double amount) {
    level_ = Clamp(level_ + amount);
    muted_ = false;
  }
  void ToggleMute() { muted_ = !muted_; }
  // A SetVolume sent otherwise (--at), 0..1; it unmutes too.
  void Set(double heard) {
    level_ = Clamp(heard * 100);
    muted_ = false;
  }

  double Heard() const { return muted_ ? 0 : level_ / 100; }
  double Level() const { return level_; }  // 0..100, the volume before a mute
  bool Muted() const { return muted_; }

 private:
  static double Clamp(double level) { return level < 0 ? 0 : level > 100 ? 100 : level; }

  double level_;
  bool muted_;
};
