// The platform part of SoundTools on Linux: setenv, and the driver's file
// watched with inotify.
#include "SoundTools.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "MediaTools.h"
#include "platform/Thread.h"

namespace sound {

void SetEnvironment(const char* name, const char* value) {
  if (value == nullptr)
    unsetenv(name);
  else
    setenv(name, value, 1);
}

struct FileGrowth::Impl {
  std::string path;
  int fd = -1;
  int stopPipe[2] = {-1, -1};
  std::thread thread;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> log;

  // Watch thread: each write event is stamped as it is read, then the size.
  void Run() {
    // The thread logs a change of size, a truncation to a smaller one included; a write that
    // leaves the size as it was adds no entry.
    std::uint64_t lastSize = 0;
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      if (poll(fds, 2, 1000) < 0) continue;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      // The time is taken before the drain and the stat, so their cost does not push the stamp
      // later.
      const std::uint64_t now = platform::MonotonicUs();
      char events[4096];
      // Emptying the queue keeps the next poll from returning at once for old events. Events read
      // together share one stamp and one size, so several quick writes can become a single entry.
      while (read(fd, events, sizeof events) > 0) {
      }
      struct stat info {};
      if (stat(path.c_str(), &info) != 0) continue;
      const auto size = static_cast<std::uint64_t>(info.st_size);
      if (size != lastSize) log.emplace_back(now, size);
      lastSize = size;
    }
  }
};

FileGrowth::FileGrowth(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  if (!media::FileExists(path)) media::WriteFile(path, "");
  // The drain loop in Run relies on the non-blocking mode: read fails once the queue is empty
  // instead of hanging the thread.
  impl_->fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (impl_->fd < 0) return;
  if (inotify_add_watch(impl_->fd, path.c_str(), IN_MODIFY) < 0 || pipe(impl_->stopPipe) != 0) {
    close(impl_->fd);
    impl_->fd = -1;
    return;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

FileGrowth::~FileGrowth() { Stop(); }

bool FileGrowth::Watching() const { return impl_->fd >= 0; }

// The join comes before the descriptors are closed and the log is read, so neither needs a lock. A
// second call, such as the destructor's, finds no thread and descriptors of -1, and just returns
// the log again.
std::vector<std::pair<std::uint64_t, std::uint64_t>> FileGrowth::Stop() {
  if (impl_->thread.joinable()) {
    const char stop = 1;
    if (write(impl_->stopPipe[1], &stop, 1) != 1) {
    }
    impl_->thread.join();
  }
  auto closeFd = [](int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  };
  closeFd(impl_->fd);
  closeFd(impl_->stopPipe[0]);
  closeFd(impl_->stopPipe[1]);
  return impl_->log;
}

}  // namespace sound
