// Real media and servers for the player tests, made at run time: ffmpeg
// encodes the clips, nginx serves HLS over http, files over https and live
// RTMP on loopback.
// The tools are the build machine's (Debian's): only a build whose tests
// can start and wait for them (OZQ_TEST_NATIVE_TOOLS) runs them; the files
// and directories work everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace media {

constexpr char kFfmpeg[] = "/usr/bin/ffmpeg";
constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kOpenssl[] = "/usr/bin/openssl";
// Why a case that serves its media with nginx skips where the tests cannot
// start the build machine's programs.
constexpr char kNoNginx[] = "needs nginx, a Linux program, which a Windows program under Wine cannot wait for";
// The same for a case whose stream the build machine's ffmpeg sends.
constexpr char kNoSender[] = "needs ffmpeg to send the stream, a Linux program, which a Windows program under Wine cannot wait for";

// A fresh directory under the system's temporary directory, removed with
// everything in it when the owner goes.
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Starts `program` with `arguments` (split at single spaces, so no argument
// may hold a space) and waits up to timeoutMs. The exit code, or -1 when it
// could not start or had to be killed.
int Run(const std::string& program, const std::string& arguments, std::uint32_t timeoutMs);
platform::Process Start(const std::string& program, const std::string& arguments);

// ffmpeg's options for a quiet, non-interactive run.
std::string Quiet();

// A port nothing listens on now, in TCP or UDP (from /proc/net), starting
// the search at a spot made from the process id.
int FreePort();
// True once something listens on `port` (checked in /proc/net), waiting up
// to timeoutMs.
bool WaitListening(int port, std::uint32_t timeoutMs);

// nginx in the foreground as a single process with a configuration written
// into `dir`: http serving `root` on httpPort (0: none), over TLS with a
// self-signed certificate for 127.0.0.1 when `tls` is true, and an RTMP
// "live" application on rtmpPort (0: none). Stopped by the destructor.
class Nginx {
 public:
  Nginx(const std::string& dir, const std::string& root, int httpPort, int rtmpPort, bool tls = false);
  // Starts one on a free port (HTTP when http is true, else RTMP), trying
  // other ports when another process took the one picked first.
  static std::unique_ptr<Nginx> OnFreePort(const std::string& dir, const std::string& root, bool http,
                                           int* port, bool tls = false);
  ~Nginx();
  bool Running() const { return running_; }
  std::string Log() const;

 private:
  std::string dir_;
  platform::Process process_;
  bool running_ = false;
};

bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A process's arguments, from /proc.
std::vector<std::string> ProcessArguments(std::uint32_t pid);

}  // namespace media
