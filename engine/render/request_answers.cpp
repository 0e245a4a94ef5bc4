#include "engine/render/request_answers.h"

#include <utility>

#include "browse/web_url.h"
#include "engine/links/url_split.h"
#include "engine/retrieval/hop_session.h"
#include "engine/retrieval/net_hop.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/scope/crawl_scope.h"
#include "log/log_sink.h"

namespace {

InterceptAnswer AnswerOf(InterceptAnswer::Kind kind) {
  InterceptAnswer answer;
  answer.kind = kind;
  return answer;
}

InterceptAnswer Refusal() { return AnswerOf(InterceptAnswer::Kind::Refused); }

}  // namespace

RequestAnswers::RequestAnswers(CrawlContext& context, bool readsRobots, SettledRobots settled,
                               const std::atomic<int>& cancel)
    : context_(context), readsRobots_(readsRobots), settled_(std::move(settled)), cancel_(cancel) {}

InterceptAnswer RequestAnswers::Answer(const std::string& method, const std::string& url,
                                       bool httpsAllowed) {
  if (method != "GET") return Refusal();  // the crawl asks for nothing in any other way
  const std::optional<WebUrl> parsed = ParseHttpUrl(url);
  if (!parsed) return Refusal();
  const std::string href = parsed->HrefWithoutFragment();
  if (parsed->scheme == WebScheme::Https && !httpsAllowed) return Refusal();
  if (const CrawlScope* scope = context_.scope();
      scope && !scope->Allows(href, ScopeRole::Requisite))
    return Refusal();
  if (!RobotsAllow(parsed->Origin(), parsed->PathAndQuery())) return Refusal();
  const std::shared_ptr<const Fetched> fetched = Fetch(href, /*keep=*/true);
  if (!fetched->answered) return AnswerOf(InterceptAnswer::Kind::Failed);
  InterceptAnswer answer = AnswerOf(InterceptAnswer::Kind::Fulfilled);
  answer.status = fetched->status;
  answer.contentType = fetched->contentType;
  answer.location = fetched->location;
  answer.body = fetched->body;
  return answer;
}

bool RequestAnswers::RobotsAllow(const std::string& origin, const std::string& pathAndQuery) {
  if (!readsRobots_ || pathAndQuery == "/robots.txt") return true;
  if (settled_) {
    if (const std::optional<RobotsRules> rules = settled_(origin))
      return rules->Allows(pathAndQuery);
  }
  std::shared_future<RobotsRules> rules;
  std::promise<RobotsRules> promise;
  bool fetches = false;
  {
    std::lock_guard lock(mutex_);
    auto [found, made] = robots_.try_emplace(origin);
    if (made) {
      found->second = promise.get_future().share();
      fetches = true;
    }
    rules = found->second;
  }
  if (fetches) {
    // Only a robots.txt that comes with status 200 refuses anything, as for the copy.
    const std::shared_ptr<const Fetched> robots = Fetch(origin + "/robots.txt", /*keep=*/false);
    promise.set_value(robots->answered && robots->status == 200 && robots->body
                          ? RobotsRules::Parse(*robots->body)
                          : RobotsRules());
  }
  return rules.get().Allows(pathAndQuery);
}

std::shared_ptr<const RequestAnswers::Fetched> RequestAnswers::Fetch(const std::string& url,
                                                                     bool keep) {
  std::promise<std::shared_ptr<const Fetched>> promise;
  Shared shared;
  {
    std::lock_guard lock(mutex_);
    auto [found, made] = responses_.try_emplace(url);
    if (!made) {
      shared = found->second;
    } else {
      found->second = promise.get_future().share();
    }
  }
  if (shared.valid()) return shared.get();
  auto fetched = std::make_shared<const Fetched>(FetchNow(url));
  promise.set_value(fetched);
  const std::size_t size = fetched->body ? fetched->body->size() : 0;
  std::lock_guard lock(mutex_);
  // A failure, or what there is no room for, is asked for again by the next page that needs it.
  if (keep && fetched->answered && keptBytes_ + size <= kMaxKeptBytes)
    keptBytes_ += size;
  else
    responses_.erase(url);
  return fetched;
}

RequestAnswers::Fetched RequestAnswers::FetchNow(const std::string& url) const {
  Fetched fetched;
  HopTarget target;
  if (!PlanHop(url, 0, target) || (target.kind != kHttpKind && target.kind != kHttpsKind))
    return fetched;
  // The run's cookies and the login accepted before go with it as with the crawl's own requests
  // (read by the system's clock, as the workers read them); what its response sets is the
  // browser's alone, so that the run's cookies stay those of its own order.
  PrepareSessionLines(context_, target, nullptr, SessionClock::System);
  NetHop hop(context_, target, DiscardedLog(), &cancel_);
  RetrievalOutcome failure = RetrievalOutcome::NetworkFailure;
  if (hop.Connect() != 0 || (target.kind == kHttpsKind && !hop.StartTls(failure))) {
    hop.Close();
    return fetched;
  }
  hop.SendRequest();
  std::string statusLine;
  HeaderFacts facts;
  fetched.status = hop.ReadHeader(fetched.contentType, statusLine, fetched.location, facts);
  if (fetched.status < 100) {
    hop.Close();
    return fetched;
  }
  auto body = std::make_shared<std::string>();
  char block[65536];
  for (;;) {
    const ReceiveResult got = hop.Body().Receive(block, sizeof block, &cancel_);
    if (got.outcome == ReceiveOutcome::Closed) break;
    if (got.outcome != ReceiveOutcome::Data || body->size() + got.bytes > kMaxBodyBytes) {
      hop.Close();
      return {};  // cut short: no answer rather than a part of one
    }
    body->append(block, got.bytes);
  }
  hop.Close();
  fetched.answered = true;
  fetched.body = std::move(body);
  return fetched;
}
