#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/context/crawl_settings.h"
#include "engine/context/link_referrers.h"
#include "engine/context/rate_limit.h"
#include "engine/context/request_spacing.h"
#include "engine/context/retrieval_outcome.h"
#include "engine/context/run_limits.h"
#include "engine/session/run_session.h"
#include "log/log_sink.h"

class ConnectionPool;
class CrawlScope;
class NameClaims;
class RetrievalMode;
class StrayFiles;
class TlsClient;
class TlsStream;
class WarcArchive;

// One crawl run as its retrievals see it: the settings the run was started with, what it has taken
// in against its limits, what the run keeps for its https URLs, the TLS client with the sessions
// that later handshakes with the same host and port resume, the pool of the connections kept
// open (ConnectionsFor), and the run's retrieval mode, where it is not the crawl's
// own reading of pages. Made by the crawl run at its start (or by a test) and handed down to every
// retrieval, connection, receive and store of the run. The threads that fetch ahead of the crawl
// thread share its TLS client and its connections; the limits are the crawl thread's alone.
// Whether a failure to store a file with this errno means that no file can be stored any more:
// the file system is full (ENOSPC), the user's quota is used up (EDQUOT), or it is read-only
// (EROFS).
bool IsStorageExhausted(int error);

class CrawlContext {
 public:
  explicit CrawlContext(CrawlSettings settings = {});
  ~CrawlContext();
  CrawlContext(const CrawlContext&) = delete;
  CrawlContext& operator=(const CrawlContext&) = delete;

  const CrawlSettings& settings() const { return settings_; }
  RunLimits& limits() { return limits_; }
  // The wait between the run's requests and its rate limit (PaceSettings), for every thread.
  RequestSpacing& spacing() { return spacing_; }
  RateLimit& rateLimit() { return rateLimit_; }
  // The connections kept open (the run's end closes those idle), whichever requests use them.
  ConnectionPool* connections() const { return connections_.get(); }
  // Where a request over https (`https`) or plain http keeps its connection: the run's pool, or
  // null where each such request has a connection of its own. https always keeps its
  // connections, so that one handshake serves a host's requests; plain http keeps them with
  // more than one job and for the offline copy (KeepsConnections, KeepConnections), and else
  // has the HTTP/1.0 request on a connection of its own.
  ConnectionPool* ConnectionsFor(bool https) const {
    return https || keepsEvery_ ? connections_.get() : nullptr;
  }

  // TLS on a connected socket, its handshake made by `deadline`; null when the handshake failed
  // or was cut short by *cancel (a failure has written its line), with the retrieval's outcome
  // in `failure`: Stopped, TlsVerificationFailure, NetworkFailure for any other failed
  // handshake, or OtherFailure when TLS cannot be set up. The TLS client is made at the run's
  // first https URL, from the run's TLS settings; a CA file that cannot be read then fails that
  // handshake and every later one with a line of their own. The lines go to `log`, which the
  // stream keeps for its own.
  std::unique_ptr<TlsStream> OpenTls(int socket, const std::string& host, std::uint16_t port,
                                     std::chrono::steady_clock::time_point deadline,
                                     const std::atomic<int>* cancel, RetrievalOutcome& failure,
                                     LogSink& log = ActivityLog());

  // Storing a file failed with `error`, an errno: where it says that no file can be stored any
  // more (IsStorageExhausted), the run stops at once, as at STOP: the first such failure logs
  // "Files can no longer be stored here (<reason>): the run stops" at level 0 and sets g_bStop
  // to kStopByStorageFailure (unless a stop came first); the crawl run tells its observer at its
  // end. Any other error is the file's own and changes nothing here. May be called on any
  // thread, and on a context held as const, as a log line is written.
  void StorageFailed(int error) const;
  // The same for an errno that stops the run whatever it is: the run directory cannot be
  // written at all.
  void CannotStore(int error) const;
  // The errno that stopped the run for want of storage; 0 while none did.
  int storageFailure() const { return storageFailure_.load(); }

  // The run's plain http connections are kept open from here on too, as many to a host as it
  // has jobs (the offline copy's requests, which take a page and then everything it shows from
  // the same hosts).
  void KeepConnections();

  // How the run reads pages (engine/retrieval/retrieval_mode.h), chosen once at its start and
  // owned by whoever chose it; null for the crawl's own reading of pages.
  RetrievalMode* mode() const { return mode_; }
  void SetMode(RetrievalMode* mode) { mode_ = mode; }

  // With --spider, where each entry of the run was found (engine/context/link_referrers.h); null
  // for a run without it.
  LinkReferrers* referrers() const { return referrers_.get(); }

  // What the run removes of the new files that earlier runs left beside the files it stores
  // (engine/placement/stray_files.h), owned by the crawl run; null for none.
  StrayFiles* strays() const { return strays_; }
  void SetStrays(StrayFiles* strays) { strays_ = strays; }

  // What the run presents to servers: its identity, cookies, logins and proxies
  // (engine/session/run_session.h), for every thread of the run.
  RunSession& session() { return session_; }
  const RunSession& session() const { return session_; }

  // The names that files prepared ahead of their turn hold (engine/placement/prepared_file.h),
  // owned by the workers that fetch ahead; null without them. What the turn stores itself
  // reserves its name there first.
  NameClaims* nameClaims() const { return nameClaims_; }
  void SetNameClaims(NameClaims* claims) { nameClaims_ = claims; }

  // What the run's scope options let it queue and store (engine/scope/crawl_scope.h), made by the
  // crawl run from its start pages when any is given; null for none, and then nothing of it is
  // asked.
  CrawlScope* scope() const { return scope_; }
  void SetScope(CrawlScope* scope) { scope_ = scope; }
  // The web archive every hop writes its request and response to (engine/archive/), owned by
  // the crawl run; null for none (no --warc-file).
  WarcArchive* archive() const { return archive_; }
  void SetArchive(WarcArchive* archive) { archive_ = archive; }

 private:
  const CrawlSettings settings_;
  RunLimits limits_;
  RequestSpacing spacing_;
  RateLimit rateLimit_;
  std::mutex tlsMutex_;  // the TLS client is made once, by whichever thread needs it first
  std::unique_ptr<TlsClient> tlsClient_;
  std::unique_ptr<ConnectionPool> connections_;  // goes before the TLS client its sessions use
  bool keepsEvery_ = false;                      // plain http's connections are kept as well
  RetrievalMode* mode_ = nullptr;
  const std::unique_ptr<LinkReferrers> referrers_;
  StrayFiles* strays_ = nullptr;
  NameClaims* nameClaims_ = nullptr;
  CrawlScope* scope_ = nullptr;
  WarcArchive* archive_ = nullptr;
  RunSession session_;
  // Told by whatever stores a file, as a log line is: a report, not a setting of the run.
  mutable std::atomic<int> storageFailure_{0};
};
