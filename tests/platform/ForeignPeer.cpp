// Linux only: a client that goes straight to the socket file of a pipe,
// as whatever user it runs as (the test starts it under another uid with
// CAP_DAC_OVERRIDE, so the private directory does not stop it and the
// server's own peer check is what is tested). The server runs as root, as
// that test only runs as root.
//   foreign_peer <pipe name without prefix>
// 0: connected and the server closed the connection (refused);
// 3: connected and still open after 5 s (accepted); 2: no socket found;
// 4: connect failed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string candidates[2] = {"/tmp/ostrazq-0/" + std::string(argv[1]), ""};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    candidates[1] = std::string(runtime) + "/ostrazq/" + argv[1];
  }
  for (const std::string& path : candidates) {
    struct stat st{};
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path) ||
        stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      continue;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 4;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return 3;
    char byte;
    return recv(fd, &byte, 1, 0) <= 0 ? 0 : 3;
  }
  return 2;
}
