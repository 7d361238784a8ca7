// Starting seam_peer and waiting for its end, for the tests of the seam.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ModulePath.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/support/Platform.h"
#include "util/Strings.h"

namespace seam {

constexpr std::uint32_t kPeerTimeoutMs = 20000;

// A helper program beside the test executable.
inline std::u16string HelperPath(const char16_t* file) {
  return util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()), file);
}

// seam_peer with `args` (its steps); an empty process and *error when it
// does not start.
inline platform::Process StartSeamPeer(const std::string& args, std::uint32_t* error) {
  // Windows' command line carries the program's name first.
  const std::string line = (support::IsWindows() ? "seam_peer " : "") + args;
  return platform::Process::Start(HelperPath(u"seam_peer.exe"), platform::Utf8ToUtf16(line), error);
}

// A started helper that is killed and reaped if the test leaves early.
struct Peer {
  platform::Process process;
  bool ended = false;
  int exitCode = -1;

  // The exit code, or -1000 when the helper did not end in time.
  int Finish(std::uint32_t timeoutMs = kPeerTimeoutMs) {
    if (!ended && !process.Wait(timeoutMs, &exitCode)) {
      process.Kill();
      process.Wait(kPeerTimeoutMs, &exitCode);
      ended = true;
      return -1000;
    }
    ended = true;
    return exitCode;
  }
  ~Peer() {
    if (process && !ended) Finish(0);
  }
};

}  // namespace seam
