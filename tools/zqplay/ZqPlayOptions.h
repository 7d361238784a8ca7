// The command line of zqplay, parsed into what to play and what to do while
// it plays. Pure: no I/O, so the parsing is tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a source is opened; each maps to one operation of the player.
enum class OpenKind {
  VideoUrl,  // PlayVideoUrl(url)
  File,      // PlayFile(number, info)
  Stream,    // PlayStream(url, src, wze, uid, sid, vbr, statExtra, platform, clientType)
  Document,  // SendCommand("Play", document)
};

struct Source {
  OpenKind kind = OpenKind::VideoUrl;
  std::string url;       // VideoUrl, Stream: the URL; Document: the JSON text
  std::int32_t number = 0;  // File
  std::string info;      // File: the JSON info ("" = none given)
  bool hasInfo = false;
  // Stream fields.
  std::string src, wze, uid, sid, vbr, statExtra, platform;
  std::int32_t clientType = 0;
};

// A command sent at a given time after the open, or once a given number of
// frames has arrived.
struct TimedCommand {
  double seconds = -1;      // due this long after the open (when >= 0)
  std::int64_t frame = -1;  // due once this many frames have arrived (when >= 0)
  std::string name;         // "Pause", "Seek", ... or any command name
  std::string value;        // text after "=", "" when none
  bool hasValue = false;
};

struct ZqPlayOptions {
  std::vector<Source> sources;
  std::vector<TimedCommand> commands;  // in the order given
  // SetInitStatus before each open, "" = none: --init-status with the
  // members of --start, --volume, --mute and --loop put in (they win).
  std::string initStatus;
  double startSeconds = -1;            // --start, -1 = not given
  double volume = -1;                  // --volume 0..100, -1 = not given
  bool mute = false;                   // --mute
  std::int32_t loopCount = 0;          // --loop (when hasLoopCount)
  bool hasLoopCount = false;
  // 0..100: the volume before --mute, which keys step from and unmuting
  // goes back to: --volume, else the "volume" of --init-status, else 100.
  double unmutedVolume = 100;
  std::int64_t maxFrames = -1;         // stop after this many frames (per source)
  double maxSeconds = -1;              // stop this long after the open (per source)
  std::string snapshotDir;             // "" = no snapshots
  std::int64_t snapshotEvery = 0;      // every Nth frame (0 = not by interval)
  std::vector<std::int64_t> snapshotFrames;  // these frame numbers (1-based)
  bool keys = true;                    // read keys when input is a terminal
  bool progress = true;                // the status line (on the terminal, else on standard error)
  bool events = false;                 // the raw text events on a terminal too (always shown elsewhere)
  bool window = false;                 // show the frames in a window
  bool fullScreen = false;             // the window starts full screen
  bool help = false;
  bool version = false;
};

// Exit codes of zqplay, also listed in its --help.
enum ExitCode : int {
  ExitOk = 0,                // played to the end, or stopped as asked
  ExitPlaybackFailed = 1,    // the player reported an error or went away
  ExitUsage = 2,             // unknown option or bad value
  ExitMissingFile = 3,       // a local source file does not exist or is no regular file
  ExitPlayerNotStarted = 4,  // the player process could not start
  ExitSnapshotFailed = 5,    // a snapshot could not be written
  ExitInterrupted = 130,     // Ctrl-C
};

// The source played when none is given.
extern const char* const kDefaultSource;

// Parses argv[1..]. On failure returns false with a one-line message in
// *error (the caller adds the hint to --help).
bool ParseZqPlayOptions(const std::vector<std::string>& arguments, ZqPlayOptions& out,
                        std::string* error);

// Parses a --start value: seconds ("90", "2.5") or [hh:]mm:ss[.fff]
// ("1:30", "0:01:30.250"); minutes and seconds after a colon below 60.
bool ParseStartTime(const std::string& text, double& out);

// Parses one --at value: "TIME:COMMAND[=VALUE]", TIME in seconds ("2.5") or
// a frame count ("120f").
bool ParseTimedCommand(const std::string& text, TimedCommand& out, std::string* error);

// The argument that a numeric command value (as ParseTimedCommand accepts
// it, or as zqplay formats it) gives Seek and SetVolume, and SetLoopCount:
// clamped to what the operation takes, so "Seek=1e39" is the largest float
// (a seek to the end) rather than an error; text that is no number gives 0.
float CommandFloat(const std::string& value);
std::int32_t CommandInt32(const std::string& value);

// True when `source` names a file on this machine rather than a URL: it has
// no scheme ("name:" with a name of two or more letters, so "C:\x" is a
// path) or its scheme is "file:". *path is the file's path, a file: URL's
// percent-decoded as the player decodes it ("file:///tmp/a%20b.mp4" is
// "/tmp/a b.mp4"); a file: URL that the player refuses is no local path.
bool IsLocalPath(const std::string& source, std::string* path);

// The text of --help, its examples quoted by ShellQuoted.
std::string ZqPlayUsage();

// `argument` quoted for the shell that this platform's users type zqplay
// into, so that an example in the help can be typed as it stands: '...' for
// a POSIX shell; "..." with \" for each " inside on Windows, which cmd.exe
// passes on and the C runtime's splitting takes back. One file per
// platform, picked by CMake.
std::string ShellQuoted(const std::string& argument);
