#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// The TLS sessions a client keeps for resumption: the last session issued for each key
// ("host:port"), for at most `capacity` keys; when one more comes, the key used least recently
// goes, with its session. A session holds the peer's certificates, so a crawl over thousands of
// hosts keeps the memory of `capacity` of them. Safe to use from several threads at once.
class TlsSessionCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 32;

  explicit TlsSessionCache(std::size_t capacity = kDefaultCapacity);
  ~TlsSessionCache();
  TlsSessionCache(const TlsSessionCache&) = delete;
  TlsSessionCache& operator=(const TlsSessionCache&) = delete;

  // Keeps `session` for `key` in place of the one kept so far, taking over the reference the
  // caller holds; the key becomes the one used last.
  void Keep(const std::string& key, SSL_SESSION* session);
  // Sets the session kept for `key` on `ssl`, which resumes it in its handshake; the key becomes
  // the one used last. False when none is kept.
  bool Resume(const std::string& key, SSL* ssl);

  // Frees every session kept.
  void Clear();

  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    std::string key;
    SSL_SESSION* session;
  };
  using Order = std::list<Entry>;  // the key used last first

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> byKey_;
};
