// Windows: WASAPI and winmm print nothing of their own.
#include "playerapp/SoundSystemLog.h"

void QuietSoundSystemLog() {}
