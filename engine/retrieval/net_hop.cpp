#include "engine/retrieval/net_hop.h"

#include <algorithm>

#include "base/url_userinfo.h"
#include "engine/archive/warc_archive.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/retrieval/hop_session.h"
#include "log/activity_log.h"
#include "net/connection.h"
#include "net/http_header.h"
#include "net/proxy_tunnel.h"
#include "net/tls_stream.h"

namespace {

// The most bytes of an unwanted body read to keep its connection; a longer one closes it.
constexpr long long kMaxDroppedBody = 65536;

std::string KeyOf(const HopTarget& target) {
  return (target.kind == kHttpsKind ? "https://" : "http://") + target.host + ":" +
         std::to_string(target.port);
}

}  // namespace

NetHop::NetHop(CrawlContext& context, const HopTarget& target, LogSink& log,
               const std::atomic<int>* cancel)
    : context_(context),
      target_(target),
      log_(log),
      cancel_(cancel),
      pool_(context.ConnectionsFor(target.kind == kHttpsKind)),
      key_(pool_ ? KeyOf(target) : std::string()),
      proxy_(ProxyOf(context, target)),
      socket_(kNoSocket) {}

NetHop::~NetHop() { Close(); }

bool NetHop::Handshake(int socket, LogSink& log, RetrievalOutcome& failure) {
  // The handshake counts against the header's time-out.
  headerDeadline_ = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(context_.settings().net.receiveMs);
  std::unique_ptr<TlsStream> tls =
      context_.OpenTls(socket, target_.host, target_.port, headerDeadline_, cancel_, failure, log);
  if (!tls) return false;
  if (Keeps())
    kept_->SetTls(std::move(tls));
  else
    tls_ = std::move(tls);
  return true;
}

int NetHop::ConnectTo(int& socket, LogSink& log) {
  const NetTimeouts& timeouts = context_.settings().net;
  const AddressFamilies families = context_.settings().address.families;
  if (proxy_)
    return ConnectToHost(socket, proxy_->host, proxy_->port, cancel_, timeouts.connectMs, log,
                         families);
  return ConnectToHost(socket, target_.host, target_.port, cancel_, timeouts.connectMs, log,
                       families);
}

bool NetHop::Tunnel(ByteStream& plain, LogSink& log, RetrievalOutcome& failure) {
  headerDeadline_ = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(context_.settings().net.receiveMs);
  const std::string authority = target_.host + ":" + std::to_string(target_.port);
  std::vector<std::string> lines;
  if (const std::string line = ProxyAuthorizationLine(*proxy_); !line.empty())
    lines.push_back(line);
  const HeaderReadContext header{proxy_->host, cancel_, headerDeadline_,
                                 context_.settings().net.receiveMs, &log};
  std::string statusLine;
  HeaderFacts facts;
  const int status = OpenProxyTunnel(plain, authority, lines, header, statusLine, facts);
  if (status >= 200 && status < 300) return true;
  if (facts.end == HeaderEnd::Cancelled) {
    failure = RetrievalOutcome::Stopped;
    return false;
  }
  if (!statusLine.empty() && statusLine.back() == '\r') statusLine.pop_back();
  log.Write("Proxy " + LogSafeText(proxy_->host) + " opened no tunnel to " +
                LogSafeText(authority) + ": " + LogSafeText(statusLine),
            2);
  failure = status == 407 ? RetrievalOutcome::AuthFailure : RetrievalOutcome::NetworkFailure;
  return false;
}

bool NetHop::OpenKept(LogSink& log) {
  const NetTimeouts& timeouts = context_.settings().net;
  int socket = kNoSocket;
  if (ConnectTo(socket, log) != 0) return false;
  kept_ = std::make_unique<KeptConnection>(socket, timeouts.receiveMs);
  reused_ = false;
  return true;
}

bool NetHop::AwaitTurn() {
  RequestSpacing& spacing = context_.spacing();
  if (!spacing.Spaces()) return true;
  // Without a wait of its own a retry keeps to the wait between requests, as wget's does.
  const bool spaced = target_.tryNumber == 1 || context_.settings().pace.waitRetry.count() == 0;
  spaced_ = spacing.BeforeRequest(spaced, cancel_);
  return spaced_;
}

int NetHop::Connect() {
  if (!AwaitTurn()) return -1;
  const NetTimeouts& timeouts = context_.settings().net;
  if (!Keeps()) {
    if (ConnectTo(socket_, log_) != 0) return -1;
    plain_.emplace(socket_, timeouts.receiveMs);
    return 0;
  }
  if (target_.freshConnection) {
    pool_->Reserve(target_.host);
    holdsPoolRoom_ = true;
    return OpenKept(log_) ? 0 : -1;
  }
  kept_ = pool_->Take(target_.host, key_);
  holdsPoolRoom_ = true;
  if (kept_) {
    reused_ = true;
    if (TlsStream* tls = kept_->tls()) tls->SetLog(log_);
    return 0;
  }
  return OpenKept(log_) ? 0 : -1;
}

bool NetHop::StartTls(RetrievalOutcome& failure) {
  if (Keeps()) {
    if (reused_ && kept_->tls()) return true;  // the session goes on
    if (proxy_ && !Tunnel(kept_->stream(), log_, failure)) return false;
    return Handshake(kept_->socket(), log_, failure);
  }
  if (proxy_ && !Tunnel(*plain_, log_, failure)) return false;
  return Handshake(socket_, log_, failure);
}

ByteStream& NetHop::Tapped(ByteStream& below, int socket) {
  stream_.reset();
  tap_.reset();
  recorder_.reset();  // a request sent again on a new connection: the first is as if not sent
  if (!context_.archive()) return below;
  recorder_.emplace(SplitUserInfo(target_.url).url, PeerAddress(socket));
  return tap_.emplace(below, *recorder_);
}

void NetHop::SendRequest() {
  if (!Keeps()) {
    ByteStream& below = tls_ ? static_cast<ByteStream&>(*tls_) : *plain_;
    stream_.emplace(Tapped(below, socket_));
    const RequestExtras extras = RequestExtrasOf(context_, target_, proxy_);
    SendGetRequest(*stream_, target_.path, target_.host, target_.ifModifiedSince,
                   target_.rangeStart, &extras);
    return;
  }
  stream_.emplace(Tapped(kept_->stream(), kept_->socket()));
  const std::uint16_t defaultPort = target_.kind == kHttpsKind ? kDefaultHttpsPort : 80;
  const RequestExtras extras = RequestExtrasOf(context_, target_, proxy_);
  stream_->Send(BuildKeptGetRequest(target_.path, target_.host, target_.port, defaultPort,
                                    target_.ifModifiedSince, target_.rangeStart, &extras));
}

int NetHop::ReadHeaderOnce(std::string& contentType, std::string& statusLine, std::string& location,
                           HeaderFacts& facts, LogSink& log) {
  HeaderReadContext header{target_.host, cancel_, headerDeadline_,
                           context_.settings().net.receiveMs, &log};
  if (!Keeps()) return ReadHttpHeader(*stream_, contentType, statusLine, location, header, &facts);
  header.asHttp11 = true;
  std::string received;
  const int status =
      ReadHttpHeader(*stream_, contentType, statusLine, location, header, &facts, &received);
  framing_ = ReadResponseFraming(received, status);
  // The body's length is the framing's: a chunked body has none, whatever Content-Length the
  // header names beside it, and neither has one read to the close.
  if (status != 0)
    facts.contentLength = framing_.end == BodyEnd::AtLength ? framing_.length : kNoContentLength;
  return status;
}

int NetHop::ReadHeader(std::string& contentType, std::string& statusLine, std::string& location,
                       HeaderFacts& facts) {
  if (!Keeps() || !reused_) {
    status_ = ReadHeaderOnce(contentType, statusLine, location, facts, log_);
  } else {
    // A kept connection may have been closed by the server while it was idle: then it ends
    // before a byte of the answer has come, and the request goes again on a new connection, as
    // if the first had not been. One that stays silent has not been closed: its time-out stands.
    RecordedLines lines;
    status_ = ReadHeaderOnce(contentType, statusLine, location, facts, lines);
    const bool ended = facts.end == HeaderEnd::Closed || facts.end == HeaderEnd::Failed;
    if (status_ == 0 && statusLine.empty() && ended && !kept_->Quiet()) {
      stream_.reset();
      kept_.reset();
      headerDeadline_ = {};
      RetrievalOutcome unused = RetrievalOutcome::NetworkFailure;
      if (!OpenKept(log_) ||
          (target_.kind == kHttpsKind && !Handshake(kept_->socket(), log_, unused))) {
        kept_.reset();
        contentType.clear();
        location.clear();
        facts = HeaderFacts{};
        facts.end = HeaderEnd::Failed;
        return 0;
      }
      SendRequest();
      status_ = ReadHeaderOnce(contentType, statusLine, location, facts, log_);
    } else {
      lines.MoveTo(log_);
    }
  }
  if (Keeps() && stream_) body_.emplace(*stream_, framing_);
  return status_;
}

ByteStream& NetHop::Body() {
  ByteStream& body = body_ ? static_cast<ByteStream&>(*body_) : *stream_;
  if (!context_.rateLimit().Limits()) return body;
  if (!limited_) limited_.emplace(body, context_.rateLimit());
  return *limited_;
}

void NetHop::DropRestOfBody() {
  const bool small = framing_.end == BodyEnd::Chunked ||
                     (framing_.end == BodyEnd::AtLength && framing_.length <= kMaxDroppedBody);
  if (!small || !framing_.keepsOpen) return;
  if (TlsStream* tls = kept_->tls()) tls->SetLog(DiscardedLog());
  // Keeping the connection is worth one receive time-out at most: a server that drips the rest
  // would otherwise hold the run for as many time-outs as it sends bytes.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(context_.settings().net.receiveMs);
  char block[4096];
  long long dropped = 0;
  while (dropped <= kMaxDroppedBody && std::chrono::steady_clock::now() < deadline) {
    const ReceiveResult got = body_->Receive(block, sizeof block, cancel_);
    if (got.outcome != ReceiveOutcome::Data) return;
    dropped += static_cast<long long>(got.bytes);
  }
}

bool NetHop::ReadRestForArchive() {
  ExchangeRecorder& exchange = *recorder_;
  if (TlsStream* tls = tls_ ? tls_.get() : kept_ ? kept_->tls() : nullptr)
    tls->SetLog(DiscardedLog());
  const long long limit = context_.settings().retrieval.maxBodyBytes;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(context_.settings().net.receiveMs);
  char block[16384];
  while (!exchange.Complete() && (limit <= 0 || exchange.payloadBytes() <= limit)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const ReceiveResult got = Body().Receive(block, sizeof block, cancel_);
    if (got.outcome != ReceiveOutcome::Data) break;
  }
  return true;
}

Truncation NetHop::TruncationOf(const ExchangeRecorder& exchange, bool outOfTime) const {
  const long long limit = context_.settings().retrieval.maxBodyBytes;
  if ((limit > 0 && exchange.payloadBytes() > limit) || g_bStop == kStopByRunLimit)
    return Truncation::Length;
  if (outOfTime || exchange.TimedOut()) return Truncation::Time;
  return Truncation::Disconnect;
}

void NetHop::ArchiveExchange() {
  ExchangeRecorder& exchange = *recorder_;
  bool inTime = true;
  // The retrieval reads no body but a 200's; the archive keeps every answer whole.
  if (status_ != 0 && status_ != 200 && exchange.HeaderCame() && !exchange.Complete() && stream_)
    inTime = ReadRestForArchive();
  if (exchange.ResponseCame() && !exchange.Complete())
    exchange.SetTruncation(TruncationOf(exchange, !inTime));
  int error = 0;
  if (!context_.archive()->Write(exchange, error)) context_.CannotStore(error);
}

void NetHop::Close() {
  if (closed_) return;
  closed_ = true;
  if (spaced_) context_.spacing().AfterRequest();
  limited_.reset();
  if (recorder_) ArchiveExchange();
  if (!Keeps()) {
    CloseSocket(socket_);
    return;
  }
  if (!holdsPoolRoom_) return;
  bool reusable = false;
  if (kept_ && body_) {
    if (status_ != 200 && !body_->Complete()) DropRestOfBody();
    // A body read to its framed end leaves the connection clean, even when the retrieval was
    // cancelled after it: a job fetched ahead is cancelled as soon as its turn is over, which
    // may come before its worker gets here.
    // Bytes that came after the body, whether taken in already or still waiting in the TLS
    // session or on the socket, would be read as the answer to the next request.
    reusable = framing_.keepsOpen && body_->Complete() && !stream_->HasWaiting() && kept_->Quiet();
  }
  if (kept_) {
    if (TlsStream* tls = kept_->tls()) tls->SetLog(DiscardedLog());
  }
  body_.reset();
  stream_.reset();
  pool_->Done(target_.host, key_, std::move(kept_), reusable);
}

std::unique_ptr<Hop> LiveHops::Open(const HopTarget& target) {
  return std::make_unique<NetHop>(context_, target, ActivityLog(), &g_bStop);
}
