/*
 * Holds what the parts of one run share, such as settings, pacing, connections and session, all
 * set up from one CrawlSettings. OpenTls makes the TLS client at its first use and runs a
 * handshake for each stream. StorageFailed passes errors of a full or read-only disk to
 * CannotStore, which notes the first one and sets the global stop flag.
 */
#include "engine/context/crawl_context.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "engine/context/connection_pool.h"
#include "engine/context/stop_flag.h"
#include "log/activity_log.h"
#include "net/tls_stream.h"

// The parameter is moved from first, so the other members must read settings_ and not `settings`.
CrawlContext::CrawlContext(CrawlSettings settings)
    : settings_(std::move(settings)),
      limits_(settings_.limits),
      spacing_(settings_.pace, settings_.pacing),
      rateLimit_(settings_.pace, settings_.pacing),
      connections_(std::make_unique<ConnectionPool>(settings_.fetch.jobs)),
      keepsEvery_(KeepsConnections(settings_.fetch)),
      referrers_(settings_.files.spider ? std::make_unique<LinkReferrers>() : nullptr),
      session_(settings_.session, keepsEvery_ || settings_.retrieval.updateMode) {}

CrawlContext::~CrawlContext() = default;

std::unique_ptr<TlsStream> CrawlContext::OpenTls(int socket, const std::string& host,
                                                 std::uint16_t port,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 const std::atomic<int>* cancel,
                                                 RetrievalOutcome& failure, LogSink& log) {
  TlsClient* client = nullptr;
  {
    std::lock_guard lock(tlsMutex_);
    // Made once and then shared by later calls. A failed Create leaves it null, so the next call
    // tries again.
    if (!tlsClient_) {
      std::string error;
      tlsClient_ = TlsClient::Create(settings_.tls, error);
      if (!tlsClient_) {
        log.Write("TLS with " + LogSafeText(host) + " failed: " + error, 2);
        failure = RetrievalOutcome::OtherFailure;
        return nullptr;
      }
    }
    // Only the pointer is fetched under the lock; the handshake runs outside it, so that a slow
    // server does not hold up other threads.
    client = tlsClient_.get();
  }
  auto stream =
      std::make_unique<TlsStream>(*client, socket, host, port, settings_.net.receiveMs, log);
  if (!stream->Handshake(deadline, cancel)) {
    // A stop is asked about first, since a cancelled handshake fails as well and would otherwise
    // be reported as the network's failure.
    failure = cancel && cancel->load()       ? RetrievalOutcome::Stopped
              : stream->VerificationFailed() ? RetrievalOutcome::TlsVerificationFailure
                                             : RetrievalOutcome::NetworkFailure;
    return nullptr;
  }
  return stream;
}

// No space, quota used up, read-only file system: these would meet the next file too, unlike an
// error of a single file.
bool IsStorageExhausted(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS; }

void CrawlContext::StorageFailed(int error) const {
  if (IsStorageExhausted(error)) CannotStore(error);
}

void CrawlContext::CannotStore(int error) const {
  int none = 0;
  // Succeeds only while no failure is stored, so of several threads failing at once one logs the
  // message, and its errno stays.
  if (!storageFailure_.compare_exchange_strong(none, error)) return;  // said once
  LogMessage("Files can no longer be stored here (" + std::generic_category().message(error) +
                 "): the run stops",
             0);
  none = 0;
  g_bStop.compare_exchange_strong(none, kStopByStorageFailure);  // a STOP pressed stays one
}

void CrawlContext::KeepConnections() { keepsEvery_ = true; }
