// A host of the real library, loaded at run time through its public header,
// with the recording callback.
#pragma once

#include "OstraZQPlayer.h"
#include "tests/support/Loader.h"
#include "tests/support/Recorder.h"

namespace support {

// Loads the library from libraryDirectory (relative to the test
// executable's directory) once per process and returns its factory.
using Factory = PlayerFactory;
Factory LoadFactory(const char* libraryDirectory = "lib");
// The extension of the library LoadFactory loaded (all null before).
const PlayerExtension& Extension();

// A player with its recorder. The destructor releases the player (unless the
// test did; with stopAtEnd it stops the session first, for players that play
// on until stopped) and waits, bounded, for the callback's Release.
class Host {
 public:
  // "lib" holds the library with the fake player beside it, "lib-empty" the
  // library alone.
  explicit Host(const char* libraryDirectory = "lib", bool stopAtEnd = false);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  VESTRAL_ZQ::OstraZQPlayer* operator->() { return player; }
  void Release();
  // Stop and Release, as a host that ends playback does; true when the
  // callback's Release came within timeoutMs.
  bool StopAndRelease(std::uint32_t timeoutMs = kWaitMs);
  // For a library found hung: the destructor then neither calls it nor frees
  // the recorder, so the test ends instead of waiting for ever.
  void Abandon();

  Recorder* recorder;
  VESTRAL_ZQ::OstraZQPlayer* player;

 private:
  const bool stopAtEnd_;
  bool released_ = false;
  bool abandoned_ = false;
};

}  // namespace support
