// The window through SDL2, on every platform (SDL2 is linked statically on
// Windows). Every SDL call but SDL_PushEvent runs on the window's own
// thread, which owns SDL's video subsystem from SDL_Init to SDL_Quit; other
// threads only push events to wake it. Only the video subsystem: the sound
// is the player process's.
#define SDL_MAIN_HANDLED  // zqplay has its own main
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "FrameWindow.h"
#include "WindowDisplay.h"

namespace {

constexpr int kFirstWidth = 640;
constexpr int kFirstHeight = 360;
constexpr Uint32 kIdleWaitMs = 200;

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// Codes of our SDL user event.
enum WakeCode : Sint32 { WakeFrame = 1, WakeTitle = 2, WakeStop = 3 };

class SdlFrameWindow final : public FrameWindow {
 public:
  // Main thread: starts the window thread and waits for it to have opened
  // the window, or to have failed; false with *error then.
  bool Start(bool fullScreen, std::string* error);
  ~SdlFrameWindow() override;

  void SetTitle(const std::string& title) override;

 private:
  // Window thread.
  void Run(std::promise<std::string> opened);
  bool OpenWindow(std::string* error);
  void CloseWindow();
  void OnEvent(const SDL_Event& event);
  void OnKey(const SDL_KeyboardEvent& key);
  void ShowNewFrame();
  void Draw();
  void Wake(WakeCode code);

  std::thread thread_;
  std::atomic<Uint32> eventType_{0};  // our user event, once registered
  std::atomic<bool> stop_{false};

  std::mutex titleLock_;  // guards title_
  std::string title_ = "zqplay";

  // Window thread only.
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  WindowFrame frame_;
  int askedWidth_ = kFirstWidth;  // the size we last gave the window
  int askedHeight_ = kFirstHeight;
  bool sizedToFrame_ = false;  // the window was given the first frame's size
  bool userSized_ = false;     // resized by the user (or full screen): keep it
  bool fullScreen_ = false;
};

void SdlFrameWindow::Wake(WakeCode code) {
  const Uint32 type = eventType_.load();
  if (type == 0) return;
  SDL_Event event{};
  event.type = type;
  event.user.code = code;
  SDL_PushEvent(&event);  // thread-safe; a full queue drops it, the idle wait covers that
}

bool SdlFrameWindow::Start(bool fullScreen, std::string* error) {
  // Set before the thread starts, which reads it only after.
  fullScreen_ = fullScreen;
  userSized_ = fullScreen;
  std::promise<std::string> opened;
  std::future<std::string> result = opened.get_future();
  thread_ = std::thread(&SdlFrameWindow::Run, this, std::move(opened));
  *error = result.get();
  if (error->empty()) return true;
  thread_.join();
  return false;
}

SdlFrameWindow::~SdlFrameWindow() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  Wake(WakeStop);
  thread_.join();
}

void SdlFrameWindow::SetTitle(const std::string& title) {
  {
    std::lock_guard<std::mutex> guard(titleLock_);
    if (title == title_) return;
    title_ = title;
  }
  Wake(WakeTitle);
}

bool SdlFrameWindow::OpenWindow(std::string* error) {
  // zqplay handles Ctrl-C itself; SDL would turn it into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without a display SDL would fall back to drawing off screen, where no
  // one sees the window; a driver named in SDL_VIDEODRIVER is taken as asked.
  const bool driverAsked = IsSet("SDL_VIDEODRIVER");
  if (!driverAsked && !HasWindowDisplay(error)) return false;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *error = std::string("no display to open a window on (") + SDL_GetError() + ")";
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driverAsked && driver != nullptr &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    *error = "no display to open a window on (SDL found none)";
    SDL_Quit();
    return false;
  }
  window_ = SDL_CreateWindow("zqplay", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kFirstWidth,
                             kFirstHeight,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                 (fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (window_ != nullptr && renderer_ == nullptr)
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    *error = std::string("cannot open a window (") + SDL_GetError() + ")";
    CloseWindow();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  const Uint32 type = SDL_RegisterEvents(1);
  if (type == static_cast<Uint32>(-1)) {
    *error = "cannot open a window (no SDL event left)";
    CloseWindow();
    return false;
  }
  eventType_.store(type);
  mailbox_->SetWake([this] { Wake(WakeFrame); });
  Draw();
  return true;
}

void SdlFrameWindow::CloseWindow() {
  mailbox_->SetWake(nullptr);
  eventType_.store(0);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  SDL_Quit();
}

void SdlFrameWindow::Run(std::promise<std::string> opened) {
  std::string error;
  if (!OpenWindow(&error)) {
    opened.set_value(error.empty() ? "cannot open a window" : error);
    return;
  }
  opened.set_value(std::string());
  std::string shownTitle = "zqplay";
  while (!stop_.load()) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, kIdleWaitMs) != 0) {
      OnEvent(event);
      while (SDL_PollEvent(&event) != 0) OnEvent(event);
    }
    {
      std::lock_guard<std::mutex> guard(titleLock_);
      if (title_ != shownTitle) {
        shownTitle = title_;
        SDL_SetWindowTitle(window_, shownTitle.c_str());
      }
    }
    // Also after a wake that a full event queue dropped.
    ShowNewFrame();
  }
  CloseWindow();
}

void SdlFrameWindow::OnEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      MarkClosed();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        MarkClosed();
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // Our own resizes come here too.
        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (width != askedWidth_ || height != askedHeight_) userSized_ = true;
        Draw();
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        Draw();
      }
      break;
    case SDL_KEYDOWN:
      OnKey(event.key);
      break;
    default:
      break;
  }
}

void SdlFrameWindow::OnKey(const SDL_KeyboardEvent& key) {
  platform::TerminalKey out;
  switch (key.keysym.sym) {
    case SDLK_LEFT: out.kind = platform::TerminalKey::Left; break;
    case SDLK_RIGHT: out.kind = platform::TerminalKey::Right; break;
    case SDLK_UP: out.kind = platform::TerminalKey::Up; break;
    case SDLK_DOWN: out.kind = platform::TerminalKey::Down; break;
    // Held down, the volume keys repeat as the seek keys do.
    case SDLK_9:
    case SDLK_0:
      out.kind = platform::TerminalKey::Character;
      out.character = key.keysym.sym == SDLK_9 ? '9' : '0';
      break;
    // Held down, frames step on one by one.
    case SDLK_PERIOD:
      out.kind = platform::TerminalKey::Character;
      out.character = '.';
      break;
    case SDLK_SPACE:
    case SDLK_m:
    case SDLK_s:
      if (key.repeat != 0) return;
      out.kind = platform::TerminalKey::Character;
      out.character = key.keysym.sym == SDLK_SPACE ? ' ' : key.keysym.sym == SDLK_m ? 'm' : 's';
      break;
    case SDLK_ESCAPE:
    case SDLK_q:
      if (key.repeat != 0) return;
      if (key.keysym.sym == SDLK_ESCAPE && fullScreen_) {
        fullScreen_ = false;
        SDL_SetWindowFullscreen(window_, 0);
        return;
      }
      out.kind = platform::TerminalKey::Character;
      out.character = 'q';
      break;
    case SDLK_f:
      if (key.repeat != 0) return;
      fullScreen_ = !fullScreen_;
      userSized_ = true;
      SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      return;
    default:
      return;
  }
  PushKey(out);
}

void SdlFrameWindow::ShowNewFrame() {
  if (!mailbox_->Take(&frame_)) return;
  if (!userSized_ && !fullScreen_ && (!sizedToFrame_ || textureWidth_ != frame_.width ||
                                      textureHeight_ != frame_.height)) {
    // Sized to the frame until the user sizes it, and then moved to stay on
    // its screen: nothing else moves it where there is no window manager.
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect usable{0, 0, 0, 0};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    const WindowRect place = WindowPlacement(frame_.width, frame_.height, usable.x, usable.y, usable.w, usable.h);
    // A window that the user moved stays where it is while its size does.
    if (place.width > 0 && place.height > 0 &&
        (!sizedToFrame_ || place.width != askedWidth_ || place.height != askedHeight_)) {
      askedWidth_ = place.width;
      askedHeight_ = place.height;
      SDL_SetWindowSize(window_, place.width, place.height);
      // Where the screen is not known, the window stays where it is.
      if (usable.w > 0 && usable.h > 0) SDL_SetWindowPosition(window_, place.x, place.y);
    }
    sizedToFrame_ = true;
  }
  if (texture_ == nullptr || textureWidth_ != frame_.width || textureHeight_ != frame_.height) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    // ARGB8888 is B, G, R, A in memory on a little-endian machine: the
    // frames' own layout.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 frame_.width, frame_.height);
    textureWidth_ = texture_ != nullptr ? frame_.width : 0;
    textureHeight_ = texture_ != nullptr ? frame_.height : 0;
  }
  if (texture_ != nullptr) SDL_UpdateTexture(texture_, nullptr, frame_.pixels.data(), frame_.width * 4);
  Draw();
}

void SdlFrameWindow::Draw() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ != nullptr) {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const WindowRect fit = FitRect(textureWidth_, textureHeight_, width, height);
    const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace

std::unique_ptr<FrameWindow> OpenPlatformFrameWindow(bool fullScreen, std::string* error) {
  std::unique_ptr<SdlFrameWindow> window(new SdlFrameWindow);
  if (!window->Start(fullScreen, error)) return nullptr;
  return window;
}
