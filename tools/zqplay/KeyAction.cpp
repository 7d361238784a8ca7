/*
 * Turns one key into the action it asks for, keeping no state between calls. Arrow keys are
 * matched by kind and character keys by a nested switch on the character; whatever neither switch
 * lists falls to a default KeyAction, whose kind is None.
 */
#include "KeyAction.h"

namespace {

constexpr double kSeekStepSeconds = 5;
constexpr double kLongSeekStepSeconds = 60;
// On VolumeControl's 0..100 scale, which clamps the result: a step up from 95 gives 100. The step
// constants are positive, and the switch supplies the sign.
constexpr double kVolumeStep = 10;

KeyAction Action(KeyAction::Kind kind, double amount = 0) {
  KeyAction action;
  action.kind = kind;
  action.amount = amount;
  return action;
}

}  // namespace

KeyAction KeyActionFor(const platform::TerminalKey& key) {
  switch (key.kind) {
    case platform::TerminalKey::Left: return Action(KeyAction::Seek, -kSeekStepSeconds);
    case platform::TerminalKey::Right: return Action(KeyAction::Seek, kSeekStepSeconds);
    case platform::TerminalKey::Down: return Action(KeyAction::Seek, -kLongSeekStepSeconds);
    case platform::TerminalKey::Up: return Action(KeyAction::Seek, kLongSeekStepSeconds);
    case platform::TerminalKey::Character:
      switch (key.character) {
        case ' ': return Action(KeyAction::PauseResume);
        case '.': return Action(KeyAction::StepFrame);
        case '9': return Action(KeyAction::StepVolume, -kVolumeStep);
        case '0': return Action(KeyAction::StepVolume, kVolumeStep);
        case 'm': case 'M': return Action(KeyAction::ToggleMute);
        case 's': case 'S': return Action(KeyAction::Snapshot);
        case 'q': case 'Q': case '\x1b': return Action(KeyAction::Stop);
        default: return KeyAction();
      }
    default:
      return KeyAction();
  }
}
