// The other process of the cross-process seam tests. Each argument is one
// step, run in order; the exit code tells the test which step failed:
//   serve:<pipe> (create a server and keep it)
//   connect:<pipe>  write:<text>  read:<text> (exactly those bytes)
//   drain (read until the server has gone)  close
//   set:<event>  take:<event>:<ms>  notake:<event>:<ms>
//   mapwrite:<name>:<bytes>:<seed>  mapcheck:<name>:<bytes>:<seed>
//   sleep:<ms>  exit:<code>  ignoresignals (those a program may ignore)
//   spawn:<pipe>  spawnthread:<pipe> (start another seam_peer, from this
//     thread or from a thread that has ended once the step is done, which
//     connects to <pipe>, writes "up", answers "ping" with "pong" and sleeps)
// "echo <pipe> ..." instead connects and writes back each argv entry on a
// line of its own, argv[0] included; "echoenv <pipe> <name>" writes
// "set:<value>" or "unset" for the environment variable <name>.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SeamPeerProtocol.h"
#include "platform/Event.h"
#include "platform/Mapping.h"
#include "platform/ModulePath.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/support/Platform.h"

namespace {

std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16(s); }

int Echo(int argc, char** argv) {
  std::uint32_t error = 0;
  platform::PipeClient pipe = platform::PipeClient::Connect(seam::PipeName(argv[2]).c_str(), &error);
  if (!pipe) return seam::kPipeFailed;
  std::string text;
  for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
  return pipe.Write(text.data(), static_cast<std::uint32_t>(text.size())) == 0 ? seam::kOk
                                                                               : seam::kPipeFailed;
}

int EchoEnvironment(char** argv) {
  std::uint32_t error = 0;
  platform::PipeClient pipe = platform::PipeClient::Connect(seam::PipeName(argv[2]).c_str(), &error);
  if (!pipe) return seam::kPipeFailed;
  const char* value = std::getenv(argv[3]);
  const std::string text = value != nullptr ? "set:" + std::string(value) : "unset";
  return pipe.Write(text.data(), static_cast<std::uint32_t>(text.size())) == 0 ? seam::kOk
                                                                               : seam::kPipeFailed;
}

// A Windows child takes argv[0] from the command line, so it gets a first
// token there.
platform::Process StartSleeper(const std::string& pipe) {
  const std::string line = std::string(support::IsWindows() ? "seam_peer " : "") + "connect:" +
                           pipe + " write:up read:ping write:pong sleep:60000";
  std::uint32_t error = 0;
  return platform::Process::Start(platform::ExecutablePath(), Wide(line), &error);
}

class Peer {
 public:
  int Run(const std::vector<std::string>& f) {
    const std::string& op = f[0];
    if (op == "connect" && f.size() == 2) {
      std::uint32_t error = 0;
      pipe_ = platform::PipeClient::Connect(seam::PipeName(f[1]).c_str(), &error);
      return pipe_ ? seam::kOk : seam::kPipeFailed;
    }
    if (op == "serve" && f.size() == 2) {
      std::uint32_t error = 0;
      server_ = platform::PipeServer::Create(seam::PipeName(f[1]).c_str(), &error);
      return server_ ? seam::kOk : seam::kPipeFailed;
    }
    if (op == "write" && f.size() == 2) {
      return pipe_.Write(f[1].data(), static_cast<std::uint32_t>(f[1].size())) == 0
                 ? seam::kOk
                 : seam::kPipeFailed;
    }
    if (op == "read" && f.size() == 2) {
      std::string got;
      while (got.size() < f[1].size()) {
        char buffer[256];
        std::uint32_t done = 0;
        const std::uint32_t want = static_cast<std::uint32_t>(
            std::min(sizeof(buffer), f[1].size() - got.size()));
        if (pipe_.Read(buffer, want, &done) != 0 || done == 0) return seam::kPipeFailed;
        got.append(buffer, done);
      }
      return got == f[1] ? seam::kOk : seam::kReadMismatch;
    }
    if (op == "drain" && f.size() == 1) {
      char buffer[256];
      std::uint32_t done = 0;
      while (pipe_.Read(buffer, sizeof(buffer), &done) == 0 && done > 0) {
      }
      return seam::kOk;
    }
    if (op == "close" && f.size() == 1) {
      pipe_.Close();
      return seam::kOk;
    }
    if ((op == "set" && f.size() == 2) || ((op == "take" || op == "notake") && f.size() == 3)) {
      platform::NamedEvent* event = EventNamed(f[1]);
      if (event == nullptr) return seam::kEventFailed;
      if (op == "set") return event->Set() ? seam::kOk : seam::kEventFailed;
      const bool taken = event->Wait(static_cast<std::uint32_t>(std::atoi(f[2].c_str())));
      if (op == "take") return taken ? seam::kOk : seam::kWaitFailed;
      return taken ? seam::kWaitSucceeded : seam::kOk;
    }
    if ((op == "mapwrite" || op == "mapcheck") && f.size() == 4) {
      return Pattern(op == "mapwrite", f[1], std::strtoull(f[2].c_str(), nullptr, 10),
                     static_cast<std::uint32_t>(std::atoi(f[3].c_str())));
    }
    if (op == "spawn" && f.size() == 2) {
      child_ = StartSleeper(f[1]);
      return child_ ? seam::kOk : seam::kSpawnFailed;
    }
    if (op == "spawnthread" && f.size() == 2) {
      std::thread starter([this, &f] { child_ = StartSleeper(f[1]); });
      starter.join();
      return child_ ? seam::kOk : seam::kSpawnFailed;
    }
    if (op == "ignoresignals" && f.size() == 1) {
      std::signal(SIGINT, SIG_IGN);
      std::signal(SIGTERM, SIG_IGN);
      return seam::kOk;
    }
    if (op == "sleep" && f.size() == 2) {
      platform::SleepMs(static_cast<std::uint32_t>(std::atoi(f[1].c_str())));
      return seam::kOk;
    }
    return seam::kBadStep;
  }

 private:
  // Opened with manual reset and signalled, the opposite of what the tests
  // create, so a test sees whether an existing event kept its own state.
  platform::NamedEvent* EventNamed(const std::string& name) {
    auto it = events_.find(name);
    if (it == events_.end()) {
      std::uint32_t error = 0;
      platform::NamedEvent event =
          platform::NamedEvent::CreateOrOpen(Wide(name).c_str(), true, true, &error);
      if (!event) return nullptr;
      it = events_.emplace(name, std::move(event)).first;
    }
    return &it->second;
  }

  static int Pattern(bool write, const std::string& name, std::size_t bytes, std::uint32_t seed) {
    std::uint32_t error = 0;
    platform::FileMapping mapping = platform::FileMapping::Open(Wide(name).c_str(), &error);
    if (!mapping) return seam::kMappingFailed;
    platform::MappedView view = mapping.Map(bytes, &error);
    if (!view) return seam::kMappingFailed;
    auto* words = reinterpret_cast<std::uint32_t*>(view.data());
    for (std::size_t i = 0; i < bytes / 4; ++i) {
      if (write) {
        words[i] = seam::PatternWord(i, seed);
      } else if (words[i] != seam::PatternWord(i, seed)) {
        return seam::kPatternMismatch;
      }
    }
    return seam::kOk;
  }

  platform::PipeServer server_;
  platform::PipeClient pipe_;
  platform::Process child_;
  std::map<std::string, platform::NamedEvent> events_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "echo") == 0) return Echo(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "echoenv") == 0) return EchoEnvironment(argv);
  Peer peer;
  for (int i = 1; i < argc; ++i) {
    const std::vector<std::string> fields = seam::Fields(argv[i]);
    if (fields[0] == "exit" && fields.size() == 2) return std::atoi(fields[1].c_str());
    const int code = peer.Run(fields);
    if (code != seam::kOk) return code;
  }
  return seam::kOk;
}
