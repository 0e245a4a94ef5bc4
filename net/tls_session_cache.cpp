/*
 * Holds TLS sessions in a list ordered by use, with a map from key to list node, both guarded by
 * one mutex. Keep and Resume move a node by splicing it, which leaves the map's iterators valid,
 * and eviction takes the node at the back. A node owns one reference to its session.
 */
#include "net/tls_session_cache.h"

// A capacity of 0 becomes 1, since Keep would otherwise evict the very entry it has just added.
TlsSessionCache::TlsSessionCache(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

TlsSessionCache::~TlsSessionCache() { Clear(); }

void TlsSessionCache::Clear() {
  std::lock_guard lock(mutex_);
  for (Entry& entry : order_) SSL_SESSION_free(entry.session);
  order_.clear();
  byKey_.clear();
}

void TlsSessionCache::Keep(const std::string& key, SSL_SESSION* session) {
  // The session pushed out is freed after the lock is released, so other threads do not wait for
  // that.
  SSL_SESSION* dropped = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto found = byKey_.find(key);
    if (found != byKey_.end()) {
      dropped = found->second->session;
      found->second->session = session;
      order_.splice(order_.begin(), order_, found->second);
    } else {
      order_.push_front({key, session});
      byKey_.emplace(key, order_.begin());
      if (order_.size() > capacity_) {
        dropped = order_.back().session;
        byKey_.erase(order_.back().key);
        order_.pop_back();
      }
    }
  }
  if (dropped != nullptr) SSL_SESSION_free(dropped);
}

bool TlsSessionCache::Resume(const std::string& key, SSL* ssl) {
  std::lock_guard lock(mutex_);
  auto found = byKey_.find(key);
  if (found == byKey_.end()) return false;
  order_.splice(order_.begin(), order_, found->second);
  // The handshake takes a reference of its own, so the session may be replaced meanwhile.
  return SSL_set_session(ssl, found->second->session) == 1;
}

std::size_t TlsSessionCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}
