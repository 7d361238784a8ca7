#include "playerapp/FfmpegSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Thread.h"
#include "playerapp/ClampedNumber.h"
#include "playerapp/FfmpegLog.h"
#include "playerapp/OpenRequest.h"
#include "playerapp/HlsVariants.h"
#include "playerapp/LocalFile.h"
#include "playerapp/ThreadPlan.h"
#include "playerapp/YuvConverter.h"
#include "playerapp/YuvMatrix.h"

namespace {

// Network reads that stall this long fail instead of hanging the player
// (the open and the first read; later reads give up sooner, see below).
constexpr char kReadTimeoutUs[] = "10000000";
// A read of a network source that has brought nothing for this long is
// reported, and one that brings nothing for the second is a lost stream.
constexpr std::uint64_t kStallWarningMs = 2000;
constexpr std::uint64_t kStallLostMs = 8000;
constexpr std::uint64_t kOpenGiveUpMs = 10500;
// Queued warnings go out this often while a read blocks.
constexpr std::uint64_t kFlushEveryMs = 200;
// Undecodable packets and frames are skipped (a damaged file, a stream
// joined mid-GOP); this many in a row with no picture between is a broken
// stream.
constexpr int kMaxBadRun = 50;
// A network source that ends more than this before its length broke off; a
// file that does is reported as cut short.
constexpr double kEarlyEndSeconds = 1.0;
// Sound alone: the player is given its position this often, in seconds,
// and packets are read at most this far beyond it.
constexpr double kSoundTickSeconds = 0.02;
constexpr double kMaxSoundLeadSeconds = 2.0;
constexpr double kSoundPrerollSeconds = 0.2;
constexpr double kLiveCushionSeconds = 0.5;
// A picture that pauses longer than this in the stream waits for its next
// frame in ticks of the sound.
constexpr double kPictureGapSeconds = 0.5;
// ReadPacket's result while the sound kept as read is at its bound.
constexpr int kSoundFull = 1;
// After a seek, packets before the first key frame are passed over; so many
// without one and the decoding starts anyway.
constexpr int kMaxPassedOver = 600;
// This late, in seconds, the decoder skips frames that nothing refers to.
constexpr double kSkipFramesLate = 0.1;
constexpr std::size_t kMaxPlaylistBytes = 1 << 20;
// Video packets kept while reading ahead for the sound: a file whose sound
// lies far from its picture costs this much at most.
constexpr std::size_t kMaxReadAheadPackets = 512;
constexpr std::size_t kMaxReadAheadBytes = 32 << 20;

int Interrupt(void* opaque) { return static_cast<FfmpegSource*>(opaque)->Interrupted() ? 1 : 0; }

bool IsPlaylistUrl(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  return path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

// What FFmpeg is given for `url`, or false with *why when it must not open
// it. A local file (LocalNameOf) must be a regular file, and it goes to
// FFmpeg as "file:PATH" so that no name is taken for another protocol
// ("pipe:0" would read our standard input).
bool MediaUrl(const std::string& url, std::string* media, std::string* why) {
  const LocalName name = LocalNameOf(url);
  if (!name.local) {
    *media = url;
    return true;
  }
  if (!name.error.empty()) {
    *why = name.error;
    return false;
  }
  if (!CheckRegularFile(name.path, why)) return false;
  *media = "file:" + name.path;
  return true;
}

// The host (and port) of a URL, as the host may be told it: any user name
// and password before an '@' left out.
std::string ServerOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  std::string server = scheme == std::string::npos ? url : url.substr(scheme + 3);
  server = server.substr(0, server.find_first_of("/?#"));
  const std::size_t at = server.rfind('@');
  return at == std::string::npos ? server : server.substr(at + 1);
}

bool IsDatagramUrl(const std::string& url) { return url.rfind("udp:", 0) == 0 || url.rfind("rtp:", 0) == 0; }

// Streams that run on their own clock: nothing to seek in, no length.
bool IsLiveUrl(const std::string& url) {
  for (const char* scheme : {"rtmp", "rtsp", "rtp:", "udp:", "srt:", "tcp:"})
    if (url.compare(0, std::char_traits<char>::length(scheme), scheme) == 0) return true;
  return false;
}

// The scaler's matrix for a stream's. One that names none is guessed by its
// size (AssumedYuvMatrix); other tags the scaler lacks fall back to BT.601,
// FFmpeg's own choice.
int ScalerMatrix(AVColorSpace space, std::int32_t width, std::int32_t height) {
  switch (space) {
    case AVCOL_SPC_UNSPECIFIED:
      return AssumedYuvMatrix(width, height) == YuvMatrix::kBt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    default: return SWS_CS_ITU601;
  }
}

const char* MatrixName(int matrix) {
  switch (matrix) {
    case SWS_CS_ITU709: return "bt709";
    case SWS_CS_BT2020: return "bt2020";
    case SWS_CS_SMPTE240M: return "smpte240m";
    case SWS_CS_FCC: return "fcc";
    default: return "bt601";
  }
}

// The "J" formats are full range whatever the frame says.
bool FullRange(int format, AVColorRange range) {
  if (range == AVCOL_RANGE_JPEG) return true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
  }
}

// What our own conversion takes: 8-bit planar 4:2:0 and 4:2:2.
bool DirectFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: return true;
    default: return false;
  }
}

bool IsRgb(int format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// A frame's time at `rate`; 25 a second where the rate is not known.
double FrameSeconds(double rate) { return rate > 0 ? 1.0 / rate : 0.04; }

}  // namespace

FfmpegSource::FfmpegSource(const SourceOptions& options) : options_(options) {
  FfmpegLog::Install(options_.warnings);
}

FfmpegSource::~FfmpegSource() {
  Close(false);
  FfmpegLog::Install(nullptr);
}

bool FfmpegSource::Interrupted() {
  if (options_.abort != nullptr && options_.abort->load()) return true;
  const std::uint64_t since = readingSinceMs_ != 0 ? readingSinceMs_ : openingSinceMs_;
  if (since == 0) return false;
  const std::uint64_t now = platform::MonotonicMs();
  const std::uint64_t blocked = now - since;
  if (readingSinceMs_ == 0) {
    // What a protocol's own time-out does not end (a datagram stream that
    // nothing comes to waits for ever) ends a little after it.
    if (blocked >= kOpenGiveUpMs) {
      openTimedOut_ = true;
      return true;
    }
    // An open that waits for its server: said once, and left to the open's
    // own time-out.
    if (blocked >= kStallWarningMs && !openWarned_) {
      openWarned_ = true;
      const std::string seconds = std::to_string(blocked / 1000) + " s; still waiting";
      // A datagram stream has no server to answer: it is listened for.
      Warn(IsDatagramUrl(openingUrl_) ? "nothing has come to " + openingUrl_ + " in " + seconds
                                      : "the server " + ServerOf(openingUrl_) + " has not answered in " + seconds);
    }
  } else if (IsNetwork() && blocked >= kStallWarningMs && !stallWarned_) {
    stallWarned_ = true;
    Warn("no data from the source for " + std::to_string(blocked / 1000) + " s");
  }
  if (now - lastFlushMs_ >= kFlushEveryMs) {
    lastFlushMs_ = now;
    if (options_.flushWarnings) options_.flushWarnings();
  }
  if (readingSinceMs_ != 0 && IsNetwork() && blocked >= kStallLostMs) {
    stalled_ = true;
    return true;
  }
  return false;
}

void FfmpegSource::Warn(const std::string& message) {
  if (options_.warnings != nullptr) options_.warnings->Push(message);
}

void FfmpegSource::Close(bool atOnce) {
  DropReadAhead();
  audio_.Close(atOnce);
  sws_freeContext(sws_);
  sws_ = nullptr;
  direct_ = false;
  swsKey_ = ScalerKey{};
  av_packet_free(&packet_);
  av_frame_free(&decoded_);
  av_frame_free(&held_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
  stream_ = -1;
  draining_ = false;
  badRun_ = 0;
  undecodable_ = 0;
  skipUntil_ = -1.0;
  readEnd_ = 0.0;
  soundEnd_ = -1.0;
  lastPicture_ = 0.0;
  nextPicture_ = 0.0;
  pictureTick_ = -1.0;
  afterGap_ = false;
  soundStatedEnd_ = -1.0;
  soundAlone_ = false;
  nextTick_ = 0.0;
  endedEarly_ = false;
  endNote_.clear();
  reopenFailed_ = false;
  checkLanding_ = false;
  readingSinceMs_ = 0;
  stallWarned_ = false;
  stalled_ = false;
  skippingFrames_ = false;
}

bool FfmpegSource::IsNetwork() const { return !LocalNameOf(options_.url).local; }

void FfmpegSource::LoadVariants() {
  if (variantsLoaded_) return;
  variantsLoaded_ = true;
  if (!IsPlaylistUrl(options_.url)) return;
  std::string media, why;
  if (!MediaUrl(options_.url, &media, &why)) return;  // OpenMedia reports it
  AVIOInterruptCB interrupt{Interrupt, this};
  AVDictionary* settings = nullptr;
  av_dict_set(&settings, "rw_timeout", kReadTimeoutUs, 0);
  AVIOContext* io = nullptr;
  StartOpening(media);
  const int opened = avio_open2(&io, media.c_str(), AVIO_FLAG_READ, &interrupt, &settings);
  openingSinceMs_ = 0;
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

void FfmpegSource::StartOpening(const std::string& media) {
  if (!IsNetwork()) return;
  openingUrl_ = UrlForMessages(media);
  openingSinceMs_ = platform::MonotonicMs();
}

bool FfmpegSource::Open() {
  Close(true);
  openWarned_ = false;
  LoadVariants();
  return OpenMedia(variants_.empty() ? options_.url : variants_[variant_].uri);
}

bool FfmpegSource::OpenMedia(const std::string& url) {
  std::string media, why;
  if (!MediaUrl(url, &media, &why)) return Fail(StatusCannotOpen, why);
  format_ = avformat_alloc_context();
  if (format_ == nullptr) return Fail(StatusCannotOpen, "out of memory");
  format_->interrupt_callback.callback = Interrupt;
  format_->interrupt_callback.opaque = this;
  AVDictionary* settings = nullptr;
  av_dict_set(&settings, "rw_timeout", kReadTimeoutUs, 0);
  // A live RTMP stream may announce audio it never sends; without a limit
  // the probe waits the full default 5 s for it.
  if (url.compare(0, 7, "rtmp://") == 0) av_dict_set(&settings, "analyzeduration", "1000000", 0);
  // The interrupt callback ends a blocked open (a server that never
  // answers) as soon as "Stop" comes or the host's pipes break.
  StartOpening(media);
  openTimedOut_ = false;
  int result = avformat_open_input(&format_, media.c_str(), nullptr, &settings);
  openingSinceMs_ = 0;
  av_dict_free(&settings);
  if (result < 0)
    return Fail(StatusCannotOpen, "cannot open " + UrlForMessages(url) + ": " +
                                      (openTimedOut_ ? std::string("nothing came in 10 s") : FfmpegLog::ErrorText(result)));
  result = avformat_find_stream_info(format_, nullptr);
  if (result < 0) return Fail(StatusCannotOpen, "cannot read " + UrlForMessages(url) + ": " + FfmpegLog::ErrorText(result));

  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  // A cover picture beside the sound is no video to play.
  if (stream_ >= 0 && (format_->streams[stream_]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
    stream_ = AVERROR_STREAM_NOT_FOUND;
  if (stream_ < 0 || decoder == nullptr) {
    std::string noPicture = "no video stream";
    if (stream_ == AVERROR_DECODER_NOT_FOUND) {
      const int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      noPicture = "no decoder for the video";
      if (video >= 0) noPicture += std::string(" (") + avcodec_get_name(format_->streams[video]->codecpar->codec_id) + ")";
    }
    const AVCodec* soundDecoder = nullptr;
    const int sound = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &soundDecoder, 0);
    if (sound < 0 || soundDecoder == nullptr)
      return Fail(StatusNoVideo, "neither picture nor sound can be decoded in " + UrlForMessages(url) + ": " + noPicture + ", " +
                                     (sound == AVERROR_DECODER_NOT_FOUND ? "no decoder for the sound" : "no sound stream"));
    return OpenSoundAlone(url, sound, noPicture);
  }
  AVStream* stream = format_->streams[stream_];
  // Only the video stream is demuxed further.
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;

  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr || avcodec_parameters_to_context(codec_, stream->codecpar) < 0)
    return Fail(StatusNoVideo, "cannot set up the decoder");
  codec_->pkt_timebase = stream->time_base;
  ApplyThreadPlan(stream, decoder);
  result = avcodec_open2(codec_, decoder, nullptr);
  if (result < 0) return Fail(StatusNoVideo, "cannot open the decoder: " + FfmpegLog::ErrorText(result));
  decoded_ = av_frame_alloc();
  held_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (decoded_ == nullptr || held_ == nullptr || packet_ == nullptr)
    return Fail(StatusCannotOpen, "out of memory");

  DescribeTiming(url, stream);
  info_.width = codec_->width;
  info_.height = codec_->height;
  const AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
  info_.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  // The codec, not the decoder that reads it ("av1", not "libdav1d").
  info_.codec = avcodec_get_name(stream->codecpar->codec_id);
  DescribePicture(stream);
  audio_.Open(format_, stream_, startPts_ * timeBase_, options_.sound, &info_.sound);
  if (audio_.Stream() >= 0) {
    const AVStream* sound = format_->streams[audio_.Stream()];
    const double origin = sound->start_time != AV_NOPTS_VALUE ? sound->start_time * av_q2d(sound->time_base) : 0.0;
    soundStatedEnd_ = sound->duration != AV_NOPTS_VALUE && sound->duration > 0
                          ? origin + sound->duration * av_q2d(sound->time_base) - startPts_ * timeBase_
                          : info_.duration;
  }
  // A stream joined between its key frames (live, or a file cut from one)
  // starts at its first key frame: the packets before it do not decode.
  // As a landing at the start with nothing farther back to try.
  checkLanding_ = true;
  joining_ = true;
  seekTarget_ = 0.0;
  backAtStart_ = true;
  passedOver_ = 0;
  return true;
}

bool FfmpegSource::OpenSoundAlone(const std::string& url, int sound, const std::string& noPicture) {
  stream_ = sound;
  AVStream* stream = format_->streams[stream_];
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
  packet_ = av_packet_alloc();
  if (packet_ == nullptr) return Fail(StatusCannotOpen, "out of memory");
  DescribeTiming(url, stream);
  info_.video = false;
  audio_.Open(format_, -1, startPts_ * timeBase_, options_.sound, &info_.sound);
  if (!info_.sound.decodable) return Fail(StatusNoVideo, "neither picture nor sound can be decoded in " + UrlForMessages(url) +
                                                             ": " + noPicture + ", " + info_.sound.why);
  // Discarded by the sound when it does not play: its time stamps still pace.
  stream->discard = AVDISCARD_DEFAULT;
  soundAlone_ = true;
  nextTick_ = 0.0;
  readEnd_ = -1.0;
  if (noPicture != "no video stream") Warn(noPicture + ": only the sound plays");
  return true;
}

void FfmpegSource::DescribeTiming(const std::string& url, const AVStream* stream) {
  timeBase_ = av_q2d(stream->time_base);
  startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  info_ = SourceInfo();
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    info_.duration = static_cast<double>(format_->duration) / AV_TIME_BASE;
  else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    info_.duration = stream->duration * timeBase_;
  info_.kind = "ffmpeg";
  // Live streams have no length and cannot seek, whatever their metadata
  // says (an RTMP stream carries the length of the file it was made from);
  // a network stream without a length (live HLS) is live too.
  info_.live = IsLiveUrl(url) || (IsNetwork() && info_.duration <= 0);
  liveStart_ = info_.live;
  if (info_.live) info_.duration = -1.0;
  info_.seekable = !info_.live && info_.duration > 0;
  streamEnd_ = stream->duration != AV_NOPTS_VALUE && stream->duration > 0 ? stream->duration * timeBase_
                                                                           : info_.duration;
}

// What "opened" reports of the picture: how it is turned and stretched, and
// which colours are assumed. Frames may say otherwise later; they are
// converted by what they say.
void FfmpegSource::DescribePicture(const AVStream* stream) {
  const AVRational aspect = av_guess_sample_aspect_ratio(format_, const_cast<AVStream*>(stream), nullptr);
  if (aspect.num > 0 && aspect.den > 0) {
    int num = 1, den = 1;
    av_reduce(&num, &den, aspect.num, aspect.den, 1 << 16);
    info_.sampleAspectNum = num;
    info_.sampleAspectDen = den;
  }
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
    std::int32_t values[9];
    std::memcpy(values, matrix, sizeof values);
    info_.orientation = Orientation::FromDisplayMatrix(values);
  }
  const AVCodecParameters* parameters = stream->codecpar;
  if (IsRgb(parameters->format)) {
    info_.colorMatrix = "rgb";
    info_.colorRange = "full";
  } else {
    info_.colorMatrix = MatrixName(ScalerMatrix(parameters->color_space, parameters->width, parameters->height));
    info_.colorMatrixAssumed = parameters->color_space == AVCOL_SPC_UNSPECIFIED;
    info_.colorRange = FullRange(parameters->format, parameters->color_range) ? "full" : "limited";
  }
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
    // The picture has no packet among the sound kept (it ended before the
    // sound, or pauses): the sound plays on before more is read.
    if (soundAheadBytes_ >= kMaxReadAheadBytes) return kSoundFull;
    bool sound = false;
    const int result = Demux(packet, &sound);
    if (result < 0 || !sound) return result;
  }
}

int FfmpegSource::Demux(AVPacket* packet, bool* sound) {
  const int result = av_read_frame(format_, packet);
  if (result == AVERROR_EOF) {
    soundInputEnded_ = true;
    FeedSound();
  }
  *sound = result == 0 && packet->stream_index == audio_.Stream();
  if (*sound) {
    soundEnd_ = std::max(soundEnd_, PacketEnd(packet));
    // Decoded while its queue has room; kept as read after that, so that
    // the picture's next packet can still be looked for.
    if (soundAhead_.empty() && !audio_.Full()) {
      audio_.Decode(packet);
      av_packet_unref(packet);
    } else {
      AVPacket* kept = av_packet_alloc();
      if (kept != nullptr) {
        av_packet_move_ref(kept, packet);
        soundAheadBytes_ += static_cast<std::size_t>(kept->size);
        soundAhead_.push_back(kept);
      } else {
        av_packet_unref(packet);
      }
    }
  }
  return result;
}

void FfmpegSource::FeedSound() {
  while (!soundAhead_.empty() && !audio_.Full()) {
    AVPacket* kept = soundAhead_.front();
    soundAhead_.pop_front();
    soundAheadBytes_ -= static_cast<std::size_t>(kept->size);
    audio_.Decode(kept);
    av_packet_free(&kept);
  }
  if (soundAhead_.empty() && soundInputEnded_) audio_.Finish();
}

void FfmpegSource::ReadSoundAhead(double position, double beyond) {
  audio_.PictureAt(position);
  FeedSound();
  AVPacket* packet = nullptr;  // reused until a video packet is kept in it
  while (readAheadResult_ == 0 && readAhead_.size() < kMaxReadAheadPackets &&
         readAheadBytes_ < kMaxReadAheadBytes && audio_.Hungry(position + beyond)) {
    if (packet == nullptr && (packet = av_packet_alloc()) == nullptr) return;
    bool sound = false;
    readingSinceMs_ = platform::MonotonicMs();  // a stall here is a stall too
    readAheadResult_ = Demux(packet, &sound);
    readingSinceMs_ = 0;
    if (readAheadResult_ < 0 || sound) continue;
    if (packet->stream_index == stream_) {
      readAheadBytes_ += static_cast<std::size_t>(packet->size);
      readAhead_.push_back(packet);
      packet = nullptr;
    } else {
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
}

void FfmpegSource::DropReadAhead() {
  for (AVPacket*& packet : readAhead_) av_packet_free(&packet);
  readAhead_.clear();
  for (AVPacket*& packet : soundAhead_) av_packet_free(&packet);
  soundAhead_.clear();
  soundAheadBytes_ = 0;
  soundInputEnded_ = false;
  readAheadBytes_ = 0;
  readAheadResult_ = 0;
}

// Threads for the picture's size and rate (ThreadPlan), and frame or slice
// threading as the decoder allows; before the decoder opens.
void FfmpegSource::ApplyThreadPlan(const AVStream* stream, const AVCodec* decoder) {
  const AVRational rate = av_guess_frame_rate(format_, const_cast<AVStream*>(stream), nullptr);
  const ThreadPlan plan = PlanThreads(codec_->width, codec_->height, rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0,
                                      av_cpu_count(), (decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0,
                                      (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0, options_.fast);
  codec_->thread_count = plan.decoder;
  if (plan.threading == DecoderThreading::Frame) codec_->thread_type = FF_THREAD_FRAME;
  if (plan.threading == DecoderThreading::Slice) codec_->thread_type = FF_THREAD_SLICE;
}

// Readies the conversion of one pair of sizes and formats; false when there
// is none. The scaler converts in slices on as many threads as the
// picture's rate asks for (ThreadPlan): a large picture's conversion would
// otherwise be the one single-threaded step of a frame.
bool FfmpegSource::ScalerFor(const AVFrame* decoded, FrameSize size) {
  const AVColorSpace space = decoded->colorspace != AVCOL_SPC_UNSPECIFIED ? decoded->colorspace : codec_->colorspace;
  const AVColorRange range = decoded->color_range != AVCOL_RANGE_UNSPECIFIED ? decoded->color_range
                                                                             : codec_->color_range;
  const ScalerKey key{decoded->width, decoded->height, decoded->format, size.width, size.height,
                      ScalerMatrix(space, decoded->width, decoded->height), FullRange(decoded->format, range) ? 1 : 0,
                      decoded->linesize[0] < 0 || decoded->linesize[1] < 0 || decoded->linesize[1] != decoded->linesize[2]
                          ? 1
                          : 0};
  if (key == swsKey_ && (direct_ || sws_ != nullptr)) return true;
  sws_freeContext(sws_);
  sws_ = nullptr;
  swsKey_ = ScalerKey{};
  const int threads = PlanThreads(decoded->width, decoded->height, info_.frameRate, av_cpu_count(), false, false,
                                  options_.fast).scaler;
  // 4:2:0 and 4:2:2 at their own size, in BT.601 or BT.709, as most video
  // is: our own conversion, which is exact where the scaler's fast path is
  // up to 3 levels dark, and quicker. It works on one thread.
  direct_ = threads == 1 && YuvConverter::Vectorized() && DirectFormat(decoded->format) &&
            decoded->width == size.width && decoded->height == size.height &&
            (key.matrix == SWS_CS_ITU601 || key.matrix == SWS_CS_ITU709) && key.unusualPlanes == 0;
  if (direct_) {
    swsKey_ = key;
    return true;
  }
  sws_ = sws_alloc_context();
  if (sws_ == nullptr) return false;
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
    return false;
  }
  // The stream's matrix and range in, full-range RGB out. RGB pictures have
  // no matrix to set.
  if (!IsRgb(decoded->format)) {
    const int* coefficients = sws_getCoefficients(key.matrix);
    sws_setColorspaceDetails(sws_, coefficients, key.fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
  }
  swsKey_ = key;
  return true;
}

// The picture stays decoded until it is shown: the conversion to BGRA then
// writes straight into the frame block, with no copy of our own between. A
// picture that is turned is converted beside it first and turned into the
// block in one pass.
bool FfmpegSource::Convert(AVFrame* decoded, VideoFrame& frame) {
  const AVRational aspect = av_guess_sample_aspect_ratio(format_, format_->streams[stream_], decoded);
  const Orientation orientation = info_.orientation;
  const FrameSize display = DisplaySizeOf(FrameSize{decoded->width, decoded->height}, aspect.num, aspect.den,
                                          orientation);
  const FrameSize size = Scaler::Fit(display.width, display.height, options_.maxPixelBytes);
  // What the scaler makes: the picture before its turn.
  const FrameSize unturned = orientation.Turned(size);
  if (size.width <= 0 || !ScalerFor(decoded, unturned)) return false;
  av_frame_unref(held_);
  av_frame_move_ref(held_, decoded);
  frame.size = size;
  frame.render = [this, size, unturned, orientation](unsigned char* to) {
    if (orientation.Identity()) {
      Scale(to, size);
      return;
    }
    unturned_.resize(static_cast<std::size_t>(unturned.width) * unturned.height * 4);
    Scale(unturned_.data(), unturned);
    orientation.Apply(unturned_.data(), unturned, to);
  };
  return true;
}

// Converts the held picture into width * height BGRA pixels at `to`.
void FfmpegSource::Scale(unsigned char* to, FrameSize size) {
  if (direct_) {
    YuvPlanes planes;
    planes.y = held_->data[0];
    planes.u = held_->data[1];
    planes.v = held_->data[2];
    planes.yStride = static_cast<std::size_t>(held_->linesize[0]);
    planes.chromaStride = static_cast<std::size_t>(held_->linesize[1]);
    planes.chromaShiftY = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(held_->format))->log2_chroma_h;
    YuvConverter::ToBgra(planes, size.width, size.height,
                         swsKey_.matrix == SWS_CS_ITU709 ? YuvMatrix::kBt709 : YuvMatrix::kBt601,
                         swsKey_.fullRange != 0, to);
    return;
  }
  // The scaler wants a counted buffer; this one may be the block, which is
  // not ours to free.
  const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * 4;
  AVFrame* out = av_frame_alloc();
  AVBufferRef* block = av_buffer_create(to, static_cast<int>(bytes), [](void*, std::uint8_t*) {}, nullptr, 0);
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
}

FrameSource::ReadResult FfmpegSource::Read(VideoFrame& frame) {
  if (soundAlone_) return ReadSound(frame);
  if (format_ == nullptr || codec_ == nullptr) return reopenFailed_ ? ReadResult::Error : ReadResult::End;
  if (afterGap_) {
    if (SoundTick(frame, afterGapFrame_.position)) return ReadResult::Frame;
    afterGap_ = false;
    frame = afterGapFrame_;
    return PictureRead(frame);
  }
  for (;;) {
    int result = avcodec_receive_frame(codec_, decoded_);
    if (result == 0) {
      badRun_ = 0;
      const std::int64_t pts = decoded_->best_effort_timestamp != AV_NOPTS_VALUE
                                   ? decoded_->best_effort_timestamp
                                   : decoded_->pts;
      // A frame without a time stamp (a raw H.264 or HEVC stream has none)
      // follows the one before by a frame's time.
      const double position = pts != AV_NOPTS_VALUE ? (pts - startPts_) * timeBase_ : nextPicture_;
      if (skipUntil_ >= 0 && position + 0.001 < skipUntil_) {
        av_frame_unref(decoded_);
        continue;
      }
      skipUntil_ = -1.0;
      frame.keyFrame = decoded_->key_frame != 0;
      const bool converted = Convert(decoded_, frame);
      av_frame_unref(decoded_);
      if (!converted) {
        Fail(StatusDecodeError, "cannot convert the decoded frame to BGRA");
        return ReadResult::Error;
      }
      frame.position = position < 0 ? 0 : position;
      nextPicture_ = position + FrameSeconds(info_.frameRate);
      // A picture that pauses (a gap in the stream) comes after ticks up to
      // its time, so that the sound plays on by its clock meanwhile.
      if (info_.sound.playing && frame.position > lastPicture_ + kPictureGapSeconds) {
        afterGapFrame_ = frame;
        if (SoundTick(frame, afterGapFrame_.position)) {
          afterGap_ = true;
          return ReadResult::Frame;
        }
      }
      return PictureRead(frame);
    }
    // Sound that goes on past the picture's end plays to its end.
    if (result == AVERROR_EOF)
      return !endedEarly_ && info_.sound.playing && SoundTick(frame, soundEnd_) ? ReadResult::Frame : Finished();
    if (result != AVERROR(EAGAIN)) {
      if (!SkipUndecodable(result)) return ReadResult::Error;
      continue;
    }
    if (draining_) return Finished();

    const PacketResult next = NextPacket();
    if (next == PacketResult::Error) return ReadResult::Error;
    if (next == PacketResult::Full) {
      SoundTick(frame, HUGE_VAL);
      return ReadResult::Frame;
    }
    if (next == PacketResult::End) {
      if (options_.abort != nullptr && options_.abort->load()) return ReadResult::End;
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);  // flush: the decoder gives what it holds
      continue;
    }
    result = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (result < 0 && result != AVERROR(EAGAIN) && !SkipUndecodable(result)) return ReadResult::Error;
  }
}

FfmpegSource::PacketResult FfmpegSource::NextPacket() {
  for (;;) {
    readingSinceMs_ = platform::MonotonicMs();
    const int result = ReadPacket(packet_);
    readingSinceMs_ = 0;
    if (result == kSoundFull) return PacketResult::Full;
    if (result == AVERROR_EOF && checkLanding_ && SeekBackFarther()) continue;  // landed past the last key frame
    if (result == AVERROR_EOF) {
      // Said, not ended on: the sound may still have played whole.
      if (checkLanding_ && passedOver_ > 0 && endNote_.empty())
        endNote_ = "the picture has no key frame to start from: none of it shows";
      InputEnded();
      return PacketResult::End;
    }
    if (result < 0) return ReadFailed(result) ? PacketResult::End : PacketResult::Error;
    stallWarned_ = false;
    if (packet_->stream_index != stream_) {
      av_packet_unref(packet_);
      continue;
    }
    const std::int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    if (ts != AV_NOPTS_VALUE) readEnd_ = (ts + packet_->duration - startPts_) * timeBase_;
    if (checkLanding_ && !Landed(ts)) {
      av_packet_unref(packet_);
      continue;
    }
    return PacketResult::Packet;
  }
}

bool FfmpegSource::ReadFailed(int code) {
  if (options_.abort != nullptr && options_.abort->load()) return true;
  if (stalled_)
    Fail(StatusStreamLost, "the source sent nothing for " + std::to_string(kStallLostMs / 1000) + " s");
  else
    Fail(IsNetwork() ? StatusStreamLost : StatusDecodeError, "reading failed: " + FfmpegLog::ErrorText(code));
  return false;
}

double FfmpegSource::PacketEnd(const AVPacket* packet) const {
  const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (ts == AV_NOPTS_VALUE) return -1.0;
  const double base = av_q2d(format_->streams[packet->stream_index]->time_base);
  return static_cast<double>(ts + packet->duration) * base - static_cast<double>(startPts_) * timeBase_;
}

void FfmpegSource::InputEnded() {
  const bool early = streamEnd_ > 0 && readEnd_ < streamEnd_ - kEarlyEndSeconds;
  if (IsNetwork()) {
    // A network source that ends well before its length lost its server
    // (HLS reads missing segments as the end); a live one has no end.
    endedEarly_ = info_.live || early;
    return;
  }
  // A file cut short (a download that stopped half way) still plays what
  // it has; the host is told that the rest is missing. Only when every
  // stream read ends early: streams of different lengths are no damage.
  if (!early || !endNote_.empty() || !(info_.duration > 0)) return;
  // A length guessed from the bit-rate (a raw stream, an MP3 without a
  // header saying it) is no stated length.
  if (format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return;
  double ended = std::max(readEnd_, 0.0);
  if (!soundAlone_ && audio_.Stream() >= 0) {
    const double sound = std::max(soundEnd_, 0.0);
    if (soundStatedEnd_ > 0 && sound >= soundStatedEnd_ - kEarlyEndSeconds) return;
    ended = std::max(ended, sound);
  }
  char text[128];
  std::snprintf(text, sizeof text, "the file ends at %.1f s of its stated %.1f s", ended, info_.duration);
  endNote_ = text;
}

FrameSource::ReadResult FfmpegSource::ReadSound(VideoFrame& frame) {
  if (format_ == nullptr || packet_ == nullptr) return reopenFailed_ ? ReadResult::Error : ReadResult::End;
  const double at = nextTick_;
  audio_.PictureAt(at);
  // Read on until the sound read reaches the tick, and the device has its
  // lead beyond it (not far: a sound that does not decode never has it).
  while (!draining_ && (readEnd_ < at || (audio_.Hungry(at) && readEnd_ < at + kMaxSoundLeadSeconds))) {
    readingSinceMs_ = platform::MonotonicMs();
    const int result = av_read_frame(format_, packet_);
    readingSinceMs_ = 0;
    if (result == AVERROR_EOF) {
      audio_.Finish();
      draining_ = true;
      InputEnded();
      break;
    }
    if (result < 0) return ReadFailed(result) ? ReadResult::End : ReadResult::Error;
    stallWarned_ = false;
    if (packet_->stream_index == stream_) {
      double end = PacketEnd(packet_);
      // A packet without a time stamp follows the one before.
      if (end < 0 && packet_->duration > 0) end = std::max(readEnd_, 0.0) + packet_->duration * timeBase_;
      if (end >= 0) readEnd_ = end;
      if (audio_.Stream() == stream_) audio_.Decode(packet_);
    }
    av_packet_unref(packet_);
  }
  if (options_.abort != nullptr && options_.abort->load()) return ReadResult::End;
  if (draining_ && at >= readEnd_) return Finished();
  frame.size = FrameSize{0, 0};
  frame.render = nullptr;
  frame.position = at;
  nextTick_ = at + kSoundTickSeconds;
  return ReadResult::Frame;
}

bool FfmpegSource::Landed(std::int64_t ts) {
  const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
  // The start's first frame is its first byte's: there is no reading on to
  // a later key frame.
  if (!key && seekTarget_ <= 0 && SeekBackFarther()) return false;
  if (!key && ++passedOver_ < kMaxPassedOver) return false;
  checkLanding_ = false;
  if (!key || ts == AV_NOPTS_VALUE) return true;
  // Some demuxers (MPEG-TS) land on the key frame after the target; the
  // frames between would be lost. Half a frame past it is still the target.
  const double at = (ts - startPts_) * timeBase_;
  const double halfFrame = FrameSeconds(info_.frameRate) / 2;
  if (joining_) {
    // Joined between key frames: the sound before the first one goes, so
    // that sound and picture start there together.
    joining_ = false;
    if (at > halfFrame) {
      audio_.SkipTo(at);
      lastPicture_ = nextPicture_ = at;  // no gap before it
    }
    return true;
  }
  if (at <= seekTarget_ + halfFrame) return true;
  // Keep what we have when there is no going farther back.
  return !SeekBackFarther();
}

bool FfmpegSource::SeekBackFarther() {
  if (backAtStart_) return false;
  seekBack_ = std::min(seekTarget_, seekBack_ > 0 ? seekBack_ * 2 : 1.0);
  // A demuxer that lands late lands late at 0 too (a transport stream with
  // B-frames, whose packets it searches by their decoding time, lands on
  // the frame after the first): the start is its first byte.
  backAtStart_ = seekBack_ >= seekTarget_;
  const bool moved = backAtStart_ ? SeekToStart() : SeekTo(seekTarget_ - seekBack_);
  if (!moved) return false;
  // The sound is read again from the new place, and dropped before the target.
  audio_.Flush(seekTarget_);
  checkLanding_ = true;
  return true;
}

// After the demuxer has moved: nothing read or decoded before goes on.
void FfmpegSource::Restart() {
  if (codec_ != nullptr) avcodec_flush_buffers(codec_);
  DropReadAhead();
  draining_ = false;
  endedEarly_ = false;
  passedOver_ = 0;
}

bool FfmpegSource::SeekToStart() {
  if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0 && !SeekTo(0.0)) return false;
  Restart();
  return true;
}

bool FfmpegSource::SkipUndecodable(int code) {
  ++undecodable_;
  if (++badRun_ > kMaxBadRun) {
    Fail(StatusDecodeError, "undecodable stream: " + FfmpegLog::ErrorText(code));
    return false;
  }
  Warn("skipped undecodable data (" + std::to_string(undecodable_) + " so far): " + FfmpegLog::ErrorText(code));
  return true;
}

FrameSource::ReadResult FfmpegSource::PictureRead(const VideoFrame& frame) {
  lastPicture_ = frame.position;
  // One that comes after ticks past it (held by the decoder while the sound
  // played on) is late; the ticks go on from theirs.
  if (frame.position >= pictureTick_) pictureTick_ = -1.0;
  // A live stream's first frame waits until a cushion beyond it is read:
  // its sound, which starts with it, then plays that far behind the
  // stream's edge, where reading ahead would wait for what the stream has
  // not sent yet (its sound comes in bursts) and make the picture late.
  ReadSoundAhead(frame.position, liveStart_ ? kLiveCushionSeconds : 0.0);
  liveStart_ = false;
  return ReadResult::Frame;
}

bool FfmpegSource::SoundTick(VideoFrame& frame, double until) {
  if (pictureTick_ < 0) pictureTick_ = lastPicture_ + FrameSeconds(info_.frameRate);
  if (pictureTick_ >= until) return false;
  // The sound read on beyond the tick, as beyond a frame (the picture's
  // packets it passes are kept).
  ReadSoundAhead(pictureTick_);
  frame.size = FrameSize{0, 0};
  frame.render = nullptr;
  frame.keyFrame = false;
  frame.position = pictureTick_;
  pictureTick_ += kSoundTickSeconds;
  return true;
}

FrameSource::ReadResult FfmpegSource::Finished() {
  if (!endedEarly_) return ReadResult::End;
  Fail(StatusStreamLost, info_.live ? "the live stream ended"
                                    : "the stream broke off at " + std::to_string(std::lround(readEnd_)) +
                                          " s of " + std::to_string(std::lround(streamEnd_)) + " s");
  return ReadResult::Error;
}

bool FfmpegSource::SeekTo(double seconds) {
  if (seconds <= 0 && SeekToSoundStart()) {
    Restart();
    return true;
  }
  const std::int64_t target =
      ClampToInt<std::int64_t>(static_cast<double>(startPts_) + std::round(seconds / timeBase_));
  if (avformat_seek_file(format_, stream_, INT64_MIN, target, target, 0) < 0 &&
      av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  Restart();
  return true;
}

// The sound's first packets may lie before where a seek to the picture's
// start lands: an AAC encoder's priming frame in an MP4, before the
// sound's own start, which the decoder needs for the frames after it and
// drops (without it, the start decodes damaged); or sound that starts
// before the picture, which Matroska drops up to the picture's key frame
// and which FLV stores before it. Seeking back to the first packet of the
// sound's index keeps them (where that lands past the picture's first
// frame, the landing's check goes to the first byte). Not where the sound
// starts later than the picture, whose first frames that would pass over.
bool FfmpegSource::SeekToSoundStart() {
  const int sound = audio_.Stream();
  if (sound < 0) return false;
  AVStream* stream = format_->streams[sound];
  const AVIndexEntry* first =
      avformat_index_get_entries_count(stream) > 0 ? avformat_index_get_entry(stream, 0) : nullptr;
  if (first == nullptr) return false;
  const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  bool ahead = first->timestamp < start;
  if (sound != stream_) {
    const double soundStart = start * av_q2d(stream->time_base), pictureStart = startPts_ * timeBase_;
    if (soundStart > pictureStart) return false;
    ahead = ahead || soundStart < pictureStart;
  }
  return ahead && av_seek_frame(format_, sound, first->timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
}

// Decoding goes forward from the key frame at or before the target; the
// frames before the target are decoded and not shown.
bool FfmpegSource::Seek(double seconds) { return MoveTo(seconds, false); }

bool FfmpegSource::Rewind() { return MoveTo(0.0, true); }

bool FfmpegSource::MoveTo(double seconds, bool again) {
  if (format_ == nullptr || !info_.seekable || !(timeBase_ > 0)) return false;
  // Past the end is the end: the frames before it are skipped, so the next
  // Read ends the clip.
  if (seconds > info_.duration) seconds = info_.duration;
  if (seconds < 0) seconds = 0;
  // Sound alone is read from a little before the target, which its
  // decoder's first frames need (an MP3's bit reservoir, the overlap of
  // others' frames): decoded from the target, they come out silent.
  const double from = soundAlone_ && seconds > 0 ? std::max(0.0, seconds - kSoundPrerollSeconds) : seconds;
  if (!SeekTo(from)) return false;
  audio_.Flush(seconds, again);
  if (soundAlone_) {
    // The sound drops what lies before the target.
    nextTick_ = seconds;
    readEnd_ = -1.0;
    return true;
  }
  seekTarget_ = seconds;
  seekBack_ = 0.0;
  backAtStart_ = false;
  joining_ = false;
  lastPicture_ = seconds;
  nextPicture_ = seconds;
  pictureTick_ = -1.0;
  afterGap_ = false;
  checkLanding_ = true;
  skipUntil_ = seconds;
  return true;
}

// Main thread. Late, the decoder leaves out the frames that no other frame
// needs (most B-frames): the player would drop them anyway.
void FfmpegSource::SetLate(double seconds) {
  if (codec_ == nullptr) return;
  const bool skip = seconds >= kSkipFramesLate;
  if (skip == skippingFrames_) return;
  skippingFrames_ = skip;
  codec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

bool FfmpegSource::SelectVariant(std::size_t index, double position) {
  if (index >= variants_.size()) return false;
  const std::size_t previous = variant_;
  variant_ = index;
  Close(true);
  if (!OpenMedia(variants_[variant_].uri)) {
    // Go back to the variant that played; the caller reports the failure.
    const SourceError failed = Error();
    variant_ = previous;
    Close(true);
    if (!OpenMedia(variants_[variant_].uri)) {
      // Nothing left to play: Read ends the session with this.
      reopenFailed_ = true;
      return Fail(Error().status, failed.message + "; the variant that played cannot be opened again: " +
                                      Error().message);
    }
    if (info_.seekable) Seek(position);
    return Fail(failed.status, failed.message);
  }
  if (info_.seekable && position > 0) Seek(position);
  return true;
}
