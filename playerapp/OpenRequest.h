// What the player process is asked to play, read from the two JSON documents
// of its command line.
//
// Open documents, one of:
//   {"videourl": URL}                       PlayVideoUrl, and the "Play" command
//   {"path": FILE} or {"url": URL}, "file": N  PlayFile (the host's own members;
//                                          "path" wins when both are given)
//   {"playurl": URL, "vbrname": NAME, ...}  PlayStream; "vbrname" is the first
//                                          variant choice of a multi-variant
//                                          stream, the other members are kept
//                                          but not used
// Initial status (every member optional):
//   {"position": seconds, "volume": 0..1, "paused": bool, "loopCount": n,
//    "fast": bool}
// "volume" scales the sound from the start; 0 mutes it (a later SetVolume
// sets the level). "loopCount" -1 repeats for ever, n plays the clip n + 1 times; "fast" sends
// frames as fast as they decode instead of at their timestamps (benchmarks).
#pragma once

#include <cstdint>
#include <string>

// `url` as messages show it: a user name and password before the host are
// left out ("http://user:pw@host/a" gives "http://host/a"); anything else
// stays as given.
std::string UrlForMessages(const std::string& url);

struct OpenRequest {
  std::string url;      // a URL, "pattern:..." or a local path
  std::string variant;  // first variant choice (name or bit-rate), may be empty
  std::int32_t fileNumber = 0;
};

struct InitialStatus {
  double position = 0.0;
  double volume = 1.0;
  bool paused = false;
  std::int32_t loopCount = 0;
  bool fast = false;
};

// False when the document is not a JSON object or names no source.
bool ParseOpenRequest(const std::string& json, OpenRequest& out);

// Members of the wrong type or out of range are ignored (their defaults
// stay); an unparsable document gives the defaults. Never fails.
InitialStatus ParseInitialStatus(const std::string& json);
