// Starts the peer helper beside the test executable and bounds every wait on it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/ModulePath.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "util/Strings.h"
#include "tests/ipc/IPCTestShared.h"

// A name no other test, run or process uses at the same time.
inline std::u16string UniqueIpcName() {
  static std::atomic<int> counter{0};
  const std::string name = "ipct_" + std::to_string(platform::CurrentProcessId()) + "_" +
                           std::to_string(platform::MonotonicMs() % 100000000) + "_" +
                           std::to_string(counter++);
  return platform::Utf8ToUtf16(name);
}

class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { Stop(); }

  // Runs the helper with "ipc-peer <name> <steps>".
  bool Start(const std::u16string& name, const std::string& steps) {
    const std::u16string path = util::JoinPath(
        util::DirectoryOfPath(platform::ExecutablePath()), u"ipc_test_peer.exe");
    std::uint32_t error = 0;
    process_ = platform::Process::Start(path, platform::Utf8ToUtf16(kPeerMarker + " ") + name + u" " + platform::Utf8ToUtf16(steps), &error);
    EXPECT_TRUE(process_) << "cannot start the peer helper, error " << error;
    return static_cast<bool>(process_);
  }

  // The exit code, or -1 when it has not ended within timeoutMs.
  int Wait(std::uint32_t timeoutMs) {
    if (!process_) return -1;
    int code = -1;
    return process_.Wait(timeoutMs, &code) ? code : -1;
  }

  void Stop() {
    if (!process_) return;
    if (Wait(0) == -1) {
      process_.Kill();
      Wait(5000);
    }
    process_.Close();
  }

 private:
  platform::Process process_;
};
