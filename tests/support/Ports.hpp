#pragma once

// A TCP port on 127.0.0.1 that was free a moment ago: the kernel picks it for a socket bound to
// port 0, which is then closed. Another process may take it before the caller binds it, so
// callers that start a server on it should retry with a new port when the bind fails. Servers
// that can bind port 0 themselves (HttpsServer does) need none of this.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("testsupport: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("testsupport: no free loopback port");
  return ntohs(addr.sin_port);
}

}  // namespace testsupport
