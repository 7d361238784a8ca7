/*
 * Opens a listening loopback socket in the constructor and keeps its descriptor and port in Impl
 * until the destructor closes it.
 */
#include "OpenTools.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace opentools {

struct SilentServer::Impl {
  int fd = -1;
  int port = 0;
};

SilentServer::SilentServer() : impl_(std::make_unique<Impl>()) {
  impl_->fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed sin_port makes bind take a free port, which getsockname then reads back; a failure
  // at any step leaves port at 0.
  if (impl_->fd < 0 || bind(impl_->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl_->fd, 16) != 0 || getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  impl_->port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (impl_->fd >= 0) close(impl_->fd);
}

int SilentServer::Port() const { return impl_->port; }

bool MakeFifo(const std::string& path, std::string* why) {
  // A path that already exists fails too, with EEXIST.
  if (mkfifo(path.c_str(), 0600) == 0) return true;
  *why = "mkfifo " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace opentools
