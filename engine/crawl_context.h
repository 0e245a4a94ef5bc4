#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/crawl_settings.h"
#include "engine/retrieval_outcome.h"
#include "engine/run_limits.h"

class ControlSurface;
class OfflineCopy;
class TlsClient;
class TlsStream;

// One crawl run as its retrievals see it: the settings the run was started with, what it has taken
// in against its limits, what the run keeps for its https URLs, the TLS client with the sessions
// that later handshakes with the same host and port resume, and, when the run makes one, its
// offline copy. Made by the crawl run at its start (or by a test) and handed down to every
// retrieval, connection, receive and store of the run; used on the crawl thread only.
class CrawlContext {
 public:
  explicit CrawlContext(CrawlSettings settings = {});
  ~CrawlContext();
  CrawlContext(const CrawlContext&) = delete;
  CrawlContext& operator=(const CrawlContext&) = delete;

  const CrawlSettings& settings() const { return settings_; }
  RunLimits& limits() { return limits_; }

  // TLS on a connected socket, its handshake made by `deadline`; null when the handshake failed
  // or was cut short by *cancel (a failure has written its line), with the retrieval's outcome
  // in `failure`: Stopped, TlsVerificationFailure, NetworkFailure for any other failed
  // handshake, or OtherFailure when TLS cannot be set up. The TLS client is made at the run's
  // first https URL, from the run's TLS settings; a CA file that cannot be read then fails that
  // handshake and every later one with a line of their own.
  std::unique_ptr<TlsStream> OpenTls(int socket, const std::string& host, std::uint16_t port,
                                     std::chrono::steady_clock::time_point deadline,
                                     const std::atomic<int>* cancel, RetrievalOutcome& failure);

  // The run makes an offline copy (engine/offline_copy.h) from here on; its start pages are the
  // page list's entries now.
  void BeginOfflineCopy(ControlSurface& window);
  // The run's offline copy; null when the run makes none.
  OfflineCopy* offlineCopy() const { return offlineCopy_.get(); }

 private:
  const CrawlSettings settings_;
  RunLimits limits_;
  std::unique_ptr<TlsClient> tlsClient_;
  std::unique_ptr<OfflineCopy> offlineCopy_;
};
