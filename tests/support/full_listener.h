#pragma once

#include <cstdint>

// A listener on an IPv4 loopback address that never accepts, with its queue full, so that every
// further connect to it is left hanging, as to a host that drops every packet: a listen backlog
// of 0 holds one connection waiting to be accepted, and once one waits the kernel drops every
// SYN that comes after it. The queue is full when the listener turns readable, which is waited
// for (the bound only keeps a broken set-up from hanging the test); full() tells.
class FullListener {
 public:
  // On `address` ("127.0.0.1", "127.0.0.2", ...) and `port`, 0 for a free one.
  explicit FullListener(const char* address = "127.0.0.1", std::uint16_t port = 0);
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  bool full() const { return full_; }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
  bool full_ = false;
};
