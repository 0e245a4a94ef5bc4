/*
 * Keeps a port's accept queue full: it listens with backlog 0, never accepts, and takes up the
 * queue with a connection of its own.
 */
#include "tests/support/full_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FullListener::FullListener(const char* address, std::uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(port);
  socklen_t length = sizeof bound;
  if (::inet_pton(AF_INET, address, &bound.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return;
  // Read back through getsockname, since with port 0 the kernel chooses.
  port_ = ntohs(bound.sin_port);
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ::connect(filler_, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
  pollfd waiting{listener_, POLLIN, 0};
  // The listener turns readable once the filler is queued; a 10-second timeout makes this false.
  full_ = ::poll(&waiting, 1, 10000) == 1;
}

FullListener::~FullListener() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}
