// Everything FFmpeg opens (files, http, HLS, RTMP, ...), decoded with
// libavcodec and converted to BGRA, scaled to fit, with libswscale (common
// 4:2:0 and 4:2:2 pictures by YuvConverter).
//
// The picture is shown as the stream means it: colours by its matrix and
// range, pixels by their aspect, turned by its display matrix. Data that
// does not decode is skipped with a warning unless it goes on and on; a
// network source that breaks off, ends early or stalls is a lost stream.
//
// A multi-variant HLS playlist is read here: the chosen variant's own
// playlist is what FFmpeg plays, so one variant is fetched at a time and a
// switch reopens at the present position.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "playerapp/AudioPlayback.h"
#include "playerapp/FrameSource.h"

struct AVFormatContext;
struct AVStream;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class FfmpegSource final : public FrameSource {
 public:
  explicit FfmpegSource(const SourceOptions& options);
  ~FfmpegSource() override;
  FfmpegSource(const FfmpegSource&) = delete;
  FfmpegSource& operator=(const FfmpegSource&) = delete;

  bool Open() override;
  const SourceInfo& Info() const override { return info_; }
  ReadResult Read(VideoFrame& frame) override;
  bool Seek(double seconds) override;
  bool Rewind() override;
  void SetLate(double seconds) override;
  std::vector<StreamVariant> Variants() const override { return variants_; }
  std::size_t CurrentVariant() const override { return variant_; }
  bool SelectVariant(std::size_t index, double position) override;
  SoundOutput* Sound() override { return audio_.Stream() >= 0 ? &audio_ : nullptr; }
  std::string EndNote() const override { return endNote_; }

  // FFmpeg's interrupt callback, on the thread that reads: true to make a
  // blocking read give up (Stop, a dead host, a stall).
  bool Interrupted();

 private:
  // Full: the sound kept as read (soundAhead_) is at its bound and no
  // picture packet has come (the picture has ended, or pauses).
  enum class PacketResult { Packet, End, Error, Full };

  // `atOnce`: the source opens again, and its sound device closes without
  // playing its last buffers.
  void Close(bool atOnce);
  bool OpenMedia(const std::string& url);
  // A source without a picture to decode: the sound stream `sound` plays
  // alone, and Read gives the positions it reaches, a tick at a time.
  bool OpenSoundAlone(const std::string& url, int sound, const std::string& noPicture);
  ReadResult ReadSound(VideoFrame& frame);
  // Both opens: the clock and length of `stream`, the one that paces the
  // play, into timeBase_, startPts_ and streamEnd_, and a fresh info_ with
  // what holds of any source (length, live, seekable).
  void DescribeTiming(const std::string& url, const AVStream* stream);
  void DescribePicture(const AVStream* stream);
  // Reads the playlist at the URL when it names a multi-variant one.
  void LoadVariants();
  // The next packet of the video stream into packet_; End at the end of the
  // input (or when the host stops us), Error with Error() set.
  PacketResult NextPacket();
  // After a seek: true when packet_ (its time stamp `ts`) may start the
  // decoding, a key frame at or before the target. One past it seeks back
  // farther.
  bool Landed(std::int64_t ts);
  bool SeekTo(double seconds);
  // Seek or Rewind: `again` keeps the sound queued.
  bool MoveTo(double seconds, bool again);
  // To the start by the sound's first packet, where the sound has packets
  // before its start or starts before the picture; false, with nothing
  // moved, elsewhere.
  bool SeekToSoundStart();
  // Seeks earlier than the last try, or to the very start; false when it
  // went there already or cannot seek.
  bool SeekBackFarther();
  bool SeekToStart();
  // Forgets what was read and decoded before the demuxer moved.
  void Restart();
  // Counts undecodable data; false (with Error() set) once it goes on for
  // too long.
  bool SkipUndecodable(int code);
  // At the end of the input: whether a network source broke off, and
  // whether a file ends well before its stated length.
  void InputEnded();
  // A read that failed: true when the host stopped us (the end), else
  // false with Error() set.
  bool ReadFailed(int code);
  // Where `packet` ends, in seconds of the clip.
  double PacketEnd(const AVPacket* packet) const;
  // What the end of the input means: the clip's end, or a lost stream.
  ReadResult Finished();
  // While the picture has no frame to give (it ended before the sound, or
  // pauses in the file): a frame without a picture at the next tick, the
  // last picture staying, so that the sound plays on by its clock; false
  // past `until`.
  bool SoundTick(VideoFrame& frame, double until);
  // A frame with its picture goes out: the ticks start anew after it, and
  // the sound is read on beyond it.
  ReadResult PictureRead(const VideoFrame& frame);
  bool Convert(AVFrame* decoded, VideoFrame& frame);
  void Scale(unsigned char* to, FrameSize size);
  void ApplyThreadPlan(const AVStream* stream, const AVCodec* decoder);
  bool ScalerFor(const AVFrame* decoded, FrameSize size);
  void Warn(const std::string& message);

  struct ScalerKey {
    int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0;
    int matrix = 0, fullRange = 0;
    // Planes stored bottom row first, or U and V rows of different lengths:
    // for the scaler.
    int unusualPlanes = 0;
    bool operator==(const ScalerKey& o) const {
      return width == o.width && height == o.height && format == o.format && outWidth == o.outWidth &&
             outHeight == o.outHeight && matrix == o.matrix && fullRange == o.fullRange &&
             unusualPlanes == o.unusualPlanes;
    }
  };
  bool IsNetwork() const;
  // Starts the clock of an open of `media` that may wait for a server.
  void StartOpening(const std::string& media);
  // The next packet of the video stream, from those read ahead first; the
  // sound's packets on the way go to the sound. av_read_frame's result.
  int ReadPacket(AVPacket* packet);
  // One packet from the demuxer; one of the sound (*sound) goes to the sound
  // (decoded, or kept while its queue is full) and is unreferenced; the end
  // finishes the sound once what is kept is decoded.
  int Demux(AVPacket* packet, bool* sound);
  // Decodes the sound packets kept while the sound's queue has room.
  void FeedSound();
  // Reads on while the sound wants more than is queued beyond the picture
  // at `position` (and `beyond` it), keeping the video packets for later.
  void ReadSoundAhead(double position, double beyond = 0.0);
  void DropReadAhead();

  SourceOptions options_;
  SourceInfo info_;
  std::vector<StreamVariant> variants_;
  std::size_t variant_ = 0;
  bool variantsLoaded_ = false;

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVFrame* held_ = nullptr;  // the picture of the last Read, until it is shown
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  bool direct_ = false;  // converted by YuvConverter, not the scaler
  ScalerKey swsKey_;
  std::vector<unsigned char> unturned_;  // a turned picture before its turn
  int stream_ = -1;
  double timeBase_ = 0.0;
  std::int64_t startPts_ = 0;
  double streamEnd_ = -1.0;  // the stated end of stream_, seconds; -1 when unknown
  bool soundAlone_ = false;  // stream_ is the sound: there is no picture
  double nextTick_ = 0.0;    // sound alone: the position the next Read gives
  bool draining_ = false;
  int badRun_ = 0;                  // undecodable packets or frames since the last good frame
  std::uint64_t undecodable_ = 0;   // all of them since the open
  double skipUntil_ = -1.0;  // after a seek: frames before this are decoded, not shown
  double readEnd_ = 0.0;     // where the last packet of stream_ read ends, seconds
  // Where the last sound packet read beside the picture ends (-1: none
  // read), and where its stream says it ends.
  double soundEnd_ = -1.0;
  double lastPicture_ = 0.0;  // the position of the last frame read
  double nextPicture_ = 0.0;  // and of one after it without a time stamp
  double pictureTick_ = -1.0;  // the next tick past it (SoundTick), -1 before the first
  // The frame after a gap in the picture, read and due once the ticks reach
  // it; its pixels stay in held_ until then.
  bool afterGap_ = false;
  VideoFrame afterGapFrame_;
  double soundStatedEnd_ = -1.0;
  bool endedEarly_ = false;  // a network source ended before its length
  bool reopenFailed_ = false;  // a variant that played could not be opened again
  bool liveStart_ = false;     // a live stream's first frame is still to come
  std::string endNote_;      // EndNote's

  // After a seek: packets are passed over until the landing is checked.
  bool checkLanding_ = false;
  double seekTarget_ = 0.0;
  double seekBack_ = 0.0;  // how far before the target the last seek went
  bool backAtStart_ = false;  // the last seek went back to the first byte
  bool joining_ = false;      // the landing is the open's, at its first key frame
  int passedOver_ = 0;

  // An open of a network source that waits for its server: since when (0
  // while none), what it opens, and whether the host was told (once an
  // Open).
  std::uint64_t openingSinceMs_ = 0;
  std::string openingUrl_;
  bool openWarned_ = false;
  bool openTimedOut_ = false;  // the open was given up
  // A read that blocks: since when (0 while none), whether the host was
  // told, and whether it was given up as a stall.
  std::uint64_t readingSinceMs_ = 0;
  bool stallWarned_ = false;
  bool stalled_ = false;
  std::uint64_t lastFlushMs_ = 0;
  bool skippingFrames_ = false;  // non-reference frames are not decoded (late)

  AudioPlayback audio_;
  std::deque<AVPacket*> readAhead_;  // video packets read for the sound's sake
  // Sound packets read beyond what the sound's queue holds, looking for the
  // picture's next packet; decoded as the queue makes room (FeedSound), and
  // the sound finished once they are, after the end of the input.
  std::deque<AVPacket*> soundAhead_;
  std::size_t soundAheadBytes_ = 0;
  bool soundInputEnded_ = false;
  std::size_t readAheadBytes_ = 0;
  int readAheadResult_ = 0;  // what reading ahead ended with (end, error), 0 while fine
};
