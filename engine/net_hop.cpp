/*
 * Takes one request through the network, each step building the layer that the next one uses:
 * Connect makes the socket and the plain stream, StartTls may put TLS over the socket, and
 * SendRequest lays the read-ahead stream on top. ReadHeader and Body then share that stream, so
 * body bytes received along with the header are not lost.
 */
#include "engine/net_hop.h"

#include "engine/stop_flag.h"
#include "engine/url_split.h"
#include "net/connection.h"
#include "net/http_header.h"
#include "net/tls_stream.h"

NetHop::NetHop(CrawlContext& context, const HopTarget& target, LogSink& log,
               const std::atomic<int>* cancel)
    : context_(context), target_(target), log_(log), cancel_(cancel), socket_(kNoSocket) {}

NetHop::~NetHop() { Close(); }

int NetHop::Connect() {
  const NetTimeouts& timeouts = context_.settings().net;
  if (ConnectToHost(socket_, target_.host, target_.port, cancel_, timeouts.connectMs, log_) != 0)
    return -1;
  plain_.emplace(socket_, timeouts.receiveMs);
  return 0;
}

bool NetHop::StartTls(RetrievalOutcome& failure) {
  // The handshake counts against the header's time-out.
  headerDeadline_ = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(context_.settings().net.receiveMs);
  tls_ = context_.OpenTls(socket_, target_.host, target_.port, headerDeadline_, cancel_, failure,
                          log_);
  return tls_ != nullptr;
}

void NetHop::SendRequest() {
  // Needs a Connect that succeeded, since without TLS the plain stream made there is dereferenced.
  ByteStream& below = tls_ ? static_cast<ByteStream&>(*tls_) : *plain_;
  stream_.emplace(below);
  SendGetRequest(*stream_, target_.path, target_.host);
}

int NetHop::ReadHeader(std::string& contentType, std::string& statusLine, std::string& location,
                       HeaderFacts& facts) {
  // Only StartTls sets headerDeadline_; over plain http it goes in with its default value.
  const HeaderReadContext header{target_.host, cancel_, headerDeadline_,
                                 context_.settings().net.receiveMs, &log_};
  return ReadHttpHeader(*stream_, contentType, statusLine, location, header, &facts);
}

ByteStream& NetHop::Body() { return *stream_; }

void NetHop::Close() { CloseSocket(socket_); }

std::unique_ptr<Hop> LiveHops::Open(const HopTarget& target) {
  return std::make_unique<NetHop>(context_, target, ActivityLog(), &g_bStop);
}
