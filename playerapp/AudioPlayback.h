// The sound of an FFmpeg source: the best sound stream decoded with
// libavcodec, converted to 16-bit samples at the device's rate with
// libswresample, and played through SDL's audio output. The samples are
// queued with their positions; the device takes them on SDL's audio thread,
// and what it takes drives the SoundClock the picture follows.
//
// Threads: everything but OnDevice runs on the player's main thread.
// OnDevice runs on SDL's audio thread and takes lock_; no SDL call is made
// with lock_ held, as SDL holds its own device lock around OnDevice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "playerapp/SoundClock.h"
#include "playerapp/SoundOutput.h"
#include "playerapp/VolumeRamp.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class AudioPlayback final : public SoundOutput {
 public:
  AudioPlayback() = default;
  ~AudioPlayback() override;
  AudioPlayback(const AudioPlayback&) = delete;
  AudioPlayback& operator=(const AudioPlayback&) = delete;

  // Picks the sound stream of `format` that goes with video stream `video`,
  // opens its decoder and the audio device, and fills *info. Never fails the
  // source: without a sound stream, a decoder or a device (or with `wanted`
  // false) info says so and the stream stays discarded. `origin`: the
  // clip's start in seconds, position 0 of the picture. `video` -1: the
  // sound plays alone. The device starts
  // once there are samples for it and the player is not paused; the paused
  // state, the volume and whether a loop follows carry over from one Open
  // to the next.
  void Open(AVFormatContext* format, int video, double origin, bool wanted, SoundInfo* info);
  // Closes the device and the decoder; queued samples are dropped. The
  // device closes running and its last buffers play (the tail of the media
  // after Drain), unless `atOnce`: a player that goes on (a reopen, another
  // variant) does not wait for them.
  void Close(bool atOnce = false);
  // The stream whose packets go to Decode, -1 when there is none.
  int Stream() const { return stream_; }

  // A packet of the sound stream; a packet that does not decode is skipped.
  void Decode(const AVPacket* packet);
  // The end of the file: the decoder gives the samples it holds.
  void Finish();
  // After a seek: the queue is emptied, the decoder flushed, and samples
  // before `position` are dropped as they are decoded. `keepQueued` (a
  // loop): what is queued still plays, and the new sound follows it. From
  // the start (`position` 0) the decoder is opened anew.
  void Flush(double position, bool keepQueued = false);
  // True while the queue does not reach far enough beyond the picture's
  // `position` for the device to play on until the next frame.
  bool Hungry(double position);
  // Where the picture is (the frame read last, or the tick): sound that
  // comes after a stretch without any, the queue empty, waits in silence
  // for its time from there, not heard at once as it is read ahead.
  void PictureAt(double position) { pictureAt_ = position; }
  // True when the queue holds nearly all it may: more read now would push
  // its oldest out unheard.
  bool Full();

  bool Position(std::uint64_t nowUs, double* seconds) override;
  void SetPaused(bool paused) override;
  void SetVolume(double volume) override;
  void Drain(std::uint32_t maxMs) override;
  void SkipTo(double position) override;
  // With a loop to follow, the sound's end runs on into the start of the
  // media, kept from the first round, so that the device is never without
  // sound while the next round's decoding catches up; the rounds meet
  // without a gap.
  void SetLoopsOn(bool loops) override;

 private:
  struct Chunk {
    double position = 0.0;  // of the first sample
    std::vector<std::int16_t> samples;  // interleaved
    std::size_t frames = 0;
    std::size_t taken = 0;  // frames the device has taken
    bool roundStart = false;  // the first of a copy of the opening, run on from the end
    bool fadeOut = false;     // the end of the sound before a seek
  };
  static void OnDevice(void* self, std::uint8_t* stream, int bytes);
  void Fill(std::uint8_t* stream, int bytes);  // audio thread
  // `clock`: what the picture does without the sound, for info->why.
  bool OpenDecoder(AVFormatContext* format, int video, SoundInfo* info, const char* clock);
  bool OpenDevice(SoundInfo* info);
  void ReceiveFrames();
  void Queue(AVFrame* frame);
  // Drops up to `frames` from the start of a decoded chunk; how many it did.
  std::size_t DropFront(Chunk& chunk, std::size_t frames) const;
  bool ConverterFor(const AVFrame* frame);
  std::size_t RampFrames() const;  // a volume ramp's, from silence to full
  // Starts or stops the device as paused_ and the queue ask.
  void UpdateDevice();
  // Has the audio thread fade the sound out, waiting at most a little over
  // two of its buffers.
  void FadeOut();
  // Empties the queue of decoded sound and forgets the clock; takes lock_.
  // `fade` (a seek while the device runs): the sound fades out on what was
  // to be heard next, and what comes after fades in.
  void ClearQueue(bool fade = false);
  // The opening: keeps a copy of `chunk` while the first round's start is
  // queued; puts the copies after the queue at the end, when a loop follows,
  // and takes them back (those not yet played) when it no longer does.
  void KeepOpening(const Chunk& chunk);
  void QueueOpening();
  void UnqueueOpening();

  AVCodecContext* codec_ = nullptr;
  AVCodecParameters* parameters_ = nullptr;  // the stream's, for a new decoder
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  int swrFormat_ = -1, swrRate_ = 0, swrChannels_ = 0;
  int stream_ = -1;
  double timeBase_ = 0.0;
  double origin_ = 0.0;
  double statedEnd_ = -1.0;  // where the stream says its sound ends; -1: nowhere
  double skipUntil_ = -1.0;
  double nextPosition_ = 0.0;  // for frames without a time stamp
  double pictureAt_ = 0.0;     // PictureAt's
  bool finished_ = false;      // the decoder has given all it holds

  std::vector<Chunk> opening_;  // the media's first sound, once whole
  double openingStart_ = 0.0;
  std::size_t openingFrames_ = 0;
  double OpeningEnd() const { return openingStart_ + static_cast<double>(openingFrames_) / rate_; }
  // After a loop's rewind over a queued opening: the next round's first
  // frames, as many as the opening holds, are dropped (counted, not timed:
  // time stamps may be rounded to the millisecond).
  bool spliceNext_ = false;
  std::size_t spliceDrop_ = 0;
  bool keepingOpening_ = false;  // from the open until the opening is whole or a seek
  bool loopsOn_ = false;
  std::size_t openingQueued_ = 0;  // chunks of it at the queue's back

  bool sdlStarted_ = false;
  std::uint32_t device_ = 0;
  bool deviceRunning_ = false;
  bool started_ = false;  // the device has run since Open: a volume change ramps
  int rate_ = 0;
  int channels_ = 0;
  std::size_t deviceFrames_ = 0;  // what the device takes at each call
  bool paused_ = true;  // until the player starts it

  std::mutex lock_;  // guards what follows; taken by the audio thread
  std::condition_variable played_;
  std::deque<Chunk> queue_;
  std::size_t queuedFrames_ = 0;
  double queuedEnd_ = -1.0;  // position after the last queued sample
  SoundClock clock_;
  // A loop's rounds: the copies of the opening that the device has begun,
  // and the rewinds onto one that the player has made. Unequal, the device
  // plays another round than the player's.
  std::uint32_t roundsHeard_ = 0;
  std::uint32_t roundsRejoined_ = 0;
  VolumeRamp ramp_;
  // A device that stops (a pause) fades out first, where a cut clicks: the
  // main thread asks for it and waits; the audio thread ramps down the
  // next buffer's start and gives silence from then until the device runs
  // again, which rises from silence.
  enum class Fade { None, Asked, Done };
  Fade fade_ = Fade::None;
};
