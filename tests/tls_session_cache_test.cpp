#include "net/tls_session_cache.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A session of its own for each key, told apart by its time field.
SSL_SESSION* SessionMarked(long mark) {
  SSL_SESSION* session = SSL_SESSION_new();
  SSL_SESSION_set_time(session, mark);
  return session;
}

// The mark of the session that `cache` would resume for `key`; -1 for none.
long ResumedMark(TlsSessionCache& cache, SSL_CTX* context, const std::string& key) {
  SSL* ssl = SSL_new(context);
  long mark = -1;
  if (cache.Resume(key, ssl)) mark = SSL_SESSION_get_time(SSL_get_session(ssl));
  SSL_free(ssl);
  return mark;
}

class TlsSessionCacheTest : public ::testing::Test {
 protected:
  ~TlsSessionCacheTest() override { SSL_CTX_free(context_); }
  SSL_CTX* context_ = SSL_CTX_new(TLS_client_method());
};

// Four hundred hosts take no more room than the cache's capacity: the least recently used go,
// and a resumption counts as a use.
TEST_F(TlsSessionCacheTest, FourHundredHostsKeepTheCapacityOfTheHostsUsedLast) {
  TlsSessionCache cache;
  const long capacity = static_cast<long>(cache.capacity());
  ASSERT_GE(capacity, 16);
  ASSERT_LE(capacity, 64);
  for (long i = 0; i < 400; ++i) {
    cache.Keep("h" + std::to_string(i) + ":443", SessionMarked(1000 + i));
    if (i >= 10) {
      ASSERT_EQ(ResumedMark(cache, context_, "h10:443"), 1010);  // kept in use
    }
  }
  EXPECT_EQ(cache.size(), cache.capacity());
  EXPECT_EQ(ResumedMark(cache, context_, "h399:443"), 1399);
  EXPECT_EQ(ResumedMark(cache, context_, "h10:443"), 1010);
  EXPECT_EQ(ResumedMark(cache, context_, "h" + std::to_string(400 - capacity) + ":443"), -1);
  EXPECT_EQ(ResumedMark(cache, context_, "h" + std::to_string(401 - capacity) + ":443"),
            1401 - capacity);
  EXPECT_EQ(ResumedMark(cache, context_, "h0:443"), -1);
}

TEST_F(TlsSessionCacheTest, ANewSessionReplacesTheOneKeptForItsKey) {
  TlsSessionCache cache(2);
  cache.Keep("a:443", SessionMarked(1));
  cache.Keep("a:443", SessionMarked(2));
  cache.Keep("b:443", SessionMarked(3));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(ResumedMark(cache, context_, "a:443"), 2);
  cache.Keep("c:443", SessionMarked(4));  // b was used least recently
  EXPECT_EQ(ResumedMark(cache, context_, "b:443"), -1);
  EXPECT_EQ(ResumedMark(cache, context_, "a:443"), 2);
  EXPECT_EQ(ResumedMark(cache, context_, "c:443"), 4);
}

// Streams on several threads keep and resume sessions at once.
TEST_F(TlsSessionCacheTest, KeepsAndResumesFromSeveralThreads) {
  TlsSessionCache cache(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (long i = 0; i < 200; ++i) {
        const std::string key = "h" + std::to_string((i + t) % 12) + ":443";
        cache.Keep(key, SessionMarked(i));
        ResumedMark(cache, context_, key);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cache.size(), 8u);
}

}  // namespace
