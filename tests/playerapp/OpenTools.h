// What the open tests need of the system: a server that never answers and a
// FIFO. The platform part is in OpenToolsPosix.cpp and OpenToolsWin32.cpp.
#pragma once

#include <memory>
#include <string>

namespace opentools {

// A loopback TCP socket that listens and never reads or writes: the kernel
// completes every connection, and the client waits for a reply in vain.
class SilentServer {
 public:
  struct Impl;
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int Port() const;  // 0 when it could not listen

 private:
  std::unique_ptr<Impl> impl_;
};

// Makes a FIFO at `path`. False with the reason where it cannot (Windows
// has none: the FIFO and device cases are POSIX's).
bool MakeFifo(const std::string& path, std::string* why);

}  // namespace opentools
