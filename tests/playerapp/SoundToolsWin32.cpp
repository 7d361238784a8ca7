// The platform part of SoundTools on Windows: the environment through both
// the C runtime and the process's block (which CreateProcessW passes on),
// and the driver's file polled for its size.
#include "SoundTools.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "MediaTools.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace sound {

void SetEnvironment(const char* name, const char* value) {
  const std::u16string wideName = platform::Utf8ToUtf16(name);
  const std::u16string wideValue = platform::Utf8ToUtf16(value != nullptr ? value : "");
  SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wideName.c_str()),
                          value != nullptr ? reinterpret_cast<const wchar_t*>(wideValue.c_str()) : nullptr);
  _putenv_s(name, value != nullptr ? value : "");  // "" removes it
}

struct FileGrowth::Impl {
  std::u16string path;
  bool watching = false;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> log;

  // By path, without opening the file: the writer shares it with no one.
  bool Size(std::uint64_t* size) const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.c_str()), GetFileExInfoStandard, &data))
      return false;
    *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
  }

  // Poll thread: the size about every millisecond, stamped when it is seen
  // to change. The timer resolution is raised for the sleeps meanwhile.
  // `lastSize`: the size when the watch began, which is no growth.
  void Run(std::uint64_t lastSize) {
    timeBeginPeriod(1);
    while (!stop.load()) {
      std::uint64_t size = 0;
      const std::uint64_t now = platform::MonotonicUs();
      if (Size(&size) && size != lastSize) {
        log.emplace_back(now, size);
        lastSize = size;
      }
      Sleep(1);
    }
    timeEndPeriod(1);
  }
};

FileGrowth::FileGrowth(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = platform::Utf8ToUtf16(path);
  if (!media::FileExists(path)) media::WriteFile(path, "");
  std::uint64_t size = 0;
  impl_->watching = impl_->Size(&size);
  if (impl_->watching) impl_->thread = std::thread([impl = impl_.get(), size] { impl->Run(size); });
}

FileGrowth::~FileGrowth() { Stop(); }

bool FileGrowth::Watching() const { return impl_->watching; }

std::vector<std::pair<std::uint64_t, std::uint64_t>> FileGrowth::Stop() {
  impl_->stop.store(true);
  if (impl_->thread.joinable()) impl_->thread.join();
  return impl_->log;
}

}  // namespace sound
