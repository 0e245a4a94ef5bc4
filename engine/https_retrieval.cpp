/*
 * Keeps the TLS settings for the whole process behind a mutex and opens the TLS streams of a run.
 * RunTls makes its client at the first Open, so settings changed after that do not reach it.
 */
#include "engine/https_retrieval.h"

#include <mutex>

#include "log/activity_log.h"

namespace {
std::mutex g_tlsSettingsMutex;
TlsSettings g_tlsSettings;
}  // namespace

bool HttpsSwitchedOn(ControlSurface& window) { return window.IsControlTicked(IDM_FETCH_HTTPS); }

void SetTlsSettings(const TlsSettings& settings) {
  std::lock_guard lock(g_tlsSettingsMutex);
  g_tlsSettings = settings;
}

TlsSettings GetTlsSettings() {
  std::lock_guard lock(g_tlsSettingsMutex);
  // The copy is made before the lock is released.
  return g_tlsSettings;
}

bool CheckTlsSettings(const TlsSettings& settings, std::string& error) {
  // Tries the settings by building a client, which is discarded at once.
  return TlsClient::Create(settings, error) != nullptr;
}

RunTls::RunTls() = default;
RunTls::~RunTls() = default;

std::unique_ptr<TlsStream> RunTls::Open(int socket, const std::string& host, std::uint16_t port,
                                        std::chrono::steady_clock::time_point deadline,
                                        const std::atomic<int>* cancel) {
  if (!client_) {
    std::string error;
    client_ = TlsClient::Create(GetTlsSettings(), error);
    // client_ stays null here, so the next Open tries again and logs its own line.
    if (!client_) {
      LogMessage("TLS with " + LogSafeText(host) + " failed: " + error, 2);
      return nullptr;
    }
  }
  auto stream = std::make_unique<TlsStream>(*client_, socket, host, port);
  if (!stream->Handshake(deadline, cancel)) return nullptr;
  return stream;
}
