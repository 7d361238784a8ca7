/*
 * Gives the player tests what they need at run time: scratch directories, external programs run
 * with a time limit, unused ports and a private nginx. Programs start through Start(); Run() adds
 * the wait and the kill. Port questions are answered by reading the kernel's socket tables, so
 * asking never opens a connection. Nginx builds on the rest: it writes its configuration into the
 * caller's directory, starts the server, then polls for the pid file and the port before it counts
 * as running.
 */
#include "MediaTools.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/Wait.h"

namespace media {

namespace fs = std::filesystem;

// The name joins tag, process id and a counter shared by the whole process, as in ozq-tone-4242-1.
// create_directory returns true only for a directory it made itself, so one left by an earlier
// process with the same id is passed over, not reused.
TempDir::TempDir(const std::string& tag) {
  static int counter = 0;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    const fs::path candidate = base / ("ozq-" + tag + "-" + std::to_string(platform::CurrentProcessId()) +
                                       "-" + std::to_string(++counter));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
    // Ends the search where no directory can be made at all; path_ then stays empty and the
    // destructor removes nothing.
    if (counter > 1000) return;
  }
}

TempDir::~TempDir() {
  std::error_code error;
  if (!path_.empty()) fs::remove_all(path_, error);
}

platform::Process Start(const std::string& program, const std::string& arguments) {
  std::uint32_t error = 0;
  return platform::Process::Start(platform::Utf8ToUtf16(program), platform::Utf8ToUtf16(arguments), &error);
}

int Run(const std::string& program, const std::string& arguments, std::uint32_t timeoutMs) {
  platform::Process process = Start(program, arguments);
  if (!process) return -1;
  int code = -1;
  if (!process.Wait(timeoutMs, &code)) {
    process.Kill();
    // Gives the killed process time to end, so that it no longer writes files the caller goes on
    // to use; its exit code is dropped for -1.
    process.Wait(2000, &code);
    return -1;
  }
  return code;
}

std::string Quiet() { return "-hide_banner -nostdin -nostats -loglevel error -y"; }

namespace {

// Local ports in LISTEN state (0A) from /proc/net/tcp and tcp6, and bound
// ones (07) from udp and udp6.
std::vector<int> ListeningPorts() {
  std::vector<int> ports;
  const struct {
    const char* table;
    const char* state;
  } tables[] = {{"/proc/net/tcp", "0A"}, {"/proc/net/tcp6", "0A"}, {"/proc/net/udp", "07"}, {"/proc/net/udp6", "07"}};
  for (const auto& [table, listening] : tables) {
    // A table that cannot be opened, such as tcp6 without IPv6, simply adds no ports.
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const std::size_t colon = local.rfind(':');
      if (colon == std::string::npos || state != listening) continue;
      // The port is the hexadecimal part after the last colon: 0100007F:1F90 gives 8080.
      ports.push_back(static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
  }
  return ports;
}

bool Listening(int port) {
  for (int p : ListeningPorts())
    if (p == port) return true;
  return false;
}

}  // namespace

int FreePort() {
  // Process 45123 starts at 20000 + 5123 = 25123. The spot is kept between calls and moves on with
  // each try, so two calls in a row give different ports even while the first is not yet bound.
  // Nothing reserves the port, which is why OnFreePort tries again.
  static int next = 20000 + static_cast<int>(platform::CurrentProcessId() % 20000);
  for (int tries = 0; tries < 1000; ++tries) {
    const int port = next;
    next = next >= 60000 ? 20000 : next + 1;
    if (!Listening(port)) return port;
  }
  return 0;
}

bool WaitListening(int port, std::uint32_t timeoutMs) {
  return support::WaitUntil([port] { return Listening(port); }, timeoutMs, 20);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

namespace {

bool RunningAsRoot() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    std::istringstream fields(line.substr(4));
    int real = -1;
    fields >> real;
    return real == 0;
  }
  return false;
}

}  // namespace

Nginx::Nginx(const std::string& dir, const std::string& root, int httpPort, int rtmpPort, bool tls) : dir_(dir) {
  const std::string certificate = dir + "/cert.pem", key = dir + "/key.pem";
  // A certificate already in the directory is used again, so further attempts there skip openssl.
  // When openssl fails, no process is started and Running() stays false.
  if (tls && httpPort != 0 && !FileExists(certificate) &&
      Run(kOpenssl,
          "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
          " -keyout " + key + " -out " + certificate,
          30000) != 0) {
    WriteFile(dir + "/error.log", "openssl could not make a certificate for 127.0.0.1\n");
    return;
  }
  std::string conf;
  // Loaded only for RTMP, so that HTTP works where the module is not installed.
  if (rtmpPort != 0) conf += "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n";
  if (RunningAsRoot()) conf += "user root;\n";
  // Keeps the server in the very process that process_ holds, so that killing it leaves no worker
  // behind on the port.
  conf += "daemon off;\nmaster_process off;\n";
  conf += "pid " + dir + "/nginx.pid;\n";
  conf += "error_log " + dir + "/error.log warn;\n";
  conf += "events { worker_connections 64; }\n";
  if (httpPort != 0) {
    conf += "http {\n";
    conf += "  access_log off;\n";
    conf += "  client_body_temp_path " + dir + "/body;\n";
    conf += "  proxy_temp_path " + dir + "/proxy;\n";
    conf += "  fastcgi_temp_path " + dir + "/fastcgi;\n";
    conf += "  uwsgi_temp_path " + dir + "/uwsgi;\n";
    conf += "  scgi_temp_path " + dir + "/scgi;\n";
    conf += "  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n";
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(httpPort) + (tls ? " ssl" : "") + ";\n";
    if (tls) conf += "    ssl_certificate " + certificate + ";\n    ssl_certificate_key " + key + ";\n";
    conf += "    root " + root + ";\n  }\n}\n";
  }
  if (rtmpPort != 0) {
    conf += "rtmp {\n  server {\n    listen 127.0.0.1:" + std::to_string(rtmpPort) + ";\n";
    conf += "    application live { live on; }\n  }\n}\n";
  }
  WriteFile(dir + "/nginx.conf", conf);
  const std::string pidFile = dir + "/nginx.pid";
  // A pid file left from an earlier start in this directory would end the wait below at once.
  std::remove(pidFile.c_str());
  process_ = Start(kNginx, "-p " + dir + " -e " + dir + "/error.log -c " + dir + "/nginx.conf");
  if (!process_) return;
  // Someone listening is not enough: when another process has the port, our
  // nginx tries to bind for 2.5 s and ends, and the listener is somebody
  // else. It writes its pid file only once it has bound.
  running_ = support::WaitUntil([&] { return FileExists(pidFile); }, 5000, 20) &&
             (httpPort == 0 || WaitListening(httpPort, 5000)) && (rtmpPort == 0 || WaitListening(rtmpPort, 5000));
}

std::unique_ptr<Nginx> Nginx::OnFreePort(const std::string& dir, const std::string& root, bool http,
                                         int* port, bool tls) {
  std::unique_ptr<Nginx> nginx;
  // After five failures the last server is returned, not null: callers must check Running(), and
  // Log() can tell why.
  for (int attempt = 0; attempt < 5; ++attempt) {
    *port = FreePort();
    nginx.reset();  // the failed one first
    nginx = std::make_unique<Nginx>(dir, root, http ? *port : 0, http ? 0 : *port, tls);
    if (nginx->Running()) break;
  }
  return nginx;
}

Nginx::~Nginx() {
  if (!process_) return;
  process_.Kill();
  int code = 0;
  process_.Wait(5000, &code);
}

std::string Nginx::Log() const { return ReadFile(dir_ + "/error.log"); }

// In cmdline a zero byte ends each argument, so empty ones are kept, and the program's own name
// comes first. An unreadable file gives an empty list.
std::vector<std::string> ProcessArguments(std::uint32_t pid) {
  const std::string raw = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> arguments;
  std::string current;
  for (char c : raw) {
    if (c == '\0') {
      arguments.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return arguments;
}

}  // namespace media
