// The window as a plain Win32 window drawn with GDI (gdi32 and user32: no
// DLL to ship). The window and its message loop belong to the window's own
// thread; other threads only post messages to it.
#include <windows.h>

#include <future>
#include <thread>

#include "FrameWindow.h"
#include "platform/Text.h"

namespace {

constexpr int kFirstWidth = 640;
constexpr int kFirstHeight = 360;
constexpr wchar_t kClassName[] = L"zqplay-frames";

// Posted to the window by other threads.
constexpr UINT kWakeFrame = WM_APP + 1;
constexpr UINT kWakeTitle = WM_APP + 2;
// Run's loop looks for this one itself; the other two are handled in OnMessage.
constexpr UINT kWakeStop = WM_APP + 3;

// Shares three things with other threads: the mailbox, title_ under its lock, and the atomic
// window_. The rest of the window's state is touched by the window thread alone once it runs, and
// so has no lock.
class GdiFrameWindow final : public FrameWindow {
 public:
  // Main thread: starts the window thread and waits for it to have opened
  // the window, or to have failed; false with *error then.
  bool Start(std::string* error);
  ~GdiFrameWindow() override;

  void SetTitle(const std::string& title) override;

 private:
  // Window thread.
  void Run(std::promise<std::string> opened);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnKey(WPARAM key);
  void ShowNewFrame();
  void Paint();
  void ToggleFullScreen();
  // Sets the client area to width x height.
  void SetClientSize(int width, int height);

  std::thread thread_;
  // Null until Run has created the window and again after its loop. Posting threads test it, and
  // WindowProc passes messages to OnMessage only while it is set.
  std::atomic<HWND> window_{nullptr};

  std::mutex titleLock_;  // guards title_
  // The same text that Run creates the window with, so SetTitle can skip an equal title from the
  // start.
  std::string title_ = "zqplay";

  // Window thread only.
  WindowFrame frame_;
  // Set with the first frame. Until then a WM_SIZE, such as the one from first showing the window,
  // is not taken for the user's.
  bool sizedToFrame_ = false;
  // Never cleared once set: from then on new frames are fitted to the window, not the window to
  // them.
  bool userSized_ = false;
  bool settingSize_ = false;  // inside our own SetClientSize
  bool fullScreen_ = false;
  WINDOWPLACEMENT placement_{};  // before full screen
};

bool GdiFrameWindow::Start(std::string* error) {
  std::promise<std::string> opened;
  std::future<std::string> result = opened.get_future();
  thread_ = std::thread(&GdiFrameWindow::Run, this, std::move(opened));
  *error = result.get();
  // After a failure Run returns at once, so the join is short. It leaves thread_ not joinable, and
  // the destructor then has nothing to do.
  if (error->empty()) return true;
  thread_.join();
  return false;
}

GdiFrameWindow::~GdiFrameWindow() {
  if (!thread_.joinable()) return;
  // The window thread ends its loop on this message; a window already
  // destroyed by the user has ended it.
  HWND window = window_.load();
  if (window != nullptr) PostMessageW(window, kWakeStop, 0, 0);
  // The members are destroyed after this body, so the thread that uses them must have ended first.
  thread_.join();
}

// The message carries no text: the window thread reads title_ when it gets there, so after several
// quick changes it shows the newest.
void GdiFrameWindow::SetTitle(const std::string& title) {
  {
    std::lock_guard<std::mutex> guard(titleLock_);
    if (title == title_) return;
    title_ = title;
  }
  HWND window = window_.load();
  if (window != nullptr) PostMessageW(window, kWakeTitle, 0, 0);
}

void GdiFrameWindow::Run(std::promise<std::string> opened) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &GdiFrameWindow::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = nullptr;  // we paint every pixel
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered

  RECT frame{0, 0, kFirstWidth, kFirstHeight};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowExW(0, kClassName, L"zqplay", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, instance, this);
  if (window == nullptr) {
    opened.set_value("no display to open a window on (CreateWindowEx failed with error " +
                     std::to_string(GetLastError()) + ")");
    return;
  }
  // Stored before the window is shown and before Start is released, so that the first messages
  // reach OnMessage and a SetTitle right after Start finds a window to post to.
  window_.store(window);
  ShowWindow(window, SW_SHOWNORMAL);
  // Runs under the mailbox's lock. Posting does not wait for the window thread, so the worker is
  // not held up by painting.
  mailbox_->SetWake([window] { PostMessageW(window, kWakeFrame, 0, 0); });
  opened.set_value(std::string());

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == kWakeStop) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The order matters: first no Put can post any more, then window_ is null so that the messages
  // of destruction get default handling. Windows lets only the creating thread destroy a window,
  // hence here and not in the destructor.
  mailbox_->SetWake(nullptr);
  window_.store(nullptr);
  if (IsWindow(window)) DestroyWindow(window);
}

// Windows calls a plain function, so the object travels as CreateWindowExW's last argument and is
// kept in the window's user data from WM_NCCREATE on. Messages that come earlier find null there
// and get default handling.
LRESULT CALLBACK GdiFrameWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<GdiFrameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_.load() != window) return DefWindowProcW(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT GdiFrameWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_.load();
  switch (message) {
    case kWakeFrame:
      ShowNewFrame();
      return 0;
    case kWakeTitle: {
      std::string title;
      {
        std::lock_guard<std::mutex> guard(titleLock_);
        title = title_;
      }
      const std::u16string wide = platform::Utf8ToUtf16(title);
      // wchar_t has 16 bits on Windows, so the UTF-16 text can be passed as it is.
      SetWindowTextW(window, reinterpret_cast<const wchar_t*>(wide.c_str()));
      return 0;
    }
    case WM_SIZE:
      if (!settingSize_ && wParam != SIZE_MINIMIZED && sizedToFrame_) userSized_ = true;
      // The picture is fitted anew at each size, so the whole client area is out of date, not just
      // a newly uncovered strip.
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // Paint covers the whole client area
    case WM_PAINT:
      Paint();
      return 0;
    case WM_KEYDOWN:
      OnKey(wParam);
      return 0;
    case WM_CLOSE:
      // The user closed it: the main thread stops; the loop goes on until
      // the stop message, so the window just goes away.
      MarkClosed();
      ShowWindow(window, SW_HIDE);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Translates a virtual key and queues it for the main thread. Keys that the window handles itself
// return before PushKey, as do unknown ones.
void GdiFrameWindow::OnKey(WPARAM key) {
  platform::TerminalKey out;
  switch (key) {
    case VK_LEFT: out.kind = platform::TerminalKey::Left; break;
    case VK_RIGHT: out.kind = platform::TerminalKey::Right; break;
    case VK_SPACE:
      out.kind = platform::TerminalKey::Character;
      out.character = ' ';
      break;
    case VK_ESCAPE:
      if (fullScreen_) {
        ToggleFullScreen();
        return;
      }
      out.kind = platform::TerminalKey::Character;
      out.character = 'q';
      break;
    // Virtual key codes of letters are the capitals, with or without Shift.
    case 'Q':
      out.kind = platform::TerminalKey::Character;
      out.character = 'q';
      break;
    case 'F':
      ToggleFullScreen();
      return;
    default:
      return;
  }
  PushKey(out);
}

void GdiFrameWindow::SetClientSize(int width, int height) {
  HWND window = window_.load();
  RECT frame{0, 0, width, height};
  // Grows the client rectangle by the current style's borders, so left and top turn negative. With
  // 8 pixel borders and 31 on top, 640x360 becomes -8, -31, 648, 368: a window of 656x399.
  AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE);
  // SetWindowPos sends WM_SIZE before it returns. Without the flag, our own resize would set
  // userSized_ and stop later ones.
  settingSize_ = true;
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  settingSize_ = false;
}

void GdiFrameWindow::ShowNewFrame() {
  // Read before Take, which swaps the old frame away.
  const std::int32_t oldWidth = frame_.width, oldHeight = frame_.height;
  if (!mailbox_->Take(&frame_)) return;
  if (!userSized_ && !fullScreen_ &&
      (!sizedToFrame_ || oldWidth != frame_.width || oldHeight != frame_.height)) {
    // Sized to the frame until the user sizes it, within the work area.
    RECT work{0, 0, frame_.width, frame_.height};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const WindowRect size =
        InitialWindowSize(frame_.width, frame_.height, work.right - work.left, work.bottom - work.top);
    if (size.width > 0 && size.height > 0) SetClientSize(size.width, size.height);
    sizedToFrame_ = true;
  }
  // Only marks the area; WM_PAINT comes once the queue is otherwise empty, so several frames may
  // share one paint.
  InvalidateRect(window_.load(), nullptr, FALSE);
}

void GdiFrameWindow::Paint() {
  HWND window = window_.load();
  PAINTSTRUCT paint;
  // Also marks the area as painted; without it WM_PAINT would come again and again.
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  const WindowRect fit = FitRect(frame_.width, frame_.height, client.right, client.bottom);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // No frame yet, or a client area without width or height.
  if (fit.width == 0) {
    FillRect(dc, &client, black);
  } else {
    // Black only around the picture, so it does not flicker.
    const RECT bars[4] = {
        {0, 0, client.right, fit.y},
        {0, fit.y + fit.height, client.right, client.bottom},
        {0, fit.y, fit.x, fit.y + fit.height},
        {fit.x + fit.width, fit.y, client.right, fit.y + fit.height},
    };
    // 640x360 in a client area of 640x480 sits at y = 60: bars at 0 to 60 and 420 to 480, while
    // both side bars are empty and skipped.
    for (const RECT& bar : bars)
      if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, black);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = frame_.width;
    info.bmiHeader.biHeight = -frame_.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // B, G, R, x in memory: the frames' layout
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, HALFTONE);
    // Windows asks for the brush origin to be set again after choosing HALFTONE, or brushes may be
    // misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    // A DIB's rows must start on 4 byte boundaries; at 4 bytes a pixel they do at any width, so
    // the gapless pixels need no copy.
    StretchDIBits(dc, fit.x, fit.y, fit.width, fit.height, 0, 0, frame_.width, frame_.height,
                  frame_.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  EndPaint(window, &paint);
}

void GdiFrameWindow::ToggleFullScreen() {
  HWND window = window_.load();
  // Also keeps a frame of another size from resizing the window after the return from full screen.
  userSized_ = true;
  if (!fullScreen_) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    placement_.length = sizeof placement_;
    // Both answers are needed before anything is changed, so on failure the window keeps its style
    // and place.
    if (!GetWindowPlacement(window, &placement_) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
      return;
    fullScreen_ = true;
    // Replaces all style bits, so WS_VISIBLE has to be given again.
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    fullScreen_ = false;
    SetWindowLongPtrW(window, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetWindowPlacement(window, &placement_);
    // Moves and sizes nothing: SWP_FRAMECHANGED makes Windows work out the borders again for the
    // restored style.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
}

}  // namespace

std::unique_ptr<FrameWindow> OpenPlatformFrameWindow(std::string* error) {
  std::unique_ptr<GdiFrameWindow> window(new GdiFrameWindow);
  // On failure Start has already joined the thread, so the object can be deleted on return.
  if (!window->Start(error)) return nullptr;
  return window;
}
