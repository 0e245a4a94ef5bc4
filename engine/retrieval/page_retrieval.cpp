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
#include "engine/retrieval/hop_session.h"
#include "engine/retrieval/net_hop.h"
#include "engine/retrieval/resume.h"
#include "engine/retrieval/retrieval_mode.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/retrieval/retry_policy.h"
#include "engine/scope/crawl_scope.h"
#include "engine/session/http_auth.h"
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
RetrievalOutcome OutcomeOfUnreadResponse(int status, const HeaderFacts& header) {
  switch (header.end) {
    case HeaderEnd::Complete:
      // A login asked for and not given, by the server or a proxy.
      if (status == 401 || status == 407) return RetrievalOutcome::AuthFailure;
      return RetrievalOutcome::ServerError;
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

// The Content-Type of a kept file that no response describes (a 416's is that of its message).
const std::string kNoContentType;

// The response to one request, as far as the retrieval has read it.
struct Response {
  int status = 0;
  std::string contentType, statusLine, location;
  HeaderFacts facts;
};

// Why a 206 to --continue's Range does not continue the file: its Content-Range begins elsewhere
// (or it has none), or the mode would not store its body as received (a page source).
std::string WhyNotContinued(const HopTarget& planned, const Response& response) {
  const std::string& range = response.facts.contentRange;
  if (ContentRangeBeginsAt(range, planned.rangeStart)) return "not stored as received";
  if (range.empty()) return "no Content-Range";
  return "Content-Range: " + LogSafeText(range);
}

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
  void Fetch(const std::string& url, int redirects, const HopTarget* redirectedFrom = nullptr) {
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
    if (redirectedFrom) InheritLogin(*redirectedFrom, planned);
    if (planned.login.given) context_.session().RememberUrlLogin(OriginOf(planned), planned.login);
    observer_.RetrievalBegun(planned.host, planned.path);
    window_.SetControlText(IDC_STATUS, "Connecting...");
    const std::optional<EarlierCopy> earlier = AskAboutEarlierCopy(planned);
    if (earlier && KeepsUnclobbered(*earlier, context_.settings()))
      return End(KeepUnasked(planned, *earlier));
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

  // In update mode, with --continue or with --no-clobber: the earlier copy of the URL, the file
  // its body would be stored to, and what the request asks of it (If-Modified-Since, Range).
  std::optional<EarlierCopy> AskAboutEarlierCopy(HopTarget& planned) {
    if (!LooksForEarlierCopies(context_.settings())) return std::nullopt;
    std::optional<EarlierCopy> earlier = mode_.EarlierCopyFor(window_, planned);
    if (earlier) AskAbout(*earlier, context_.settings(), planned);
    return earlier;
  }

  // --no-clobber: the file there is kept without a request, a page's links read from it.
  RetrievalOutcome KeepUnasked(const HopTarget& planned, const EarlierCopy& earlier) {
    const BodyPage page = PageOf(planned);
    const HeaderFacts none;
    const AnsweredRequest kept{planned, page, kNoContentType, none, level_};
    return mode_.KeepEarlierCopy(window_, earlier, kept, context_, KeptBecause::NotClobbered);
  }

  // With --continue, the size of the file a 206 continues: its Content-Range begins where the
  // file ends, and the mode stores such a body as received under the file's name; else 0.
  long long ContinuationOf(const HopTarget& planned, const Response& response) {
    if (planned.rangeStart == 0 || response.status != 206) return 0;
    if (!ContentRangeBeginsAt(response.facts.contentRange, planned.rangeStart)) return 0;
    return mode_.CanContinue(window_, planned, response.contentType) ? planned.rangeStart : 0;
  }

  // With --continue, the answers to a Range that store no body: a 416 keeps the file, whole
  // already (its outcome told); a 206 that does not continue it is not trusted, and the URL is
  // asked for again whole, how that try ended in `ended`. A 206 that continues it is logged and
  // goes on as a body. False for every other answer.
  bool AnswerToRange(Hop& hop, const HopTarget& planned, const Response& response,
                     const EarlierCopy& earlier, const BodyPage& page, long long continuesAt,
                     std::optional<TryEnd>& ended) {
    if (planned.rangeStart == 0) return false;
    const std::string from = " From Byte " + std::to_string(planned.rangeStart);
    if (continuesAt > 0) {
      LogMessage("Continuing " + LogSafeText(earlier.file) + from, 2);
      return false;
    }
    if (response.status == 416) {
      hop.Close();
      const AnsweredRequest kept{planned, page, kNoContentType, response.facts, level_};
      End(mode_.KeepEarlierCopy(window_, earlier, kept, context_, KeptBecause::WholeAlready));
      ended = std::nullopt;
      return true;
    }
    if (response.status != 206) return false;
    LogMessage(
        "Not Continued" + from + " (" + WhyNotContinued(planned, response) + "), Asked Again Whole",
        2);
    hop.Close();
    HopTarget whole = planned;
    whole.rangeStart = 0;
    observer_.RetrievalBegun(whole.host, whole.path);
    window_.SetControlText(IDC_STATUS, "Connecting...");
    // On a hop of its own: one fetched ahead may still be receiving the body not taken, which
    // the entry's next hop would wait for.
    LiveHops now(context_);
    ended = Retrieval(window_, context_, observer_, now, level_).Exchange(whole, earlier);
    return true;
  }

  // One try of a request and what its response leads to: how the try ended, where it may be
  // made again; nothing when the retrieval has ended otherwise (its outcome told) or gone on to
  // a redirect's target.
  std::optional<TryEnd> Exchange(const HopTarget& asked,
                                 const std::optional<EarlierCopy>& earlier) {
    HopTarget planned = asked;
    PrepareSessionLines(context_, planned);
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

  // The login the run has for the hop.
  HopLogin LoginOf(const HopTarget& planned) const {
    return context_.session().LoginFor(OriginOf(planned), planned.login);
  }

  // A 401 the run can answer: its challenge is answered with the login the run has for the
  // hop, once, on a new request, how that ended in `ended`. False where there is nothing to
  // answer (another status, no login, no challenge known here, or the login refused already).
  bool AnswerChallenge(Hop& hop, const HopTarget& planned, const Response& response,
                       const std::optional<EarlierCopy>& earlier, std::optional<TryEnd>& ended) {
    if (response.status != 401 || planned.answersChallenge ||
        !context_.session().AnswersChallenges())
      return false;
    const HopLogin login = LoginOf(planned);
    const std::optional<AuthChallenge> challenge =
        ChosenChallenge(ParseChallenges(response.facts.authenticate));
    if (!login.given || !challenge) return false;
    LogMessage("Login Asked For...", 3);
    hop.Close();
    HopTarget answering = planned;
    answering.login = login;
    answering.authorization =
        AuthorizationFor(*challenge, login.user, login.password, RequestTargetOf(planned.path));
    answering.answersChallenge = true;
    answering.basic = challenge->scheme == "basic";
    observer_.RetrievalBegun(answering.host, answering.path);
    window_.SetControlText(IDC_STATUS, "Connecting...");
    ended = Exchange(answering, earlier);
    return true;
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
    StoreCookies(context_, planned, response.facts);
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
    observer_.StatusLineRead(response.statusLine);
    if (const std::optional<std::string> next =
            mode_.RedirectTarget(planned, response.status, response.location)) {
      LogMessage("Resource Moved To...", 3);
      if (CrawlScope* scope = context_.scope()) scope->Redirected(planned.url, *next);
      hop.Close();
      Fetch(*next, planned.redirects + 1, &planned);
      return std::nullopt;
    }
    if (std::optional<TryEnd> answered; AnswerChallenge(hop, planned, response, earlier, answered))
      return answered;
    if (planned.basic && response.status != 401)
      context_.session().RememberBasic(OriginOf(planned),
                                       planned.login.given ? planned.login : LoginOf(planned));
    const BodyPage page = PageOf(planned);
    const long long continuesAt = ContinuationOf(planned, response);
    const AnsweredRequest answered{planned, page,        response.contentType, response.facts,
                                   level_,  continuesAt, hop.Prepared()};
    if (earlier && KeepsEarlierCopy(response.status, planned.ifModifiedSince)) {
      hop.Close();
      End(mode_.KeepEarlierCopy(window_, *earlier, answered, context_, KeptBecause::NotModified));
      return std::nullopt;
    }
    std::optional<TryEnd> ranged;
    if (earlier && AnswerToRange(hop, planned, response, *earlier, page, continuesAt, ranged))
      return ranged;
    if (response.status != 200 && continuesAt == 0) {
      LogMessage("ERROR -- " + StatusLineForLog(response.statusLine) + ".", 3);
      hop.Close();
      if (planned.answersChallenge && response.status == 401)
        LogMessage("Username/Password Authentication Failed.", 3);
      return TryEnd{OutcomeOfUnreadResponse(response.status, response.facts), response.status,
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
