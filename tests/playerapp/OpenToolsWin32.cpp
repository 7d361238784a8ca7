/*
 * Holds a listening loopback socket over Winsock, whose startup must precede the socket calls, so
 * Impl also records whether it succeeded; FIFO requests are refused.
 */
#include "OpenTools.h"

#include <winsock2.h>

namespace opentools {

struct SilentServer::Impl {
  bool started = false;
  SOCKET socket = INVALID_SOCKET;
  int port = 0;
};

SilentServer::SilentServer() : impl_(std::make_unique<Impl>()) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  impl_->started = true;
  impl_->socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  // On failure port stays 0, and the destructor still closes a socket that was opened.
  if (impl_->socket == INVALID_SOCKET ||
      bind(impl_->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl_->socket, 16) != 0 ||
      getsockname(impl_->socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  impl_->port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  // The socket closes first, while Winsock is still up; WSACleanup must pair only with a
  // successful WSAStartup.
  if (impl_->socket != INVALID_SOCKET) closesocket(impl_->socket);
  if (impl_->started) WSACleanup();
}

int SilentServer::Port() const { return impl_->port; }

bool MakeFifo(const std::string&, std::string* why) {
  *why = "Windows has no FIFOs nor /dev in its file system";
  return false;
}

}  // namespace opentools
