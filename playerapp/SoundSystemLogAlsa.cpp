// Linux: ALSA prints its errors (no sound card, no "default" device) itself.
#include "playerapp/SoundSystemLog.h"

#include <alsa/asoundlib.h>

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// SDL loads the same libasound, so its errors go here too.
void QuietSoundSystemLog() { snd_lib_error_set_handler(&QuietAlsa); }
