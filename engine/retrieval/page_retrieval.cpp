#include "engine/retrieval/page_retrieval.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "engine/context/https_retrieval.h"
#include "engine/context/pacing.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/retrieval/net_hop.h"
#include "engine/retrieval/retrieval_mode.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/retrieval/retry_policy.h"
#include "engine/scope/crawl_scope.h"
#include "log/activity_log.h"
#include "net/http_header.h"

static_assert(kMaxUrlBytes <= kLogTextLimit, "every URL the engine follows is logged whole");

namespace {

// The status line as the error line shows it: made safe like any outside text, except that the
// CR which ends a status line sent with CR LF stays where it is, before the full stop.
std::string StatusLineForLog(std::string_view statusLine) {
  const bool endsInCr = !statusLine.empty() && statusLine.back() == '\r';
  if (endsInCr) statusLine.remove_suffix(1);
  std::string shown = LogSafeText(statusLine);
  if (endsInCr) shown += '\r';
  return shown;
}

// http URLs always; https URLs only while https is switched on, which is read only for them.
bool IsFetched(ControlSurface& window, int kind) {
  return kind == kHttpKind || (kind == kHttpsKind && HttpsSwitchedOn(window));
}

// The outcome of a response that is not followed and has no body read: an answer of the server
// when its status line came whole, else what ended the header.
RetrievalOutcome OutcomeOfUnreadResponse(const HeaderFacts& header) {
  switch (header.end) {
    case HeaderEnd::Complete:
    case HeaderEnd::NotHttp:
      return RetrievalOutcome::ServerError;
    case HeaderEnd::TooLong:
      return RetrievalOutcome::OtherFailure;
    case HeaderEnd::Cancelled:
      return RetrievalOutcome::Stopped;
    case HeaderEnd::Closed:
    case HeaderEnd::Failed:
    case HeaderEnd::TimedOut:
      break;
  }
  return RetrievalOutcome::NetworkFailure;
}

// The page a body's links are read against: links on an https page keep its scheme; its port
// only where the URL named another one.
BodyPage PageOf(const HopTarget& hop) {
  const bool httpsPage = hop.kind == kHttpsKind;
  const std::uint16_t linkPort = httpsPage && hop.port == kDefaultHttpsPort ? 0 : hop.port;
  return BodyPage{hop.host, hop.path, linkPort, httpsPage};
}

// The response to one request, as far as the retrieval has read it.
struct Response {
  int status = 0;
  std::string contentType, statusLine, location;
  HeaderFacts facts;
};

// One retrieval: a URL from its "Processing" line to its end, with each redirect it follows. The
// steps every retrieval mode shares are here; what differs is the run's mode's.
class Retrieval {
 public:
  Retrieval(ControlSurface& window, CrawlContext& context, CrawlObserver& observer, HopSource& hops,
            unsigned level)
      : window_(window),
        context_(context),
        observer_(observer),
        hops_(hops),
        mode_(ModeOf(context)),
        level_(level) {}

  // Retrieves `url`, the `redirects`-th Location followed for the entry; every exit tells the
  // observer the outcome, but a redirect followed, whose last hop tells it.
  void Fetch(const std::string& url, int redirects) {
    if (const std::optional<RetrievalOutcome> refused =
            mode_.BeforeFetch(window_, url, [this](const std::string& own) { FetchOwn(own); }))
      return End(*refused);

    LogMessage("Processing " + LogSafeText(url) + " ", 1);
    const std::string target = mode_.FetchedForm(url);
    if (IsUrlTooLong(target)) {
      LogMessage("**Discarding " + LogSafeText(url), 2);
      return End(RetrievalOutcome::OtherFailure);
    }
    HopTarget planned;
    if (!PlanHop(target, redirects, planned) || !IsFetched(window_, planned.kind)) {
      LogMessage("ERROR: URL must begin with http://  >>" + LogSafeText(url) + "<<", 0);
      return End(RetrievalOutcome::OtherFailure);
    }
    observer_.RetrievalBegun(planned.host, planned.path);
    window_.SetControlText(IDC_STATUS, "Connecting...");
    // In update mode the request asks whether the file there from before is still current.
    std::optional<EarlierCopy> earlier;
    if (context_.settings().retrieval.updateMode) {
      earlier = mode_.EarlierCopyFor(window_, planned);
      if (earlier) planned.ifModifiedSince = earlier->ifModifiedSince;
    }
    Request(planned, earlier);
  }

 private:
  void End(RetrievalOutcome outcome) { observer_.RetrievalEnded(outcome); }

  // One request and what its response leads to, made again after a failure while the run's
  // tries allow (RetryPolicy); the observer hears only of the last try's outcome.
  void Request(HopTarget planned, const std::optional<EarlierCopy>& earlier) {
    for (;;) {
      const std::optional<TryEnd> tried = Exchange(planned, earlier);
      if (!tried) return;
      if (!TryAgain(planned, *tried)) return End(tried->outcome);
    }
  }

  // Whether a try that ended so is made again: then its line is logged, its wait waited (STOP
  // ends it, and with it the retrieval) and `planned` is the next try's.
  bool TryAgain(HopTarget& planned, const TryEnd& tried) {
    const RetryPolicy retry(context_.settings().pace);
    if (g_bStop || !retry.TriesAgain(tried, planned.tryNumber)) return false;
    ++planned.tryNumber;
    const std::chrono::milliseconds wait =
        retry.WaitBefore(planned.tryNumber, tried.retryAfter, ClockNow());
    LogMessage(RetryLine(planned.tryNumber, std::min(retry.tries(), kMaxTries), wait), 2);
    if (!Wait(context_.settings().pacing, PacedWait::BeforeRetry, wait, &g_bStop)) return false;
    observer_.RetrievalBegun(planned.host, planned.path);
    window_.SetControlText(IDC_STATUS, "Connecting...");
    return true;
  }

  // One try of a request and what its response leads to: how the try ended, where it may be
  // made again; nothing when the retrieval has ended otherwise (its outcome told) or gone on to
  // a redirect's target.
  std::optional<TryEnd> Exchange(const HopTarget& planned,
                                 const std::optional<EarlierCopy>& earlier) {
    std::unique_ptr<Hop> hop = hops_.Open(planned);
    Response response;
    if (const std::optional<RetrievalOutcome> failed = Ask(*hop, planned, response))
      return TryEnd{*failed, 0, {}};
    return Answer(*hop, planned, response, earlier);
  }

  // The answer on a kept connection was followed by bytes nobody asked for, so it may have been
  // another request's: it is asked for once more, on a connection of its own.
  std::optional<TryEnd> AskAgain(const HopTarget& planned,
                                 const std::optional<EarlierCopy>& earlier) {
    HopTarget again = planned;
    again.freshConnection = true;
    observer_.RetrievalBegun(again.host, again.path);
    window_.SetControlText(IDC_STATUS, "Connecting...");
    return Exchange(again, earlier);
  }

  // A URL of the mode's own (robots.txt): fetched now, never from the hops of the entry, and
  // told to no observer, since it is no entry's.
  void FetchOwn(const std::string& url) {
    CrawlObserver unobserved;
    LiveHops now(context_);
    Retrieval(window_, context_, unobserved, now, level_).Fetch(url, 0);
  }

  // Connects, makes TLS where it goes and sends the request, then reads the header; the try's
  // outcome when it ended before a header came.
  std::optional<RetrievalOutcome> Ask(Hop& hop, const HopTarget& planned, Response& response) {
    if (hop.Connect() != 0) {
      if (g_bStop) return RetrievalOutcome::Stopped;  // the connect was cut short by STOP
      window_.SetControlText(IDC_HOST, "Nobody");
      window_.SetControlText(IDC_OBJECT, "-");
      LogMessage("Connection to " + LogSafeText(planned.host) + " failed", 2);
      return RetrievalOutcome::NetworkFailure;
    }
    window_.SetControlText(IDC_HOST, planned.host);
    window_.SetControlText(IDC_OBJECT, planned.path);
    window_.SetControlText(IDC_STATUS, "Get URL");
    if (g_bStop) return Abandon(hop, RetrievalOutcome::Stopped);
    RetrievalOutcome failure = RetrievalOutcome::NetworkFailure;
    if (planned.kind == kHttpsKind && !hop.StartTls(failure)) return Abandon(hop, failure);
    hop.SendRequest();
    window_.SetControlText(IDC_STATUS, "Get Header");
    response.status = hop.ReadHeader(response.contentType, response.statusLine, response.location,
                                     response.facts);
    // The wait for the header was cut short by STOP.
    if (response.status == 0 && g_bStop) return Abandon(hop, RetrievalOutcome::Stopped);
    return std::nullopt;
  }

  static RetrievalOutcome Abandon(Hop& hop, RetrievalOutcome outcome) {
    hop.Close();
    return outcome;
  }

  // What the response leads to: a redirect followed, the earlier copy kept, an error status, or
  // the body taken over by the mode; how the try ended where it may be made again.
  std::optional<TryEnd> Answer(Hop& hop, const HopTarget& planned, const Response& response,
                               const std::optional<EarlierCopy>& earlier) {
    if (const std::optional<std::string> next =
            mode_.RedirectTarget(planned, response.status, response.location)) {
      LogMessage("Resource Moved To...", 3);
      if (CrawlScope* scope = context_.scope()) scope->Redirected(planned.url, *next);
      hop.Close();
      Fetch(*next, planned.redirects + 1);
      return std::nullopt;
    }
    const BodyPage page = PageOf(planned);
    const AnsweredRequest answered{planned, page, response.contentType, response.facts, level_};
    if (earlier && KeepsEarlierCopy(response.status, planned.ifModifiedSince)) {
      hop.Close();
      End(mode_.KeepEarlierCopy(window_, *earlier, answered, context_));
      return std::nullopt;
    }
    if (response.status != 200) {
      LogMessage("ERROR -- " + StatusLineForLog(response.statusLine) + ".", 3);
      hop.Close();
      return TryEnd{OutcomeOfUnreadResponse(response.facts), response.status,
                    response.facts.retryAfter};
    }
    const BodyOutcome body = mode_.ReceiveBody(window_, hop.Body(), answered, context_, observer_);
    hop.Close();
    if (body.askAgain && !planned.freshConnection && !g_bStop) return AskAgain(planned, earlier);
    return TryEnd{body.outcome, response.status, {}};
  }

  ControlSurface& window_;
  CrawlContext& context_;
  CrawlObserver& observer_;
  HopSource& hops_;
  RetrievalMode& mode_;
  const unsigned level_;
};

}  // namespace

void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer) {
  LiveHops hops(context);
  FetchUrl(window, url, level, context, observer, hops);
}

void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer, HopSource& hops) {
  CrawlObserver unobserved;
  Retrieval(window, context, observer ? *observer : unobserved, hops, level).Fetch(url, 0);
}
