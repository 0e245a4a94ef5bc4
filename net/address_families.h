#pragma once

// Which address families a host is reached over (the runner's -4 and -6); by default both, IPv4
// first where a host has both.
enum class AddressFamilies {
  Both,
  Inet4Only,  // --inet4-only: IPv4 addresses alone are looked up and connected to
  Inet6Only,  // --inet6-only: IPv6 addresses alone
};
