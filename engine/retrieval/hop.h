#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/context/retrieval_outcome.h"
#include "engine/retrieval/prepared_body.h"
#include "engine/session/run_session.h"
#include "net/byte_stream.h"
#include "net/http_header.h"

// One request of a retrieval and its response: the URL fetched (a typed one, or a Location
// followed), as SplitUrl gave it.
struct HopTarget {
  std::string url;  // without its fragment
  int kind = 0;     // kHttpKind or kHttpsKind
  std::string host;
  std::uint16_t port = 0;  // as SplitUrl gives it: 0 for http's default
  std::string path;        // never empty
  int redirects = 0;       // 302s followed before this request
  // In update mode, the If-Modified-Since the request carries (the IMF-fixdate of the earlier
  // copy's time, engine/update/update_mode.h); empty for none, as ever without update mode.
  std::string ifModifiedSince;
  // With --continue, the size of the file there from before: the request asks for the body from
  // that byte on ("Range: bytes=N-"); 0 for the whole body, as ever without --continue.
  long long rangeStart = 0;
  // With connections kept open, the hop opens a connection of its own instead of taking an idle
  // one: the way to ask again when an answer on a kept connection could not be trusted.
  bool freshConnection = false;
  // Which try of the request this is, from 1 (PaceSettings::tries): a retry has waited its own
  // wait, and so is not kept to the wait between requests (RequestSpacing) as well.
  int tryNumber = 1;
  // The user name and password the hop may answer a login challenge with: those of its URL
  // ("http://u:pw@host/", split off before the host is looked up), or those of the hop it was
  // redirected from on the same origin. Used only where the run answers challenges.
  HopLogin login;
  // The Cookie and Authorization values the request carries, empty for none: what the run's
  // cookies and logins give it just before it is sent (engine/retrieval/hop_session.h).
  std::string cookie;
  std::string authorization;
  // The authorization answers the server's challenge, so a second 401 means the login was
  // refused; `basic` when it is Basic's.
  bool answersChallenge = false;
  bool basic = false;
};

// The network steps of one hop, in the order a retrieval takes them, each giving what the
// network gave: where a step writes log lines (a failed connect, a failed handshake, a header
// that timed out, a TLS session that ended without close_notify), they are written as the step
// returns. A hop either takes its steps now (NetHop) or gives what was recorded when it was
// fetched ahead of its turn; the retrieval that asks cannot tell the two apart.
class Hop {
 public:
  virtual ~Hop() = default;

  // ConnectToHost's answer: 0 when connected; -1 when not, its lines written, or silently when
  // STOP cut it.
  virtual int Connect() = 0;
  // The TLS handshake of an https hop: false when it failed (its line written) or STOP cut it,
  // with the retrieval's outcome in `failure` (as CrawlContext::OpenTls gives it).
  virtual bool StartTls(RetrievalOutcome& failure) = 0;
  virtual void SendRequest() = 0;
  // ReadHttpHeader's answer, with what it found out in `facts`.
  virtual int ReadHeader(std::string& contentType, std::string& statusLine, std::string& location,
                         HeaderFacts& facts) = 0;
  // The body, from its first byte; its receives, and why the last one failed, are the body
  // loop's.
  virtual ByteStream& Body() = 0;
  // The hop is over: its connection is closed, or kept for the next request where it can be.
  virtual void Close() = 0;
  // What a worker did with the body ahead of its turn, for the body loop; null for a hop whose
  // body comes now.
  virtual PreparedBody* Prepared() { return nullptr; }
};

// Where the hops of one retrieval come from.
class HopSource {
 public:
  virtual ~HopSource() = default;
  virtual std::unique_ptr<Hop> Open(const HopTarget& target) = 0;
};
