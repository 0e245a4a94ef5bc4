#pragma once

#include <string>

// How a TLS client checks its peers. The defaults are those of the window: the system's trusted
// certificates, chain and name checked.
struct TlsSettings {
  std::string caFile;      // PEM certificates trusted as well as the system's; empty for none
  bool verifyPeer = true;  // false: neither the chain nor the name is checked
};
