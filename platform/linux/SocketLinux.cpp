#ifndef __linux__
#error "Linux port compiled for another system"
#endif

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/Port.h"

namespace platform {
namespace port {

int OpenStreamSocket(bool nonBlocking) {
  return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

int AcceptNonBlocking(int listener) {
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

bool PeerIsCurrentUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// /proc/net/unix lists every bound socket of this network namespace by
// path. A socket that is bound but not yet listening counts too, so a
// creator in the middle of Create does not lose its file to another.
bool SocketIsBound(const char* path) {
  FILE* table = std::fopen("/proc/net/unix", "re");
  if (table == nullptr) return true;
  bool found = false;
  char line[512];
  while (!found && std::fgets(line, sizeof(line), table) != nullptr) {
    // "Num RefCount Protocol Flags Type St Inode Path": the path follows the
    // seventh field.
    char* p = line;
    for (int field = 0; field < 7 && p != nullptr; ++field) {
      while (*p == ' ') ++p;
      p = std::strchr(p, ' ');
    }
    if (p == nullptr) continue;
    while (*p == ' ') ++p;
    p[std::strcspn(p, "\n")] = '\0';
    found = std::strcmp(p, path) == 0;
  }
  std::fclose(table);
  return found;
}

ssize_t SendNoSignal(int fd, const void* data, std::size_t size, bool dontWait) {
  return send(fd, data, size, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
}

const short kPollPeerClosed = POLLRDHUP;

}  // namespace port
}  // namespace platform
