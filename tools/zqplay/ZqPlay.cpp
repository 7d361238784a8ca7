// zqplay: plays sources through the OstraZQPlayer library and shows what
// happens. Everything the library reports arrives on its worker thread in
// HostCallback and is handled here, on the main thread: printing, snapshot
// writing, keys and the commands of --at.
#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ConsoleOutput.h"
#include "FrameWindow.h"
#include "HostCallback.h"
#include "KeyAction.h"
#include "OstraZQPlayer.h"
#include "ProgressState.h"
#include "SnapshotWriter.h"
#include "ZqPlayOptions.h"
#include "platform/ModulePath.h"
#include "platform/ProgramArguments.h"
#include "platform/Terminal.h"
#include "platform/Text.h"
#include "platform/ThreadExit.h"
#include "playerapp/PlayerStatus.h"

#ifndef ZQPLAY_VERSION
#define ZQPLAY_VERSION "unknown"
#endif
#ifndef ZQPLAY_EXECUTABLE_SUFFIX
#define ZQPLAY_EXECUTABLE_SUFFIX ""
#endif

namespace {

constexpr std::uint32_t kPollMs = 20;
constexpr std::uint64_t kTitleEveryMs = 200;
// The status line: redrawn on a terminal often enough for its
// milliseconds to run; a line a second where it is a line of its own.
constexpr std::uint64_t kStatusInPlaceEveryMs = 100;
constexpr std::uint64_t kStatusLineEveryMs = 1000;
constexpr std::uint64_t kReleaseWaitMs = 10000;
// For the thread that called the callback's Release to have ended.
constexpr std::uint32_t kThreadExitWaitMs = 5000;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int signal) {
  g_interrupted = 1;
  // A second Ctrl-C ends the program at once.
  std::signal(signal, SIG_DFL);
}

std::uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const char* KindName(OpenKind kind) {
  switch (kind) {
    case OpenKind::VideoUrl: return "url";
    case OpenKind::File: return "file";
    case OpenKind::Stream: return "stream";
    case OpenKind::Document: return "play";
  }
  return "url";
}

// The player executable the library starts for an open of this kind.
std::string PlayerExecutable(OpenKind kind) {
  const bool app = kind == OpenKind::File || kind == OpenKind::Stream;
  return std::string(app ? "OstraZQPlayerApp" : "ZQVideoPlayer") + ZQPLAY_EXECUTABLE_SUFFIX;
}

// The directory the library takes its player executables from: its own.
std::string LibraryDirectory() {
  const std::string file = platform::Utf16ToUtf8(platform::ModuleFileContaining(
      reinterpret_cast<const void*>(&CreateOstraZQPlayer)));
  const std::size_t slash = file.find_last_of("\\/");
  return slash == std::string::npos ? file : file.substr(0, slash);
}

// The local file a source reads, if it reads one.
bool LocalFileOf(const Source& source, std::string* path) {
  switch (source.kind) {
    case OpenKind::VideoUrl:
    case OpenKind::Stream:
      return IsLocalPath(source.url, path);
    case OpenKind::File: {
      // The reference player reads "path", else "url", from the info.
      cJSON* info = cJSON_Parse(source.info.c_str());
      const cJSON* member = cJSON_GetObjectItemCaseSensitive(info, "path");
      if (!cJSON_IsString(member)) member = cJSON_GetObjectItemCaseSensitive(info, "url");
      const bool local = cJSON_IsString(member) && member->valuestring != nullptr &&
                         IsLocalPath(member->valuestring, path);
      cJSON_Delete(info);
      return local;
    }
    case OpenKind::Document: {
      cJSON* document = cJSON_Parse(source.url.c_str());
      const cJSON* url = cJSON_GetObjectItemCaseSensitive(document, "videourl");
      const bool local = cJSON_IsString(url) && url->valuestring != nullptr &&
                         IsLocalPath(url->valuestring, path);
      cJSON_Delete(document);
      return local;
    }
  }
  return false;
}

// Event lines stay one line each: a line break inside a text is written as
// the two characters \n (\r likewise).
std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

struct SourceResult {
  int exitCode = ExitOk;
  std::int64_t frames = 0;
  std::string reason;
};

// Plays one source, on the main thread: each pass of Play takes what the
// library reported, fires the commands that are due and checks the stop
// conditions; then it releases the player and waits for the callback's
// Release.
class SourcePlayer {
 public:
  SourcePlayer(const ZqPlayOptions& options, ConsoleOutput& out, platform::RawTerminal* keys,
               FrameWindow* window, std::vector<std::string>* snapshots)
      : options_(options),
        out_(out),
        keys_(keys),
        window_(window),
        snapshots_(snapshots),
        volume_(options.unmutedVolume, options.mute),
        // Off a terminal every text event is an event line, as scripts
        // read them; on one, only when asked.
        rawEvents_(out.Mode() != ConsoleOutput::StatusMode::InPlace || options.events) {
    progress_.SetVolume(volume_.Level(), volume_.Muted());
  }

  SourceResult Play(std::size_t index, const Source& source);

 private:
  // Creates the callback and the player and opens the source; false when
  // the library gives no player.
  bool Start(std::size_t index, const Source& source);
  void Open(const Source& source);
  // Reads a key, if keys are read, and takes what the library reported.
  void TakeEvents(std::vector<HostEvent>* events);
  void OnEvent(std::size_t index, const HostEvent& event, std::uint64_t now);
  void OnStatus(std::int32_t code);
  void FireDueCommands(std::int64_t frames, double elapsed);
  void CheckStopConditions(std::int64_t frames, double elapsed);
  // Ends the loop of Play on our side: the player is stopped before its release.
  void StopHere(const char* reason);
  // Releases the player and waits, bounded, for the callback's Release.
  void Release(std::size_t index);
  // Sends one command; false when it asks to stop the source.
  bool Send(const std::string& name, const std::string& value, bool hasValue);
  // Handles one key; false when it asks to stop the source.
  bool OnKey(const platform::TerminalKey& key);
  void WriteSnapshot(std::size_t index, const HostEvent& frame);
  void Seek(double seconds);
  void SendVolume();
  void ShowStatus(std::uint64_t now);

  const ZqPlayOptions& options_;
  ConsoleOutput& out_;
  platform::RawTerminal* keys_;
  FrameWindow* window_;  // null without --window
  std::vector<std::string>* snapshots_;
  VESTRAL_ZQ::OstraZQPlayer* player_ = nullptr;
  // The library's from Start until its Release; freed only after that (and
  // leaked if the Release never comes).
  HostCallback* callback_ = nullptr;
  OpenKind kind_ = OpenKind::VideoUrl;
  ProgressState progress_;
  std::uint64_t openMs_ = 0;
  std::uint64_t lastStatusMs_ = 0;
  std::uint64_t lastTitleMs_ = 0;
  std::vector<bool> fired_;  // per command of --at
  bool heardAnything_ = false;
  bool running_ = true;
  bool weStop_ = false;
  SourceResult result_;
  int snapshotFailure_ = ExitOk;
  VolumeControl volume_;
  const bool rawEvents_;  // "text" lines; else warnings and errors as short lines
  // Set by the s key, taken by the worker thread with the next frame.
  const std::shared_ptr<std::atomic<bool>> snapshotAsked_ = std::make_shared<std::atomic<bool>>(false);
};

// Runs on the library's worker thread; holds copies of the settings, so it
// stays valid even if a late callback outlives this source's player.
struct SnapshotChoice {
  bool enabled = false;
  std::int64_t maxFrames = -1;
  std::int64_t every = 0;
  std::vector<std::int64_t> frames;
  std::shared_ptr<std::atomic<bool>> asked;  // by the s key: the next frame, once

  bool operator()(std::int64_t frame) const {
    if (asked && asked->exchange(false)) return true;
    if (!enabled) return false;
    if (maxFrames > 0 && frame > maxFrames) return false;
    if (every > 0 && frame % every == 0) return true;
    for (std::int64_t wanted : frames)
      if (wanted == frame) return true;
    return false;
  }
};

void SourcePlayer::Open(const Source& source) {
  if (!options_.initStatus.empty()) player_->SendCommand("SetInitStatus", options_.initStatus.c_str());
  switch (source.kind) {
    case OpenKind::VideoUrl:
      player_->PlayVideoUrl(source.url.c_str());
      break;
    case OpenKind::File:
      player_->PlayFile(source.number, source.hasInfo ? source.info.c_str() : nullptr);
      break;
    case OpenKind::Stream:
      player_->PlayStream(source.url.c_str(), source.src.c_str(), source.wze.c_str(),
                          source.uid.c_str(), source.sid.c_str(), source.vbr.c_str(),
                          source.statExtra.c_str(), source.platform.c_str(), source.clientType);
      break;
    case OpenKind::Document:
      player_->SendCommand("Play", source.url.c_str());
      break;
  }
}

bool SourcePlayer::Send(const std::string& name, const std::string& value, bool hasValue) {
  out_.Event("command " + name + (hasValue ? " " + OneLine(value) : std::string()));
  if (name == "Stop") return false;
  // A JSON value is the payload as it stands, whatever the name.
  if (hasValue && !value.empty() && value[0] == '{') {
    player_->SendCommand(name.c_str(), value.c_str());
  } else if (name == "Pause") {
    player_->Pause();
    progress_.SetPaused(true, NowMs());
  } else if (name == "Resume") {
    player_->Resume();
    progress_.SetPaused(false, NowMs());
  } else if (name == "Refresh") {
    player_->Refresh();
  } else if (name == "Seek") {
    player_->Seek(CommandFloat(value));
  } else if (name == "SetVolume") {
    player_->SetVolume(CommandFloat(value));
  } else if (name == "SetLoopCount") {
    player_->SetLoopCount(CommandInt32(value));
  } else if (name == "SetVbr") {
    player_->SetVbr(value.c_str());
  } else {
    player_->SendCommand(name.c_str(), value.c_str());
  }
  return true;
}

void SourcePlayer::Seek(double seconds) {
  double position = progress_.PositionAt(NowMs());
  if (position < 0) position = static_cast<double>(NowMs() - openMs_) / 1000.0;
  double target = position + seconds;
  if (target < 0) target = 0;
  if (progress_.Duration() > 0 && target > progress_.Duration()) target = progress_.Duration();
  Send("Seek", Format("%.2f", target), true);
}

void SourcePlayer::SendVolume() {
  progress_.SetVolume(volume_.Level(), volume_.Muted());
  Send("SetVolume", Format("%.2f", volume_.Heard()), true);
}

bool SourcePlayer::OnKey(const platform::TerminalKey& key) {
  const KeyAction action = KeyActionFor(key);
  switch (action.kind) {
    case KeyAction::None: return true;
    case KeyAction::PauseResume: return Send(progress_.Paused() ? "Resume" : "Pause", "", false);
    case KeyAction::StepFrame:
      // One frame on from a still picture: playing, the key pauses first.
      // A seek of one frame's time would not do: the position goes out
      // with two decimals, which can land a frame off.
      if (!progress_.Paused()) Send("Pause", "", false);
      return Send("StepFrame", "", false);
    case KeyAction::Seek: Seek(action.amount); return true;
    case KeyAction::StepVolume:
      volume_.Step(action.amount);
      SendVolume();
      return true;
    case KeyAction::ToggleMute:
      volume_.ToggleMute();
      SendVolume();
      return true;
    case KeyAction::Snapshot:
      // The pixels are the callback's only while it runs: the next frame
      // that arrives is written, into --snapshot's directory or this one.
      snapshotAsked_->store(true);
      if (progress_.Paused()) out_.Message("paused: the snapshot is taken of the next frame that arrives");
      return true;
    case KeyAction::Stop: return Send("Stop", "", false);
  }
  return true;
}

void SourcePlayer::WriteSnapshot(std::size_t index, const HostEvent& frame) {
  if (frame.pixels.empty()) {
    out_.Message("snapshot of frame " + std::to_string(frame.frame) +
                 " skipped: the writer is behind");
    return;
  }
  char name[64];
  std::snprintf(name, sizeof name, "src%zu-frame-%06lld.%s", index,
                static_cast<long long>(frame.frame), kSnapshotExtension);
  const std::string path = (std::filesystem::u8path(options_.snapshotDir) / name).u8string();
  std::string error;
  if (!::WriteSnapshot(path, frame.width, frame.height, frame.pixels.data(), &error)) {
    out_.Message("cannot write snapshot " + path + ": " + error);
    snapshotFailure_ = ExitSnapshotFailed;
    return;
  }
  snapshots_->push_back(path);
  out_.Event("snapshot " + std::to_string(frame.frame) + " " + path);
}

bool SourcePlayer::Start(std::size_t index, const Source& source) {
  SnapshotChoice choice;
  choice.enabled = !options_.snapshotDir.empty();
  choice.maxFrames = options_.maxFrames;
  choice.every = options_.snapshotEvery;
  choice.frames = options_.snapshotFrames;
  choice.asked = snapshotAsked_;
  callback_ = new HostCallback(choice, window_ != nullptr ? window_->Mailbox() : nullptr);
  player_ = CreateOstraZQPlayer(callback_);
  if (player_ == nullptr) {
    out_.Message("the library could not create a player");
    result_.exitCode = ExitPlaybackFailed;
    result_.reason = "not-started";
    delete callback_;
    callback_ = nullptr;
    return false;
  }
  kind_ = source.kind;
  std::string what = source.url;
  if (source.kind == OpenKind::File)
    what = std::to_string(source.number) + (source.hasInfo ? " " + source.info : std::string());
  out_.Event("open " + std::to_string(index) + " " + KindName(source.kind) + " " + OneLine(what));
  openMs_ = NowMs();
  lastStatusMs_ = openMs_;
  Open(source);
  fired_.assign(options_.commands.size(), false);
  return true;
}

void SourcePlayer::TakeEvents(std::vector<HostEvent>* events) {
  if (keys_ != nullptr && *keys_) {
    const platform::TerminalKey key = keys_->ReadKey(kPollMs);
    if (key.kind != platform::TerminalKey::None && !OnKey(key)) StopHere("stopped");
    callback_->Take(events, 0);
  } else {
    callback_->Take(events, kPollMs);
  }
  if (window_ != nullptr) {
    std::vector<platform::TerminalKey> windowKeys;
    window_->TakeKeys(&windowKeys);
    for (const platform::TerminalKey& key : windowKeys)
      if (running_ && !OnKey(key)) StopHere("stopped");
    if (running_ && window_->Closed()) StopHere("stopped");
  }
}

void SourcePlayer::OnEvent(std::size_t index, const HostEvent& event, std::uint64_t now) {
  switch (event.kind) {
    case HostEvent::Text:
      heardAnything_ = true;
      progress_.OnTextEvent(event.text, now);
      if (rawEvents_) {
        out_.Event("text " + OneLine(event.text));
      } else {
        const std::string notice = NoticeOf(event.text);
        if (!notice.empty()) out_.Event(notice);
      }
      break;
    case HostEvent::Status:
      // The first status counts, and none after we stopped the source.
      if (running_) OnStatus(event.code);
      break;
    case HostEvent::Frame:
      WriteSnapshot(index, event);
      break;
    case HostEvent::Released:
      break;  // not before our own Release
  }
}

// A status ends the source; -2 says the player process went away.
void SourcePlayer::OnStatus(std::int32_t code) {
  running_ = false;
  if (code == -2) {
    out_.Event("status -2 player-gone");
    if (!heardAnything_ && callback_->FrameCount() == 0) {
      const std::string dir = LibraryDirectory();
      const std::string exe = PlayerExecutable(kind_);
      std::error_code ignored;
      const bool present = std::filesystem::exists(std::filesystem::u8path(dir) / exe, ignored);
      out_.Message("the player process could not be started or ended before it connected; "
                   "the library starts " + exe + " from " + dir +
                   (present ? "" : " (it is not there)"));
      result_.exitCode = ExitPlayerNotStarted;
      result_.reason = "not-started";
    } else {
      out_.Message("the player process ended without a status");
      result_.exitCode = ExitPlaybackFailed;
      result_.reason = "player-gone";
    }
    return;
  }
  out_.Event("status " + std::to_string(code) + " " + PlayerStatusName(code));
  if (code == StatusEndOfMedia) {
    result_.reason = "end-of-media";
  } else {
    out_.Message(std::string("the player reported ") + PlayerStatusName(code) + " (status " +
                 std::to_string(code) + ")");
    result_.exitCode = ExitPlaybackFailed;
    result_.reason = "status";
  }
}

// Each command of --at fires once, in the order given; none after a Stop.
void SourcePlayer::FireDueCommands(std::int64_t frames, double elapsed) {
  for (std::size_t i = 0; i < options_.commands.size() && running_; ++i) {
    const TimedCommand& command = options_.commands[i];
    if (fired_[i]) continue;
    const bool due = command.frame >= 0 ? frames >= command.frame : elapsed >= command.seconds;
    if (!due) continue;
    fired_[i] = true;
    // The volume keys step from what --at set.
    if (command.name == "SetVolume" && command.value.compare(0, 1, "{") != 0) {
      volume_.Set(CommandFloat(command.value));
      progress_.SetVolume(volume_.Level(), volume_.Muted());
    }
    if (!Send(command.name, command.value, command.hasValue)) StopHere("stopped");
  }
}

void SourcePlayer::CheckStopConditions(std::int64_t frames, double elapsed) {
  if (running_ && options_.maxFrames > 0 && frames >= options_.maxFrames) StopHere("frames");
  if (running_ && options_.maxSeconds > 0 && elapsed >= options_.maxSeconds) StopHere("seconds");
  if (running_ && g_interrupted != 0) {
    StopHere("interrupted");
    result_.exitCode = ExitInterrupted;
  }
}

void SourcePlayer::StopHere(const char* reason) {
  running_ = false;
  weStop_ = true;
  result_.reason = reason;
}

void SourcePlayer::Release(std::size_t index) {
  // After a status the library stops the session itself; after -2 it is
  // gone. Either way the player is released, and the callback's Release
  // comes once the player process has closed its pipe.
  if (weStop_) player_->Stop();
  player_->Release();
  player_ = nullptr;
  bool released = false;
  std::vector<HostEvent> events;
  const std::uint64_t deadline = NowMs() + kReleaseWaitMs;
  while (!released && NowMs() < deadline) {
    callback_->Take(&events, 50);
    for (const HostEvent& event : events) {
      if (event.kind == HostEvent::Released) released = true;
      if (event.kind == HostEvent::Frame) WriteSnapshot(index, event);
    }
    events.clear();
  }
  result_.frames = callback_->FrameCount();
  if (!released) {
    out_.Message("the library did not release the player within " +
                 std::to_string(kReleaseWaitMs / 1000) + " s; the player process may still run");
    return;
  }
  // The library's thread that called Release may still be on its way out;
  // returning from main under it can crash the process on Windows.
  const platform::ThreadExit releaser = callback_->TakeReleaseThread();
  delete callback_;
  callback_ = nullptr;
  if (!releaser.Wait(kThreadExitWaitMs))
    out_.Message("the library's thread did not end within " + std::to_string(kThreadExitWaitMs / 1000) + " s");
}

void SourcePlayer::ShowStatus(std::uint64_t now) {
  const std::uint64_t every =
      out_.Mode() == ConsoleOutput::StatusMode::InPlace ? kStatusInPlaceEveryMs : kStatusLineEveryMs;
  if (out_.Mode() != ConsoleOutput::StatusMode::Off && now - lastStatusMs_ >= every) {
    lastStatusMs_ = now;
    out_.Progress(StatusLine(progress_.View(now)));
  }
  // The window tests find the window by the title's "zqplay: frames N".
  if (window_ != nullptr && now - lastTitleMs_ >= kTitleEveryMs) {
    lastTitleMs_ = now;
    window_->SetTitle("zqplay: " + progress_.Line(now));
  }
}

SourceResult SourcePlayer::Play(std::size_t index, const Source& source) {
  if (!Start(index, source)) return result_;
  std::vector<HostEvent> events;
  while (running_) {
    TakeEvents(&events);
    const std::uint64_t now = NowMs();
    for (const HostEvent& event : events) OnEvent(index, event, now);
    events.clear();

    std::int32_t width = 0, height = 0;
    callback_->LastSize(&width, &height);
    const std::int64_t frames = callback_->FrameCount();
    progress_.OnFrames(frames, width, height, now);
    OstraZQPlayerState state{};
    state.size = sizeof state;
    if (OstraZQPlayerGetState(player_, &state) && state.framesDelivered > 0)
      progress_.OnDelivered(state.lastPresentationUs, static_cast<std::int64_t>(state.framesDropped));
    if (!running_) break;

    const double elapsed = static_cast<double>(now - openMs_) / 1000.0;
    FireDueCommands(frames, elapsed);
    CheckStopConditions(frames, elapsed);
    if (running_) ShowStatus(now);
  }
  out_.ClearProgress();
  Release(index);
  out_.Event("end " + std::to_string(index) + " frames=" + std::to_string(result_.frames) +
             " seconds=" + Format("%.1f", static_cast<double>(NowMs() - openMs_) / 1000.0) +
             " reason=" + result_.reason);
  if (result_.exitCode == ExitOk && snapshotFailure_ != ExitOk) result_.exitCode = snapshotFailure_;
  return result_;
}

}  // namespace

// Paths are UTF-8 throughout (the library takes its texts so); the
// filesystem calls get them through u8path, as a narrow path is taken in the
// ANSI code page on Windows.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  ZqPlayOptions options;
  std::string error;
  if (!ParseZqPlayOptions(arguments, options, &error)) {
    std::fprintf(stderr, "zqplay: %s\nTry 'zqplay --help'.\n", error.c_str());
    return ExitUsage;
  }
  if (options.help) {
    std::fputs(ZqPlayUsage().c_str(), stdout);
    return ExitOk;
  }
  if (options.version) {
    std::printf("zqplay %s\n", ZQPLAY_VERSION);
    return ExitOk;
  }
  if (options.sources.empty()) {
    Source source;
    source.url = kDefaultSource;
    options.sources.push_back(source);
  }

  // Every local file is checked before anything plays, so a typo in the
  // third source does not show only after the first two have played.
  for (const Source& source : options.sources) {
    std::string path;
    std::error_code code;
    if (LocalFileOf(source, &path) && !std::filesystem::is_regular_file(std::filesystem::u8path(path), code)) {
      const bool exists = std::filesystem::exists(std::filesystem::u8path(path), code);
      std::fprintf(stderr, "zqplay: %s: %s\n", exists ? "not a regular file" : "no such file", path.c_str());
      return ExitMissingFile;
    }
  }
  if (!options.snapshotDir.empty()) {
    std::error_code code;
    const std::filesystem::path dir = std::filesystem::u8path(options.snapshotDir);
    std::filesystem::create_directories(dir, code);
    if (!std::filesystem::is_directory(dir)) {
      std::fprintf(stderr, "zqplay: cannot create the snapshot directory %s: %s\n",
                   options.snapshotDir.c_str(), code.message().c_str());
      return ExitSnapshotFailed;
    }
  }

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  ConsoleOutput out(!options.progress                       ? ConsoleOutput::StatusMode::Off
                    : platform::StandardOutputIsTerminal() ? ConsoleOutput::StatusMode::InPlace
                                                           : ConsoleOutput::StatusMode::Lines);
  platform::RawTerminal keys;
  if (options.keys && platform::StandardInputIsTerminal()) {
    std::uint32_t code = 0;
    keys = platform::RawTerminal::Enter(&code);
  }

  std::unique_ptr<FrameWindow> window;
  if (options.window) {
    std::string windowError;
    window = FrameWindow::Open(options.fullScreen, &windowError);
    if (!window) out.Message(windowError + "; playing on without a window");
  } else if (options.fullScreen) {
    out.Message("--fullscreen is for the window of --window; playing on in the terminal");
  }

  std::vector<std::string> snapshots;
  int exitCode = ExitOk;
  for (std::size_t i = 0; i < options.sources.size() && exitCode == ExitOk; ++i) {
    // A closed window ends the run, not just the source.
    if (window && window->Closed()) break;
    SourcePlayer player(options, out, keys ? &keys : nullptr, window.get(), &snapshots);
    exitCode = player.Play(i + 1, options.sources[i]).exitCode;
  }
  window.reset();
  keys.Restore();
  return exitCode;
}
