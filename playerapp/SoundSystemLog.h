// The system sound library's own messages, which would land on the standard
// error the player shares with its host. What matters of them reaches the
// host as the warning that the device did not open.
#pragma once

// Stops the system sound library printing by itself. Called before SDL's
// audio starts, from the thread that opens the device.
void QuietSoundSystemLog();
