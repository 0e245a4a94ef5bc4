/*
 * Keeps connections open between requests and counts how many each host has. Take and Reserve
 * count one more as in use for a host, and each such call needs one Done, which takes it off the
 * count and stores or closes the connection. idle_ and inUse_ are shared under mutex_, and idle_
 * runs from the least to the most recently used.
 */
#include "engine/context/connection_pool.h"

#include <poll.h>

#include "net/connection.h"
#include "net/tls_stream.h"

KeptConnection::KeptConnection(int socket, int receiveTimeoutMs)
    : socket_(socket), plain_(socket, receiveTimeoutMs, true) {}

KeptConnection::~KeptConnection() {
  // The TLS session runs over the socket, so it must go first; left to the members' own
  // destruction, it would go only after the socket is closed.
  tls_.reset();
  CloseSocket(socket_);
}

ByteStream& KeptConnection::stream() {
  return tls_ ? static_cast<ByteStream&>(*tls_) : static_cast<ByteStream&>(plain_);
}

void KeptConnection::SetTls(std::unique_ptr<TlsStream> tls) { tls_ = std::move(tls); }

bool KeptConnection::Quiet() const {
  // Bytes already read into the TLS session no longer show on the socket, so poll alone would miss
  // them.
  if (tls_ && (tls_->HasPending() || tls_->Ended())) return false;
  pollfd waiting{socket_, POLLIN, 0};
  // A timeout of 0 asks without waiting. Readable means a stray byte or the server's close, and
  // only the answer 0 counts as quiet, so an error of poll rules the connection out too.
  return ::poll(&waiting, 1, 0) == 0;
}

ConnectionPool::ConnectionPool(int perHost)
    : perHost_(perHost > 0 ? static_cast<std::size_t>(perHost) : 1) {}

ConnectionPool::~ConnectionPool() { CloseIdle(); }

std::size_t ConnectionPool::IdleOf(const std::string& host) const {
  std::size_t count = 0;
  for (const Idle& idle : idle_) count += idle.host == host;
  return count;
}

void ConnectionPool::CloseOldestIdle(const std::string& host,
                                     std::list<std::unique_ptr<KeptConnection>>& closed) {
  for (auto at = idle_.begin(); at != idle_.end(); ++at) {
    if (!host.empty() && at->host != host) continue;
    closed.push_back(std::move(at->connection));
    idle_.erase(at);
    return;
  }
}

std::unique_ptr<KeptConnection> ConnectionPool::Take(const std::string& host,
                                                     const std::string& key) {
  // Connections are closed once the lock is given up: a close may take its time.
  std::list<std::unique_ptr<KeptConnection>> closed;
  std::unique_ptr<KeptConnection> taken;
  {
    std::lock_guard lock(mutex_);
    for (auto at = idle_.end(); at != idle_.begin() && !taken;) {
      --at;
      if (at->key != key) continue;
      std::unique_ptr<KeptConnection> connection = std::move(at->connection);
      // erase answers the element after the erased one, and the next step back lands on the one
      // before it: with A, B, C, erasing C gives the end, and then comes B.
      at = idle_.erase(at);
      if (connection->Quiet())
        taken = std::move(connection);
      else
        closed.push_back(std::move(connection));
    }
    // A connection taken from the idle ones leaves the host's total as it was, so room is made
    // only for a new one.
    if (taken)
      ++inUse_[host];
    else
      CountNewConnection(host, closed);
  }
  return taken;
}

void ConnectionPool::Reserve(const std::string& host) {
  // Declared ahead of the lock, so it is destroyed after it and the connections in it close with
  // the lock given up.
  std::list<std::unique_ptr<KeptConnection>> closed;
  std::lock_guard lock(mutex_);
  CountNewConnection(host, closed);
}

void ConnectionPool::CountNewConnection(const std::string& host,
                                        std::list<std::unique_ptr<KeptConnection>>& closed) {
  // The reference stays valid in the loop, which changes only idle_. With a bound of 2, one in use
  // and one idle, the idle one is closed and the count becomes 2.
  std::size_t& inUse = inUse_[host];
  while (inUse + IdleOf(host) >= perHost_ && IdleOf(host) > 0) CloseOldestIdle(host, closed);
  ++inUse;
}

void ConnectionPool::Done(const std::string& host, const std::string& key,
                          std::unique_ptr<KeptConnection> connection, bool reusable) {
  std::list<std::unique_ptr<KeptConnection>> closed;
  // Moving the connection out leaves the pointer null, which skips the idle list below.
  if (connection && !reusable) closed.push_back(std::move(connection));
  {
    std::lock_guard lock(mutex_);
    auto found = inUse_.find(host);
    // An entry that falls to 0 is erased, so the map does not grow with every host visited.
    if (found != inUse_.end() && --found->second == 0) inUse_.erase(found);
    if (connection) {
      idle_.push_back({host, key, std::move(connection)});
      if (idle_.size() > kMaxIdle) CloseOldestIdle("", closed);
    }
  }
}

void ConnectionPool::CloseIdle() {
  IdleList closed;
  {
    std::lock_guard lock(mutex_);
    closed.swap(idle_);
  }
}

std::size_t ConnectionPool::IdleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t ConnectionPool::ConnectionsTo(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto found = inUse_.find(host);
  return (found == inUse_.end() ? 0 : found->second) + IdleOf(host);
}
