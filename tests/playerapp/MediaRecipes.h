// How the player's media tests get their clips, and the reference values
// that ffmpeg itself gives for them: one recipe per suite, a shell script
// of ffmpeg runs (plus files written before it), the one source of truth
// for both ways the media are made. Where the tests can start the build
// machine's ffmpeg (the Linux build), a suite runs its script at run time;
// a Windows program under Wine cannot wait for a Linux program, so there
// the CTest fixture playerapp_media runs playerapp_write_media and then the
// scripts natively, and names the directory in OZQ_TEST_MEDIA.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MediaTools.h"

namespace media {

struct Recipe {
  std::string name;  // the suite's; its script is <name>.sh, done when <name>.done exists
  std::vector<std::pair<std::string, std::string>> files;  // written before the script: name, bytes
  std::vector<std::string> steps;                          // shell commands, run in the media directory
};

// A command line for the shell from words split at single spaces, as
// media::Run splits them: each word quoted, so that no shell character in an
// ffmpeg filter acts.
std::string Shell(const std::string& program, const std::string& arguments);
std::string Ffmpeg(const std::string& arguments);

// ffmpeg's input of a plain colour (a name ffmpeg knows) of w x h at 25
// frames a second for `seconds`.
std::string ColourInput(const char* colour, int w, int h, double seconds);

// Writes the recipe's files and its script into `dir`.
bool WriteRecipe(const Recipe& recipe, const std::string& dir);

// The colour clips: the same colour in each matrix and range, and untagged
// ones that the player must show by the matrix their size suggests.
struct ColourClip {
  const char* name;
  const char* matrix;  // the scaler's name
  const char* space;   // the stream's tag; "unknown" for none
  const char* range;
  int width, height;
  const char* reported;  // what the player says it is
  bool assumed;          // untagged: the reference is converted by `matrix`, and the player says it assumed it
};
const std::vector<ColourClip>& ColourClips();

// The suites' recipes. Reference values lie beside the clips: <clip>.bgra,
// FFmpeg's own first frame in BGRA; <clip>.crc, its framecrc of every frame.
Recipe PlayerAppMediaRecipe();
Recipe PlayerAppPictureRecipe();
Recipe PlayerAppSoundRecipe();
std::vector<Recipe> AllRecipes();

// ffmpeg's arguments for the lip-sync clip (SoundTools and the benchmark
// make it too): a white flash frame and a 30 ms beep at 1 kHz in the first
// 40 ms of each second from 1 s on.
std::string LipSyncClipArguments(const std::string& path, double seconds);

// A suite's media: the fixture's directory when OZQ_TEST_MEDIA names one,
// else made here into a directory of its own when this build can run
// ffmpeg. Scratch() is the suite's own directory for what its cases write.
class SuiteMedia {
 public:
  explicit SuiteMedia(const Recipe& recipe);
  // Empty when the media are there; else why not. Absent() tells a missing
  // source (a skip) from a failed one.
  const std::string& Problem() const { return problem_; }
  bool Absent() const { return absent_; }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& Dir() const { return dir_; }
  const TempDir& Scratch() const { return scratch_; }

 private:
  TempDir scratch_;
  std::unique_ptr<TempDir> made_;
  std::string dir_;
  std::string problem_;
  bool absent_ = false;
};

// The number of frames in a framecrc file, -1 when it cannot be read.
int FramecrcCount(const std::string& path);

}  // namespace media
