#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/byte_stream.h"

class TlsStream;

// One connection that may carry one request after another: its socket, and the TLS session over
// it for https. Closes the socket when it goes.
class KeptConnection {
 public:
  KeptConnection(int socket, int receiveTimeoutMs);
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  int socket() const { return socket_; }
  // The TLS session when there is one, else the plain socket.
  ByteStream& stream();
  TlsStream* tls() const { return tls_.get(); }
  void SetTls(std::unique_ptr<TlsStream> tls);
  // Nothing has come on the connection since its last response: the server has neither closed
  // it nor sent a byte, no byte of it waits inside the TLS session, and the session has not
  // ended.
  bool Quiet() const;

 private:
  int socket_;
  SocketStream plain_;
  std::unique_ptr<TlsStream> tls_;
};

// The connections of a run kept open between requests, each for one scheme, host and port (its
// key), at most `perHost` to one host at once, those carrying a request and those idle together.
// Idle connections are kept for the requests that come next, the one used last first; a host
// that needs another connection makes room by closing its idle connection used least recently,
// and no more than kMaxIdle wait in all. Safe to use from several threads.
class ConnectionPool {
 public:
  static constexpr std::size_t kMaxIdle = 16;

  explicit ConnectionPool(int perHost);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // One of the host's connections for a request to `key`: an idle one kept for the key and
  // still quiet (those that are not are closed), or null, and the caller opens its own. Either
  // way the caller holds one of the host's connections until it calls Done.
  std::unique_ptr<KeptConnection> Take(const std::string& host, const std::string& key);
  // One of the host's connections for a caller that opens its own whatever waits idle, room made
  // for it as Take makes it; the caller holds it until it calls Done.
  void Reserve(const std::string& host);
  // The request that holds one of the host's connections is over. `connection`, when the caller
  // has one, is kept idle for the next request to `key` when `reusable`, else closed.
  void Done(const std::string& host, const std::string& key,
            std::unique_ptr<KeptConnection> connection, bool reusable);
  // Closes every idle connection (at the run's end).
  void CloseIdle();

  std::size_t IdleCount() const;
  // The host's connections now, carrying a request or idle.
  std::size_t ConnectionsTo(const std::string& host) const;

 private:
  struct Idle {
    std::string host;
    std::string key;
    std::unique_ptr<KeptConnection> connection;
  };
  using IdleList = std::list<Idle>;  // the one used last at the back

  std::size_t IdleOf(const std::string& host) const;
  // Counts one more of the host's connections in use, first closing its idle ones used least
  // recently while the host is at its bound; under the lock.
  void CountNewConnection(const std::string& host,
                          std::list<std::unique_ptr<KeptConnection>>& closed);
  // Closes the idle connection of `host` used least recently (of any host when empty).
  void CloseOldestIdle(const std::string& host, std::list<std::unique_ptr<KeptConnection>>& closed);

  const std::size_t perHost_;
  mutable std::mutex mutex_;
  IdleList idle_;
  std::map<std::string, std::size_t> inUse_;  // by host
};
