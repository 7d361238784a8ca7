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

#endif
