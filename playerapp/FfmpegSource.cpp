#include "playerapp/FfmpegSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <thread>

#include "playerapp/ClampedNumber.h"
#include "playerapp/HlsVariants.h"
#include "playerapp/LocalFile.h"

namespace {

// Network reads that stall this long fail instead of hanging the player.
constexpr char kReadTimeoutUs[] = "10000000";
// A few undecodable packets are skipped (a stream joined mid-GOP gives
// some); more in a row is a broken stream.
constexpr int kMaxBadPackets = 50;
constexpr std::size_t kMaxPlaylistBytes = 1 << 20;
// Video packets kept while reading ahead for the sound: a file whose sound
// lies far from its picture costs this much at most.
constexpr std::size_t kMaxReadAheadPackets = 512;
constexpr std::size_t kMaxReadAheadBytes = 32 << 20;

int Interrupt(void* opaque) {
  const auto* abort = static_cast<const std::atomic<bool>*>(opaque);
  return abort != nullptr && abort->load() ? 1 : 0;
}

std::string ErrorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

bool IsPlaylistUrl(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  return path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

// What FFmpeg is given for `url`, or false with *why when it must not open
// it. Without "://" (or with "file:") it is a local path: it must be a
// regular file, and it goes to FFmpeg as "file:PATH" so that no name is
// taken for another protocol ("pipe:0" would read our standard input).
bool MediaUrl(const std::string& url, std::string* media, std::string* why) {
  const bool hasFileScheme = url.compare(0, 5, "file:") == 0;
  if (!hasFileScheme && url.find("://") != std::string::npos) {
    *media = url;
    return true;
  }
  std::string path = url;
  if (hasFileScheme) {
    path.erase(0, 5);
    if (path.compare(0, 3, "///") == 0) path.erase(0, 2);
  }
  if (!CheckRegularFile(path, why)) return false;
  *media = "file:" + path;
  return true;
}

}  // namespace

FfmpegSource::FfmpegSource(const SourceOptions& options) : options_(options) {}

FfmpegSource::~FfmpegSource() { Close(); }

void FfmpegSource::Close() {
  DropReadAhead();
  audio_.Close();
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_packet_free(&packet_);
  av_frame_free(&decoded_);
  av_frame_free(&held_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
  stream_ = -1;
  draining_ = false;
  badPackets_ = 0;
  skipUntil_ = -1.0;
}

bool FfmpegSource::IsNetwork() const { return options_.url.find("://") != std::string::npos &&
                                              options_.url.compare(0, 7, "file://") != 0; }

void FfmpegSource::LoadVariants() {
  if (variantsLoaded_) return;
  variantsLoaded_ = true;
  if (!IsPlaylistUrl(options_.url)) return;
  std::string media, why;
  if (!MediaUrl(options_.url, &media, &why)) return;  // OpenMedia reports it
  AVIOInterruptCB interrupt{Interrupt, const_cast<std::atomic<bool>*>(options_.abort)};
  AVDictionary* settings = nullptr;
  av_dict_set(&settings, "rw_timeout", kReadTimeoutUs, 0);
  AVIOContext* io = nullptr;
  const int opened = avio_open2(&io, media.c_str(), AVIO_FLAG_READ, &interrupt, &settings);
  av_dict_free(&settings);
  if (opened < 0) return;  // OpenMedia reports the failure
  std::string text;
  unsigned char buffer[4096];
  for (;;) {
    const int got = avio_read(io, buffer, sizeof buffer);
    if (got <= 0 || text.size() > kMaxPlaylistBytes) break;
    text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
  }
  avio_closep(&io);
  variants_ = HlsVariants::Parse(text, options_.url);
  const int chosen = HlsVariants::Choose(variants_, options_.variant);
  variant_ = chosen >= 0 ? static_cast<std::size_t>(chosen) : 0;
}

bool FfmpegSource::Open() {
  Close();
  LoadVariants();
  return OpenMedia(variants_.empty() ? options_.url : variants_[variant_].uri);
}

bool FfmpegSource::OpenMedia(const std::string& url) {
  // Problems reach the host as events; FFmpeg's own log would only land on
  // the host's standard error.
  av_log_set_level(AV_LOG_FATAL);
  std::string media, why;
  if (!MediaUrl(url, &media, &why)) return Fail(StatusCannotOpen, why);
  format_ = avformat_alloc_context();
  if (format_ == nullptr) return Fail(StatusCannotOpen, "out of memory");
  format_->interrupt_callback.callback = Interrupt;
  format_->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(options_.abort);
  AVDictionary* settings = nullptr;
  av_dict_set(&settings, "rw_timeout", kReadTimeoutUs, 0);
  // A live RTMP stream may announce audio it never sends; without a limit
  // the probe waits the full default 5 s for it.
  if (url.compare(0, 7, "rtmp://") == 0) av_dict_set(&settings, "analyzeduration", "1000000", 0);
  // The interrupt callback ends a blocked open (a server that never
  // answers) as soon as "Stop" comes or the host's pipes break.
  int result = avformat_open_input(&format_, media.c_str(), nullptr, &settings);
  av_dict_free(&settings);
  if (result < 0) return Fail(StatusCannotOpen, "cannot open " + url + ": " + ErrorText(result));
  result = avformat_find_stream_info(format_, nullptr);
  if (result < 0) return Fail(StatusCannotOpen, "cannot read " + url + ": " + ErrorText(result));

  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || decoder == nullptr)
    return Fail(StatusNoVideo, stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for the video of " + url
                                                                    : "no video stream in " + url);
  AVStream* stream = format_->streams[stream_];
  // Only the video stream is demuxed further.
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;

  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr || avcodec_parameters_to_context(codec_, stream->codecpar) < 0)
    return Fail(StatusNoVideo, "cannot set up the decoder");
  codec_->thread_count = 0;  // as many as FFmpeg thinks useful
  result = avcodec_open2(codec_, decoder, nullptr);
  if (result < 0) return Fail(StatusNoVideo, "cannot open the decoder: " + ErrorText(result));
  decoded_ = av_frame_alloc();
  held_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (decoded_ == nullptr || held_ == nullptr || packet_ == nullptr)
    return Fail(StatusCannotOpen, "out of memory");

  timeBase_ = av_q2d(stream->time_base);
  startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  info_ = SourceInfo();
  info_.width = codec_->width;
  info_.height = codec_->height;
  const AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
  info_.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    info_.duration = static_cast<double>(format_->duration) / AV_TIME_BASE;
  else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    info_.duration = stream->duration * timeBase_;
  info_.codec = decoder->name;
  info_.kind = "ffmpeg";
  // Live streams (RTMP, live HLS) have no length and cannot seek.
  info_.seekable = info_.duration > 0;
  audio_.Open(format_, stream_, startPts_ * timeBase_, options_.sound, &info_.sound);
  return true;
}

int FfmpegSource::ReadPacket(AVPacket* packet) {
  if (!readAhead_.empty()) {
    AVPacket* kept = readAhead_.front();
    readAhead_.pop_front();
    readAheadBytes_ -= static_cast<std::size_t>(kept->size);
    av_packet_move_ref(packet, kept);
    av_packet_free(&kept);
    return 0;
  }
  if (readAheadResult_ < 0) return readAheadResult_;
  for (;;) {
    const int result = av_read_frame(format_, packet);
    if (result == AVERROR_EOF) audio_.Finish();
    if (result < 0 || packet->stream_index != audio_.Stream()) return result;
    audio_.Decode(packet);
    av_packet_unref(packet);
  }
}

void FfmpegSource::ReadSoundAhead(double position) {
  while (readAheadResult_ == 0 && readAhead_.size() < kMaxReadAheadPackets &&
         readAheadBytes_ < kMaxReadAheadBytes && audio_.Hungry(position)) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return;
    readAheadResult_ = av_read_frame(format_, packet);
    if (readAheadResult_ == AVERROR_EOF) audio_.Finish();
    if (readAheadResult_ == 0 && packet->stream_index == stream_) {
      readAheadBytes_ += static_cast<std::size_t>(packet->size);
      readAhead_.push_back(packet);
      continue;
    }
    if (readAheadResult_ == 0 && packet->stream_index == audio_.Stream()) audio_.Decode(packet);
    av_packet_free(&packet);
  }
}

void FfmpegSource::DropReadAhead() {
  for (AVPacket*& packet : readAhead_) av_packet_free(&packet);
  readAhead_.clear();
  readAheadBytes_ = 0;
  readAheadResult_ = 0;
}

// The scaler for one pair of sizes and formats, converting in slices on a
// few threads (the picture is large and the conversion would otherwise be
// the one single-threaded step of a frame).
SwsContext* FfmpegSource::ScalerFor(const AVFrame* decoded, FrameSize size) {
  const ScalerKey key{decoded->width, decoded->height, decoded->format, size.width, size.height};
  if (sws_ != nullptr && key == swsKey_) return sws_;
  sws_freeContext(sws_);
  sws_ = sws_alloc_context();
  if (sws_ == nullptr) return nullptr;
  const int threads = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
  av_opt_set_int(sws_, "srcw", decoded->width, 0);
  av_opt_set_int(sws_, "srch", decoded->height, 0);
  av_opt_set_int(sws_, "src_format", decoded->format, 0);
  av_opt_set_int(sws_, "dstw", size.width, 0);
  av_opt_set_int(sws_, "dsth", size.height, 0);
  av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(sws_, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(sws_, "threads", threads, 0);
  if (sws_init_context(sws_, nullptr, nullptr) < 0) {
    sws_freeContext(sws_);
    sws_ = nullptr;
    return nullptr;
  }
  swsKey_ = key;
  return sws_;
}

// The picture stays decoded until it is shown: the conversion to BGRA then
// writes straight into the frame block, with no copy of our own between.
bool FfmpegSource::Convert(AVFrame* decoded, VideoFrame& frame) {
  const FrameSize size = Scaler::Fit(decoded->width, decoded->height, options_.maxPixelBytes);
  if (size.width <= 0 || ScalerFor(decoded, size) == nullptr) return false;
  av_frame_unref(held_);
  av_frame_move_ref(held_, decoded);
  frame.size = size;
  frame.pixels.clear();
  frame.render = [this, size](unsigned char* to) {
    // The scaler wants a counted buffer; this one is the block, which is
    // not ours to free.
    const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * 4;
    AVFrame* out = av_frame_alloc();
    AVBufferRef* block = av_buffer_create(to, static_cast<int>(bytes), [](void*, std::uint8_t*) {},
                                          nullptr, 0);
    bool done = false;
    if (out != nullptr && block != nullptr) {
      out->buf[0] = block;
      block = nullptr;
      out->data[0] = to;
      out->linesize[0] = size.width * 4;
      out->width = size.width;
      out->height = size.height;
      out->format = AV_PIX_FMT_BGRA;
      done = sws_scale_frame(sws_, out, held_) >= 0;
    }
    av_buffer_unref(&block);
    av_frame_free(&out);
    if (!done) {
      std::uint8_t* planes[4] = {to, nullptr, nullptr, nullptr};
      int strides[4] = {size.width * 4, 0, 0, 0};
      sws_scale(sws_, held_->data, held_->linesize, 0, held_->height, planes, strides);
    }
  };
  return true;
}

FrameSource::ReadResult FfmpegSource::Read(VideoFrame& frame) {
  if (format_ == nullptr || codec_ == nullptr) return ReadResult::End;
  for (;;) {
    int result = avcodec_receive_frame(codec_, decoded_);
    if (result == 0) {
      const std::int64_t pts = decoded_->best_effort_timestamp != AV_NOPTS_VALUE
                                   ? decoded_->best_effort_timestamp
                                   : decoded_->pts;
      const double position = pts != AV_NOPTS_VALUE ? (pts - startPts_) * timeBase_ : frame.position;
      if (skipUntil_ >= 0 && position + 0.001 < skipUntil_) {
        av_frame_unref(decoded_);
        continue;
      }
      skipUntil_ = -1.0;
      const bool converted = Convert(decoded_, frame);
      av_frame_unref(decoded_);
      if (!converted) {
        Fail(StatusDecodeError, "cannot convert the decoded frame to BGRA");
        return ReadResult::Error;
      }
      frame.position = position < 0 ? 0 : position;
      ReadSoundAhead(frame.position);
      return ReadResult::Frame;
    }
    if (result == AVERROR_EOF) return ReadResult::End;
    if (result != AVERROR(EAGAIN)) {
      Fail(StatusDecodeError, "decoding failed: " + ErrorText(result));
      return ReadResult::Error;
    }
    if (draining_) return ReadResult::End;

    result = ReadPacket(packet_);
    if (result == AVERROR_EOF) {
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);  // flush: the decoder gives what it holds
      continue;
    }
    if (result < 0) {
      if (options_.abort != nullptr && options_.abort->load()) return ReadResult::End;
      Fail(IsNetwork() ? StatusStreamLost : StatusDecodeError, "reading failed: " + ErrorText(result));
      return ReadResult::Error;
    }
    if (packet_->stream_index != stream_) {
      av_packet_unref(packet_);
      continue;
    }
    result = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (result < 0 && result != AVERROR(EAGAIN)) {
      if (++badPackets_ > kMaxBadPackets) {
        Fail(StatusDecodeError, "undecodable stream: " + ErrorText(result));
        return ReadResult::Error;
      }
    } else {
      badPackets_ = 0;
    }
  }
}

bool FfmpegSource::Seek(double seconds) {
  if (format_ == nullptr || !info_.seekable || !(timeBase_ > 0)) return false;
  // Past the end is the end: the frames before it are skipped, so the next
  // Read ends the clip.
  if (seconds > info_.duration) seconds = info_.duration;
  if (seconds < 0) seconds = 0;
  const std::int64_t target =
      ClampToInt<std::int64_t>(static_cast<double>(startPts_) + std::round(seconds / timeBase_));
  if (avformat_seek_file(format_, stream_, INT64_MIN, target, target, 0) < 0 &&
      av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  avcodec_flush_buffers(codec_);
  draining_ = false;
  skipUntil_ = seconds;
  DropReadAhead();
  audio_.Flush(seconds);
  return true;
}

bool FfmpegSource::SelectVariant(std::size_t index, double position) {
  if (index >= variants_.size()) return false;
  const std::size_t previous = variant_;
  variant_ = index;
  Close();
  if (!OpenMedia(variants_[variant_].uri)) {
    // Go back to the variant that played; the caller reports the failure.
    const SourceError failed = Error();
    variant_ = previous;
    Close();
    if (OpenMedia(variants_[variant_].uri) && info_.seekable) Seek(position);
    Fail(failed.status, failed.message);
    return false;
  }
  if (info_.seekable && position > 0) Seek(position);
  return true;
}
