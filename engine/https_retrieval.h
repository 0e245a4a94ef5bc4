#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/control_surface.h"
#include "net/tls_stream.h"

// Whether https:// URLs are fetched: the window's menu item "Fetch https:// Pages" or the
// runner's --https, read like a check box at the moment it is needed.
bool HttpsSwitchedOn(ControlSurface& window);

// How the runs that follow check TLS peers. The runner sets them from --ca-certificate and
// --no-check-certificate; the window keeps the defaults, the system's trusted certificates.
void SetTlsSettings(const TlsSettings& settings);
TlsSettings GetTlsSettings();

// False, with the reason in `error`, when the settings cannot be used (a CA file that cannot be
// read).
bool CheckTlsSettings(const TlsSettings& settings, std::string& error);

// What one crawl run keeps for its https URLs: the TLS client, made at the first of them with the
// settings in force then, and with it the sessions that later handshakes with the same host and
// port resume.
class RunTls {
 public:
  RunTls();
  ~RunTls();
  RunTls(const RunTls&) = delete;
  RunTls& operator=(const RunTls&) = delete;

  // TLS on a connected socket, its handshake made by `deadline`; null when the handshake failed
  // or was cut short by *cancel (a failure has written its line).
  std::unique_ptr<TlsStream> Open(int socket, const std::string& host, std::uint16_t port,
                                  std::chrono::steady_clock::time_point deadline,
                                  const std::atomic<int>* cancel);

 private:
  std::unique_ptr<TlsClient> client_;
};
