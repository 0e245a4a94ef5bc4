#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browse/robots.h"
#include "engine/context/crawl_context.h"

// What a request a page made while it rendered gets.
struct InterceptAnswer {
  enum class Kind {
    Fulfilled,  // answered with the response below
    Refused,    // not fetched: robots.txt, the scope, https off or a method other than GET
    Failed,     // fetched, and the network failed
  };
  Kind kind = Kind::Failed;
  int status = 0;
  std::string contentType;  // lower-cased, as the response had it
  std::string location;     // of a redirect, as the response had it
  std::shared_ptr<const std::string> body;
};

// Answers the requests of the pages the renderer runs, through the run's own fetching: each URL
// is judged as the offline copy judges what a page shows (https only while it is on, the
// scope's name patterns and regexes, the origin's robots.txt) and fetched on a hop of the run's
// (its connections, TLS, pace, rate limit, web archive, proxies, identity lines, and the
// cookies and Basic login the run would send), without a line in the log; what the crawl
// stores of it comes later, when the URL joins the crawl as a requisite. Responses are kept
// for the rest of the run, up to a bound in all, so that what many pages share is fetched
// once; a URL asked for by several pages at once is fetched once for all. Safe to call from
// several threads.
class RequestAnswers {
 public:
  // The rules of an origin's robots.txt as the copy read them, if it has to their end.
  using SettledRobots = std::function<std::optional<RobotsRules>(const std::string& origin)>;

  // `cancel` ends every wait of a fetch. Without `readsRobots` no robots.txt is read.
  RequestAnswers(CrawlContext& context, bool readsRobots, SettledRobots settled,
                 const std::atomic<int>& cancel);

  // The answer to a request for `url` (without fragment) by `method`; may take the network's
  // time.
  InterceptAnswer Answer(const std::string& method, const std::string& url, bool httpsAllowed);

  // The most bytes of one response, and of all kept.
  static constexpr std::size_t kMaxBodyBytes = 32u << 20;
  static constexpr std::size_t kMaxKeptBytes = 128u << 20;

 private:
  struct Fetched {
    bool answered = false;  // a header came (and the body to its end)
    int status = 0;
    std::string contentType;
    std::string location;
    std::shared_ptr<const std::string> body;
  };
  using Shared = std::shared_future<std::shared_ptr<const Fetched>>;

  bool RobotsAllow(const std::string& origin, const std::string& pathAndQuery);
  // The response for `url`, kept or fetched now (once, for everyone asking meanwhile).
  std::shared_ptr<const Fetched> Fetch(const std::string& url, bool keep);
  Fetched FetchNow(const std::string& url) const;

  CrawlContext& context_;
  const bool readsRobots_;
  const SettledRobots settled_;
  const std::atomic<int>& cancel_;
  std::mutex mutex_;
  std::map<std::string, Shared> responses_;  // by URL
  std::size_t keptBytes_ = 0;
  std::map<std::string, std::shared_future<RobotsRules>> robots_;  // by origin
};
