#include "playerapp/AudioPlayback.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

// The player has its own main; SDL must not replace it.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/Thread.h"
#include "playerapp/SoundSystemLog.h"

namespace {

// Writes of at least 8 KiB: a driver that writes through a stdio stream
// (SDL's disk driver, 4 KiB blocks) then shows every write at once. Not
// past a tenth of a second of sound, though (at 8 kHz, 8 KiB is half a
// second): the queue reads ahead 0.3 s, and the device starts with a
// whole buffer.
constexpr std::size_t kMinBufferBytes = 8192;
constexpr double kMaxBufferSeconds = 0.1;
// Queued beyond the picture's position before the source stops reading
// ahead for sound; and never more than this much in all, whatever the
// picture does (a sound stream far ahead of its picture).
constexpr double kLeadSeconds = 0.3;
constexpr double kMaxQueuedSeconds = 4.0;
constexpr double kRampSeconds = 0.02;
// A chunk this far from where the one before it ended is a jump, not the
// small play of time stamps.
constexpr double kJumpSeconds = 0.05;
// The media's start kept to run a loop's seam on: longer than the next
// round needs to be read and decoded on a loaded machine, and than what a
// decoder that starts after a seek gets wrong at first (up to 80 ms for
// Opus).
constexpr double kOpeningSeconds = 0.25;
constexpr char kKeepsItsClock[] = ": the picture keeps its own clock";
constexpr char kStampsPace[] = ": its time stamps pace the playback";

std::string SdlError() {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? text : "unknown error";
}

// SDL's drivers that hand a buffer on at once, with no device queue behind
// it; with the others a buffer is heard after the one the device plays.
bool WritesAtOnce(const char* driver) {
  return driver != nullptr && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
}

// A decoder of a stream, opened as at its start; null when it fails.
AVCodecContext* NewDecoder(const AVCodec* decoder, const AVCodecParameters* parameters, AVRational timeBase) {
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  if (codec == nullptr) return nullptr;
  // The decoder moves a frame's time past the samples it trims (an MP3's or
  // an Opus stream's start, say) only when it knows the packets' time base;
  // without it, it warns.
  codec->pkt_timebase = timeBase;
  if (avcodec_parameters_to_context(codec, parameters) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
    avcodec_free_context(&codec);
  return codec;
}

}  // namespace

AudioPlayback::~AudioPlayback() { Close(); }

void AudioPlayback::Open(AVFormatContext* format, int video, double origin, bool wanted, SoundInfo* info) {
  Close();
  *info = SoundInfo();
  origin_ = origin;
  const char* clock = video >= 0 ? kKeepsItsClock : kStampsPace;
  if (!OpenDecoder(format, video, info, clock)) return;
  if (!wanted) {
    Close();
    return;
  }
  if (!OpenDevice(info)) {
    Close();
    info->why = "no audio device (" + info->why + ")" + clock;
    return;
  }
  format->streams[stream_]->discard = AVDISCARD_DEFAULT;
  keepingOpening_ = true;
  info->playing = true;
  info->why.clear();
}

bool AudioPlayback::OpenDecoder(AVFormatContext* format, int video, SoundInfo* info, const char* clock) {
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, video, &decoder, 0);
  if (stream < 0 && stream != AVERROR_DECODER_NOT_FOUND) {
    info->why = std::string("no sound stream") + clock;
    return false;
  }
  const AVCodecParameters* parameters = format->streams[stream]->codecpar;
  info->present = true;
  info->codec = avcodec_get_name(parameters->codec_id);
  info->channels = parameters->ch_layout.nb_channels;
  info->rate = parameters->sample_rate;
  if (decoder == nullptr) {
    info->why = "no decoder for the sound (" + info->codec + ")" + clock;
    return false;
  }
  parameters_ = avcodec_parameters_alloc();
  frame_ = av_frame_alloc();
  if (parameters_ != nullptr && avcodec_parameters_copy(parameters_, parameters) >= 0)
    codec_ = NewDecoder(decoder, parameters_, format->streams[stream]->time_base);
  if (codec_ == nullptr || frame_ == nullptr || codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0) {
    info->why = "cannot open the sound decoder (" + info->codec + ")" + clock;
    Close();
    return false;
  }
  info->decodable = true;
  stream_ = stream;
  timeBase_ = av_q2d(format->streams[stream]->time_base);
  // A length that the file states for the stream (an MP4's edit list) ends
  // its sound: its last frame decodes whole, with the encoder's padding
  // after the end, which would otherwise be heard as a gap before a loop's
  // next round. A length guessed from the bit-rate or the time stamps ends
  // nothing.
  const AVStream* sound = format->streams[stream];
  statedEnd_ = -1.0;
  if (format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && sound->duration != AV_NOPTS_VALUE &&
      sound->duration > 0)
    statedEnd_ = (sound->start_time != AV_NOPTS_VALUE ? sound->start_time : 0) * timeBase_ +
                 sound->duration * timeBase_ - origin_;
  return true;
}

bool AudioPlayback::OpenDevice(SoundInfo* info) {
  QuietSoundSystemLog();
  // The player has no use for SDL's signal handlers: Stop comes by pipe.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Problems reach the host as events; SDL's log would land on the host's
  // standard error.
  SDL_LogSetAllPriority(SDL_NUM_LOG_PRIORITIES);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    info->why = SdlError();
    return false;
  }
  sdlStarted_ = true;
  // More than two channels are mixed down to stereo.
  const int channels = std::min(codec_->ch_layout.nb_channels, 2);
  std::uint16_t frames = 512;
  while (static_cast<std::size_t>(frames) * channels * 2 < kMinBufferBytes &&
         frames * 2 <= codec_->sample_rate * kMaxBufferSeconds)
    frames = static_cast<std::uint16_t>(frames * 2);
  SDL_AudioSpec want{};
  want.freq = codec_->sample_rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = frames;
  want.callback = &AudioPlayback::OnDevice;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to what the hardware takes, and the
  // samples we queue are what is played.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    info->why = SdlError();
    return false;
  }
  rate_ = have.freq;
  channels_ = have.channels;
  const char* driver = SDL_GetCurrentAudioDriver();
  info->driver = driver != nullptr ? driver : "";
  info->outputRate = rate_;
  info->outputChannels = channels_;
  info->bufferFrames = have.samples;
  deviceFrames_ = have.samples;
  {
    std::lock_guard<std::mutex> guard(lock_);
    clock_.Configure(rate_, WritesAtOnce(driver) ? 0.0 : static_cast<double>(have.samples) / rate_);
    ramp_.Configure(static_cast<std::uint32_t>(RampFrames()));
    ramp_.Settle();  // the volume set before, kept across a reopen
  }
  return true;
}

void AudioPlayback::Close(bool atOnce) {
  // What is still queued is dropped: from here the device gets silence.
  // Paused, it closes at once. Running, SDL plays its last buffers as it
  // closes (after Drain at the end of the media, the tail): at the player's
  // end nobody waits for that, and players that all left at once would slow
  // a host that releases many sessions together (bench/README.md, "A
  // stopped player's end").
  if (atOnce && device_ != 0 && deviceRunning_) SDL_PauseAudioDevice(device_, 1);
  ClearQueue();
  // Not under lock_: closing waits for the audio thread, which may be
  // waiting for lock_.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  deviceRunning_ = false;
  started_ = false;
  if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdlStarted_ = false;
  swr_free(&swr_);
  swrFormat_ = -1;
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  avcodec_parameters_free(&parameters_);
  stream_ = -1;
  skipUntil_ = -1.0;
  pictureAt_ = 0.0;
  finished_ = false;
  opening_.clear();
  keepingOpening_ = false;
  openingQueued_ = 0;
  ClearQueue();
}

std::size_t AudioPlayback::RampFrames() const { return static_cast<std::size_t>(rate_ * kRampSeconds); }

void AudioPlayback::ClearQueue(bool fade) {
  std::lock_guard<std::mutex> guard(lock_);
  // A ramp's worth of what was to be heard next stays, to fade out on;
  // what follows rises from silence.
  Chunk tail;
  const std::size_t ramp = RampFrames();
  for (const Chunk& chunk : queue_) {
    if (!fade || tail.frames >= ramp) break;
    const std::size_t n = std::min(ramp - tail.frames, chunk.frames - chunk.taken);
    if (tail.frames == 0) tail.position = chunk.position + static_cast<double>(chunk.taken) / rate_;
    tail.samples.insert(tail.samples.end(), chunk.samples.begin() + static_cast<std::ptrdiff_t>(chunk.taken * channels_),
                        chunk.samples.begin() + static_cast<std::ptrdiff_t>((chunk.taken + n) * channels_));
    tail.frames += n;
  }
  queue_.clear();
  queuedFrames_ = tail.frames;
  if (tail.frames > 0) {
    tail.fadeOut = true;
    queue_.push_back(std::move(tail));
  } else if (fade) {
    ramp_.FadeOut(nullptr, 0, channels_);
  }
  queuedEnd_ = -1.0;
  clock_.Reset();
  roundsHeard_ = 0;
  roundsRejoined_ = 0;
}

void AudioPlayback::Decode(const AVPacket* packet) {
  if (device_ == 0) return;
  // A packet the decoder refuses costs a moment of sound, not the session.
  if (avcodec_send_packet(codec_, packet) < 0) return;
  ReceiveFrames();
}

void AudioPlayback::Finish() {
  if (device_ == 0 || finished_) return;
  finished_ = true;
  avcodec_send_packet(codec_, nullptr);
  ReceiveFrames();
  if (loopsOn_) QueueOpening();
}

void AudioPlayback::ReceiveFrames() {
  while (avcodec_receive_frame(codec_, frame_) == 0) {
    Queue(frame_);
    av_frame_unref(frame_);
  }
  UpdateDevice();
}

bool AudioPlayback::ConverterFor(const AVFrame* frame) {
  if (swr_ != nullptr && frame->format == swrFormat_ && frame->sample_rate == swrRate_ &&
      frame->ch_layout.nb_channels == swrChannels_)
    return true;
  swr_free(&swr_);
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, frame->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
    return false;
  AVChannelLayout out{};
  av_channel_layout_default(&out, channels_);
  const int made = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, rate_, &in,
                                       static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (made < 0 || swr_init(swr_) < 0) {
    swr_free(&swr_);
    return false;
  }
  swrFormat_ = frame->format;
  swrRate_ = frame->sample_rate;
  swrChannels_ = frame->ch_layout.nb_channels;
  return true;
}

void AudioPlayback::Queue(AVFrame* frame) {
  if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || !ConverterFor(frame)) return;
  const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  double position = pts != AV_NOPTS_VALUE ? pts * timeBase_ - origin_ : nextPosition_;
  // Samples the converter still holds from earlier frames come out first.
  position -= static_cast<double>(swr_get_delay(swr_, rate_)) / rate_;
  const int room = swr_get_out_samples(swr_, frame->nb_samples);
  if (room <= 0) return;
  Chunk chunk;
  chunk.samples.resize(static_cast<std::size_t>(room) * channels_);
  auto* out = reinterpret_cast<std::uint8_t*>(chunk.samples.data());
  const int got = swr_convert(swr_, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
  if (got <= 0) return;
  chunk.frames = static_cast<std::size_t>(got);
  if (statedEnd_ > 0 && position + static_cast<double>(got) / rate_ > statedEnd_) {
    const double keep = std::max(0.0, std::round((statedEnd_ - position) * rate_));
    chunk.frames = std::min(chunk.frames, static_cast<std::size_t>(keep));
    if (chunk.frames == 0) return;
    chunk.samples.resize(chunk.frames * channels_);
  }
  chunk.position = position;
  nextPosition_ = position + static_cast<double>(chunk.frames) / rate_;
  if (skipUntil_ >= 0) {
    // Before the seek's target: decoded for the decoder's sake, not played.
    if (nextPosition_ <= skipUntil_) return;
    DropFront(chunk, static_cast<std::size_t>(std::max(0.0, (skipUntil_ - position) * rate_)));
    skipUntil_ = -1.0;
  }
  if (spliceNext_) {
    // Where this round's first chunk lies against the opening's first.
    spliceNext_ = false;
    const double offset = std::round((openingStart_ - chunk.position) * rate_);
    spliceDrop_ = static_cast<std::size_t>(std::max(0.0, static_cast<double>(openingFrames_) + offset));
  }
  if (spliceDrop_ > 0) {
    spliceDrop_ -= DropFront(chunk, spliceDrop_);
    if (chunk.frames == 0) return;
  }
  // Kept only while a loop is to follow: a loop asked for once the start
  // has played joins with the gap of a device buffer at most.
  if (keepingOpening_ && loopsOn_) KeepOpening(chunk);
  std::lock_guard<std::mutex> guard(lock_);
  queuedEnd_ = nextPosition_;
  const double ahead = chunk.position - pictureAt_;
  if (queue_.empty() && ahead > static_cast<double>(deviceFrames_) / rate_ && ahead < kMaxQueuedSeconds) {
    Chunk silence;
    silence.position = pictureAt_;
    silence.frames = static_cast<std::size_t>(std::lround(ahead * rate_));
    silence.samples.assign(silence.frames * channels_, 0);
    queuedFrames_ += silence.frames;
    queue_.push_back(std::move(silence));
  }
  queuedFrames_ += chunk.frames;
  queue_.push_back(std::move(chunk));
  // Bounded whatever the picture does: the oldest sound goes first.
  while (queuedFrames_ > kMaxQueuedSeconds * rate_ && queue_.size() > 1) {
    queuedFrames_ -= queue_.front().frames - queue_.front().taken;
    queue_.pop_front();
  }
}

std::size_t AudioPlayback::DropFront(Chunk& chunk, std::size_t frames) const {
  const std::size_t drop = std::min(frames, chunk.frames);
  chunk.position += static_cast<double>(drop) / rate_;
  chunk.frames -= drop;
  chunk.samples.erase(chunk.samples.begin(), chunk.samples.begin() + static_cast<std::ptrdiff_t>(drop * channels_));
  return drop;
}

void AudioPlayback::Flush(double position, bool keepQueued) {
  if (codec_ == nullptr) return;
  const bool fromStart = position <= 0;
  const bool rejoin = keepQueued && openingQueued_ > 0 && fromStart;
  // From the start (a loop's rewind, a seek to 0) the sound decodes as at
  // the open, with the same time stamps: a flushed decoder no longer trims
  // what a fresh one trims at its start (an Opus stream's pre-skip, 6.5 ms
  // of near silence that would put the sound late on the picture), and
  // where stamps are milliseconds (Matroska) the difference cannot be read
  // from them to join a loop's opening to the sample.
  AVCodecContext* fresh = fromStart ? NewDecoder(codec_->codec, parameters_, codec_->pkt_timebase) : nullptr;
  if (fresh != nullptr) {
    avcodec_free_context(&codec_);
    codec_ = fresh;
  } else {
    avcodec_flush_buffers(codec_);
  }
  if (swr_ != nullptr) swr_init(swr_);  // drops what it holds
  finished_ = false;
  // From the start nothing is dropped, as at the open: sound that starts
  // before the picture plays before its first frame.
  skipUntil_ = fromStart ? -1.0 : position;
  nextPosition_ = position;
  pictureAt_ = position;
  // Loops asked for after the open: the start is kept from this round on,
  // so that the joins after the next are whole.
  keepingOpening_ = fromStart && opening_.empty() && loopsOn_;
  spliceNext_ = false;
  spliceDrop_ = 0;
  if (keepQueued) {
    // Queued at the end, the opening plays first: the next round's own
    // sound takes over where it ends.
    if (rejoin) {
      skipUntil_ = -1.0;
      nextPosition_ = OpeningEnd();
      spliceNext_ = true;
    }
    openingQueued_ = 0;
    std::lock_guard<std::mutex> guard(lock_);
    queuedEnd_ = -1.0;  // nothing queued yet of what comes next
    if (rejoin) ++roundsRejoined_;
  } else {
    openingQueued_ = 0;
    ClearQueue(deviceRunning_);
  }
  UpdateDevice();
}

void AudioPlayback::KeepOpening(const Chunk& chunk) {
  // Only a start at the media's start: after a seek there is none.
  if (opening_.empty() && std::abs(chunk.position) > kJumpSeconds) {
    keepingOpening_ = false;
    return;
  }
  if (opening_.empty()) {
    openingStart_ = chunk.position;
    openingFrames_ = 0;
  }
  opening_.push_back(chunk);
  opening_.back().roundStart = opening_.size() == 1;
  openingFrames_ += chunk.frames;
  if (OpeningEnd() >= kOpeningSeconds) keepingOpening_ = false;
}

void AudioPlayback::QueueOpening() {
  // Whole, or the media is shorter than it; one copy at a time.
  if (keepingOpening_ || opening_.empty() || openingQueued_ > 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (const Chunk& chunk : opening_) {
    queuedFrames_ += chunk.frames;
    queue_.push_back(chunk);
  }
  openingQueued_ = opening_.size();
}

void AudioPlayback::UnqueueOpening() {
  std::lock_guard<std::mutex> guard(lock_);
  for (; openingQueued_ > 0 && !queue_.empty(); --openingQueued_) {
    Chunk& chunk = queue_.back();
    queuedFrames_ -= chunk.frames - chunk.taken;
    if (chunk.taken > 0) {
      chunk.frames = chunk.taken;  // heard already, in part
      break;
    }
    queue_.pop_back();
  }
  openingQueued_ = 0;
  // What the device took of it stays heard: the clock stays off to the end.
}

void AudioPlayback::SetLoopsOn(bool loops) {
  loopsOn_ = loops;
  if (!loops && openingQueued_ > 0) UnqueueOpening();
  if (loops && finished_) QueueOpening();
}

void AudioPlayback::SkipTo(double position) {
  if (codec_ == nullptr) return;
  // What is still to be decoded before it goes too (Queue trims it).
  skipUntil_ = position;
  pictureAt_ = position;
  std::lock_guard<std::mutex> guard(lock_);
  while (!queue_.empty()) {
    Chunk& chunk = queue_.front();
    const std::size_t left = chunk.frames - chunk.taken;
    const double start = chunk.position + static_cast<double>(chunk.taken) / rate_;
    if (start + static_cast<double>(left) / rate_ <= position) {
      queuedFrames_ -= left;
      queue_.pop_front();
      continue;
    }
    const std::size_t skip = std::min(left, static_cast<std::size_t>(std::max(0.0, (position - start) * rate_)));
    chunk.taken += skip;
    queuedFrames_ -= skip;
    break;
  }
  if (!queue_.empty()) skipUntil_ = -1.0;  // what follows the queue lies beyond it
  clock_.Reset();
}

bool AudioPlayback::Hungry(double position) {
  if (device_ == 0 || finished_) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return queuedEnd_ < position + kLeadSeconds && queuedFrames_ < kMaxQueuedSeconds * rate_;
}

bool AudioPlayback::Full() {
  if (device_ == 0) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return queuedFrames_ >= (kMaxQueuedSeconds - kLeadSeconds) * rate_;
}

void AudioPlayback::UpdateDevice() {
  if (device_ == 0) return;
  // Started only with a whole buffer to give, or all there is, so that its
  // first buffer is sound: with less (one decoded frame, on a slow start)
  // that buffer would end in silence, heard as a click.
  bool bufferReady = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    bufferReady = queuedFrames_ > 0 && (queuedFrames_ >= deviceFrames_ || finished_);
    if (paused_) clock_.Reset();
  }
  const bool run = !paused_ && (deviceRunning_ || bufferReady);
  if (run == deviceRunning_) return;
  if (run) {
    std::lock_guard<std::mutex> guard(lock_);
    fade_ = Fade::None;
  } else {
    FadeOut();
  }
  SDL_PauseAudioDevice(device_, run ? 0 : 1);
  deviceRunning_ = run;
  started_ = started_ || run;
}

void AudioPlayback::FadeOut() {
  std::unique_lock<std::mutex> guard(lock_);
  fade_ = Fade::Asked;
  const auto bound = std::chrono::microseconds(static_cast<std::int64_t>(2e6 * deviceFrames_ / rate_) + 20000);
  played_.wait_for(guard, bound, [this] { return fade_ == Fade::Done; });
}

bool AudioPlayback::Position(std::uint64_t nowUs, double* seconds) {
  if (device_ == 0 || paused_) return false;
  std::lock_guard<std::mutex> guard(lock_);
  // The start of the next round heard before the player has gone there,
  // or the end of this one after it has: no clock for the other round.
  if (roundsHeard_ != roundsRejoined_) return false;
  return clock_.PositionAt(nowUs, seconds);
}

void AudioPlayback::SetPaused(bool paused) {
  paused_ = paused;
  UpdateDevice();
}

void AudioPlayback::SetVolume(double volume) {
  std::lock_guard<std::mutex> guard(lock_);
  ramp_.SetTarget(volume);
  // Nothing heard yet, so nothing clicks: the first sample is at the volume.
  if (!started_) ramp_.Settle();
}

void AudioPlayback::Drain(std::uint32_t maxMs) {
  if (device_ == 0 || !deviceRunning_) return;
  std::unique_lock<std::mutex> guard(lock_);
  played_.wait_for(guard, std::chrono::milliseconds(maxMs), [this] { return queuedFrames_ == 0; });
}

void AudioPlayback::OnDevice(void* self, std::uint8_t* stream, int bytes) {
  static_cast<AudioPlayback*>(self)->Fill(stream, bytes);
}

void AudioPlayback::Fill(std::uint8_t* stream, int bytes) {
  const auto all = static_cast<std::size_t>(bytes) / (static_cast<std::size_t>(channels_) * 2);
  auto* to = reinterpret_cast<std::int16_t*>(stream);
  std::lock_guard<std::mutex> guard(lock_);
  // Fading out, only a ramp's worth is taken; faded, nothing until the
  // device runs again.
  const std::size_t frames = fade_ == Fade::Done    ? 0
                             : fade_ == Fade::Asked ? std::min(all, RampFrames())
                                                    : all;
  std::size_t copied = 0;
  double first = 0.0;
  // A seek's fade out: what was to be heard next, at the buffer's start.
  std::size_t faded = 0;
  while (copied < frames && !queue_.empty()) {
    Chunk& chunk = queue_.front();
    const double at = chunk.position + static_cast<double>(chunk.taken) / rate_;
    // Where the sound jumps (a loop's start after its end), the clock
    // follows what comes after the jump.
    if (copied == 0 || std::abs(at - (first + static_cast<double>(copied) / rate_)) > kJumpSeconds)
      first = at - static_cast<double>(copied) / rate_;
    if (chunk.roundStart && chunk.taken == 0) ++roundsHeard_;
    const std::size_t n = std::min(frames - copied, chunk.frames - chunk.taken);
    std::memcpy(to + copied * channels_, chunk.samples.data() + chunk.taken * channels_,
                n * channels_ * sizeof(std::int16_t));
    chunk.taken += n;
    copied += n;
    if (chunk.fadeOut) faded = copied;
    if (chunk.taken == chunk.frames) queue_.pop_front();
  }
  queuedFrames_ -= copied;
  if (faded > 0) ramp_.FadeOut(to, faded, channels_);
  if (fade_ == Fade::Asked)
    ramp_.FadeOut(to + faded * channels_, copied - faded, channels_);
  else
    ramp_.Apply(to + faded * channels_, copied - faded, channels_);
  std::memset(to + copied * channels_, 0, (all - copied) * channels_ * sizeof(std::int16_t));
  clock_.Took(first, static_cast<std::uint32_t>(copied), platform::MonotonicUs());
  if (fade_ == Fade::Asked) {
    fade_ = Fade::Done;
    played_.notify_all();
  }
  if (queuedFrames_ == 0) played_.notify_all();
}
