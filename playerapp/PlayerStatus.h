// The status codes that the player process reports with 1005. Every status
// ends the session: the library hands it to the host and then stops the
// session, so the player sends at most one and then only waits for "Stop".
// The codes are positive; -2 belongs to the library (the player process went
// away) and is never sent from here.
#pragma once

#include <cstdint>

enum PlayerStatus : std::int32_t {
  // The clip played to its end, repeats included.
  StatusEndOfMedia = 1,
  // The source could not be opened: a missing or unreadable file, an
  // unreachable or refused URL, an unknown scheme, a format that this build
  // cannot read (Windows reads only pattern: and Y4M).
  StatusCannotOpen = 2,
  // Neither picture nor sound can be decoded: no video or sound stream, or
  // no decoder for either. (Sound alone plays; the name is kept.)
  StatusNoVideo = 3,
  // The data could not be decoded: a corrupt file or stream.
  StatusDecodeError = 4,
  // A network stream broke off or stalled while it was playing.
  StatusStreamLost = 5,
  // The command line or the open document is unusable (no source named,
  // JSON that does not parse).
  StatusBadArguments = 6,
  // The frame event or the shared frame block could not be created, so no
  // frame can reach the library.
  StatusFrameTransportFailed = 7,
};

// Short lower-case name of a status, for logs and the demo host.
inline const char* PlayerStatusName(std::int32_t status) {
  switch (status) {
    case StatusEndOfMedia: return "end-of-media";
    case StatusCannotOpen: return "cannot-open";
    case StatusNoVideo: return "no-video";
    case StatusDecodeError: return "decode-error";
    case StatusStreamLost: return "stream-lost";
    case StatusBadArguments: return "bad-arguments";
    case StatusFrameTransportFailed: return "frame-transport-failed";
    default: return "unknown";
  }
}
