// OstraZQPlayer: a video player object for a host application. The decoding
// runs in a separate player process; this library drives it and calls the
// host back on a worker thread of its own.
//
// Threads and lifetime:
//  - Every operation only queues a request and returns at once; it may be
//    called from any thread, also from inside a callback.
//  - All callbacks run on the player's worker thread, one at a time. Pixels
//    and texts are valid only during the call.
//  - Call Release exactly once and nothing afterwards. The callback object
//    must stay valid until the library calls its Release, which comes last.
#ifndef OSTRAZQPLAYER_H
#define OSTRAZQPLAYER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(OSTRAZQPLAYER_BUILDING)
#    define OSTRAZQPLAYER_API __declspec(dllexport)
#  else
#    define OSTRAZQPLAYER_API __declspec(dllimport)
#  endif
#else
#  define OSTRAZQPLAYER_API __attribute__((visibility("default")))
#endif

class OstraZQPlayerCallback {
 public:
  virtual void OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) = 0;
  virtual void OnTextEvent(const char* text) = 0;
  virtual void OnStatus(int32_t code) = 0;
  virtual void Release() = 0;
};

namespace VESTRAL_ZQ {

class OstraZQPlayer {
 public:
  virtual void PlayFile(int32_t file, const char* info) = 0;
  virtual void PlayVideoUrl(const char* videoUrl) = 0;
  virtual void PlayStream(const char* playUrl, const char* src, const char* wze, const char* uid,
                          const char* sid, const char* vbrName, const char* statLogExtraInfo,
                          const char* platform, int32_t clientType) = 0;
  virtual void Stop() = 0;
  virtual void Release() = 0;
  virtual void SendCommand(const char* name, const char* payload) = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void Seek(float position) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void SetVbr(const char* vbr) = 0;
  virtual void Refresh() = 0;
  virtual void SetLoopCount(int32_t loopCount) = 0;
};

}  // namespace VESTRAL_ZQ

extern "C" OSTRAZQPLAYER_API VESTRAL_ZQ::OstraZQPlayer* CreateOstraZQPlayer(
    OstraZQPlayerCallback* callback);

// ---- Extension ------------------------------------------------------------
// Plain C functions beside the factory; a host that does not call them sees
// no difference. Each takes a struct whose first member is its size: set it
// to sizeof the struct you were compiled with. The library fills the smaller
// of that size and its own, and writes that number back into `size`, so an
// older library leaves the fields it does not know untouched.
//
// Times are microseconds. Write and take times are on the steady clock both
// processes share (CLOCK_MONOTONIC on Linux, QueryPerformanceCounter on
// Windows); presentation times and durations are the clip's own.
// OSTRAZQ_TIME_NONE stands for a time that is not known.

#define OSTRAZQ_TIME_NONE INT64_MIN

// The library version this header belongs to; compare it with the number
// OstraZQPlayerGetVersion gives (major * 10000 + minor * 100 + patch).
#define OSTRAZQPLAYER_VERSION_MAJOR 0
#define OSTRAZQPLAYER_VERSION_MINOR 1
#define OSTRAZQPLAYER_VERSION_PATCH 0
#define OSTRAZQPLAYER_VERSION_NUMBER \
  (OSTRAZQPLAYER_VERSION_MAJOR * 10000 + OSTRAZQPLAYER_VERSION_MINOR * 100 + OSTRAZQPLAYER_VERSION_PATCH)

// OstraZQFrameInfo.flags
#define OSTRAZQ_FRAME_KEY 0x1u
#define OSTRAZQ_FRAME_DISCONTINUITY 0x2u  // the first frame after a seek, refresh, variant switch or loop
#define OSTRAZQ_FRAME_REPEATED 0x4u

// The frame being delivered, as its player described it, and what the
// library knows of it.
struct OstraZQFrameInfo {
  uint32_t size;
  uint32_t flags;               // OSTRAZQ_FRAME_*
  int64_t sequence;             // the frame's number within its session, from 0
  int64_t presentationUs;       // or OSTRAZQ_TIME_NONE
  int64_t durationUs;           // or OSTRAZQ_TIME_NONE
  int64_t writeTimeUs;          // when the player had written it (shared clock)
  int64_t takenTimeUs;          // when the library took it (shared clock)
  uint64_t framesDropped;       // frames of this session the library lost so far
  uint32_t seekSerial;          // goes up by one with every seek, refresh, variant switch and loop
  int32_t sessionId;
};

// OstraZQPlayerState.sessionState. The library gives meaning only to its own
// commands: whether the player process is paused it does not know.
#define OSTRAZQ_SESSION_NONE 0       // no session was opened yet
#define OSTRAZQ_SESSION_LAUNCHING 1  // opened; its player process has not connected yet
#define OSTRAZQ_SESSION_CONNECTED 2
#define OSTRAZQ_SESSION_ENDED 3      // stopped, ended by a status, or its connection closed

#define OSTRAZQ_STATUS_NONE INT32_MIN

// What the library knows of a player, read without waiting. Each field is
// current on its own; the frame fields describe the last frame delivered
// and are set before its OnVideoFrame begins.
struct OstraZQPlayerState {
  uint32_t size;
  int32_t sessionId;            // the current session, or the last one; 0 for none
  int32_t sessionState;         // OSTRAZQ_SESSION_*
  int32_t lastStatus;           // last code given to OnStatus, or OSTRAZQ_STATUS_NONE
  int64_t lastSequence;         // of the last frame delivered, -1 for none or no record
  int64_t lastPresentationUs;   // or OSTRAZQ_TIME_NONE
  uint32_t lastSeekSerial;      // 0 for none or no record
  int32_t frameWidth;           // of the last frame delivered, 0 for none
  int32_t frameHeight;
  uint32_t reserved;
  uint64_t framesDelivered;     // of the current or last session
  uint64_t framesDropped;       // of that session, as of its last frame delivered
};

struct OstraZQVersion {
  uint32_t size;
  uint32_t number;              // major * 10000 + minor * 100 + patch
  char text[24];                // "0.1.0", NUL-terminated
};

#if defined(__cplusplus)
static_assert(offsetof(OstraZQFrameInfo, sequence) == 8 && offsetof(OstraZQFrameInfo, takenTimeUs) == 40 &&
                  offsetof(OstraZQFrameInfo, seekSerial) == 56 && sizeof(OstraZQFrameInfo) == 64,
              "OstraZQFrameInfo layout");
static_assert(offsetof(OstraZQPlayerState, lastSequence) == 16 &&
                  offsetof(OstraZQPlayerState, lastSeekSerial) == 32 &&
                  offsetof(OstraZQPlayerState, framesDelivered) == 48 && sizeof(OstraZQPlayerState) == 64,
              "OstraZQPlayerState layout");
static_assert(offsetof(OstraZQVersion, text) == 8 && sizeof(OstraZQVersion) == 32, "OstraZQVersion layout");
#endif

// Worker thread of `player` only, inside OnVideoFrame: fills `info` for the
// frame being delivered. False anywhere else (another thread, outside the
// callback), for a frame whose player wrote no record, for a pointer that is
// not a live player of this library, or a size below 4.
extern "C" OSTRAZQPLAYER_API bool OstraZQPlayerGetFrameInfo(VESTRAL_ZQ::OstraZQPlayer* player,
                                                           OstraZQFrameInfo* info);

// Any thread, any time before Release (after it, as long as the player
// still lives): fills `state` without waiting for the worker or the player
// process. False for a pointer that is not a live player of this library
// copy, or a size below 4.
extern "C" OSTRAZQPLAYER_API bool OstraZQPlayerGetState(VESTRAL_ZQ::OstraZQPlayer* player,
                                                       OstraZQPlayerState* state);

// Any thread: the library's version. False for a size below 4.
extern "C" OSTRAZQPLAYER_API bool OstraZQPlayerGetVersion(OstraZQVersion* version);

#endif
