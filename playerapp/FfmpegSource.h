// Everything FFmpeg opens (files, http, HLS, RTMP, ...), decoded with
// libavcodec and converted to BGRA, scaled to fit, with libswscale. Linux
// builds only.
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
  std::vector<StreamVariant> Variants() const override { return variants_; }
  std::size_t CurrentVariant() const override { return variant_; }
  bool SelectVariant(std::size_t index, double position) override;
  SoundOutput* Sound() override { return audio_.Stream() >= 0 ? &audio_ : nullptr; }

 private:
  void Close();
  bool OpenMedia(const std::string& url);
  // Reads the playlist at the URL when it names a multi-variant one.
  void LoadVariants();
  bool Convert(AVFrame* decoded, VideoFrame& frame);
  SwsContext* ScalerFor(const AVFrame* decoded, FrameSize size);

  struct ScalerKey {
    int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0;
    bool operator==(const ScalerKey& o) const {
      return width == o.width && height == o.height && format == o.format &&
             outWidth == o.outWidth && outHeight == o.outHeight;
    }
  };
  bool IsNetwork() const;
  // The next packet of the video stream, from those read ahead first; the
  // sound's packets on the way go to the sound. av_read_frame's result.
  int ReadPacket(AVPacket* packet);
  // Reads on while the sound wants more than is queued beyond the picture
  // at `position`, keeping the video packets for later.
  void ReadSoundAhead(double position);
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
  ScalerKey swsKey_;
  int stream_ = -1;
  double timeBase_ = 0.0;
  std::int64_t startPts_ = 0;
  bool draining_ = false;
  int badPackets_ = 0;
  double skipUntil_ = -1.0;  // after a seek: frames before this are decoded, not shown

  AudioPlayback audio_;
  std::deque<AVPacket*> readAhead_;  // video packets read for the sound's sake
  std::size_t readAheadBytes_ = 0;
  int readAheadResult_ = 0;  // what reading ahead ended with (end, error), 0 while fine
};
