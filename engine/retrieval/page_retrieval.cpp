#include "engine/retrieval/page_retrieval.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/context/https_retrieval.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/offline/offline_copy.h"
#include "engine/retrieval/body_receive.h"
#include "engine/retrieval/net_hop.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/update/update_mode.h"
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

void Fetch(ControlSurface& window, CrawlContext& context, CrawlObserver& observer, HopSource& hops,
           const std::string& url, unsigned level, int redirects) {
  // Offline copy (engine/offline/offline_copy.h): robots.txt first, a retrieval of the copy's own
  // that no entry's observer counts; a URL it refuses is not fetched.
  OfflineCopy* const copy = context.offlineCopy();
  if (copy) {
    CrawlObserver unobserved;
    const std::optional<RetrievalOutcome> refused =
        copy->BeforeFetch(window, url, [&](const std::string& robots) {
          // robots.txt is the copy's own: fetched now, never from the hops of the entry.
          LiveHops now(context);
          Fetch(window, context, unobserved, now, robots, level, 0);
        });
    if (refused) {
      observer.RetrievalEnded(*refused);
      return;
    }
  }

  LogMessage("Processing " + LogSafeText(url) + " ", 1);
  // A URL typed or redirected with a fragment is fetched and stored without it; the offline
  // copy fetches it as a browser reads it.
  const std::string target = copy ? copy->FetchedForm(url) : std::string(WithoutFragment(url));
  if (IsUrlTooLong(target)) {
    LogMessage("**Discarding " + LogSafeText(url), 2);
    observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
    return;
  }

  HopTarget planned;
  if (!PlanHop(target, redirects, planned) || !IsFetched(window, planned.kind)) {
    LogMessage("ERROR: URL must begin with http://  >>" + LogSafeText(url) + "<<", 0);
    observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
    return;
  }
  const std::string& host = planned.host;
  const std::string& path = planned.path;

  observer.RetrievalBegun(host, path);
  window.SetControlText(IDC_STATUS, "Connecting...");
  // In update mode the request asks whether the file there from before is still current.
  std::optional<EarlierCopy> earlier;
  if (context.settings().retrieval.updateMode) {
    earlier = copy ? copy->EarlierCopyFor(target)
                   : FindEarlierCopy(host, path, window.IsControlTicked(IDC_SITE_TREE));
    if (earlier) planned.ifModifiedSince = earlier->ifModifiedSince;
  }
  std::unique_ptr<Hop> hop = hops.Open(planned);
  if (hop->Connect() != 0) {
    if (g_bStop) {  // the connect was cut short by STOP
      observer.RetrievalEnded(RetrievalOutcome::Stopped);
      return;
    }
    window.SetControlText(IDC_HOST, "Nobody");
    window.SetControlText(IDC_OBJECT, "-");
    LogMessage("Connection to " + LogSafeText(host) + " failed", 2);
    observer.RetrievalEnded(RetrievalOutcome::NetworkFailure);
    return;
  }
  window.SetControlText(IDC_HOST, host);
  window.SetControlText(IDC_OBJECT, path);
  window.SetControlText(IDC_STATUS, "Get URL");
  if (g_bStop) {
    hop->Close();
    observer.RetrievalEnded(RetrievalOutcome::Stopped);
    return;
  }
  if (planned.kind == kHttpsKind) {
    RetrievalOutcome failure = RetrievalOutcome::NetworkFailure;
    if (!hop->StartTls(failure)) {
      hop->Close();
      observer.RetrievalEnded(failure);
      return;
    }
  }

  hop->SendRequest();
  window.SetControlText(IDC_STATUS, "Get Header");
  std::string contentType, statusLine, location;
  HeaderFacts facts;
  const int status = hop->ReadHeader(contentType, statusLine, location, facts);
  if (status == 0 && g_bStop) {  // the wait for the header was cut short by STOP
    hop->Close();
    observer.RetrievalEnded(RetrievalOutcome::Stopped);
    return;
  }

  // The offline copy follows 301, 302, 303, 307 and 308, their Location read as a browser reads
  // it.
  const std::optional<std::string> next = copy ? copy->RedirectTarget(planned, status, location)
                                               : FollowedLocation(planned, status, location);
  if (next) {
    LogMessage("Resource Moved To...", 3);
    hop->Close();
    Fetch(window, context, observer, hops, *next, level, redirects + 1);
    return;
  }
  // Links on an https page keep its scheme; its port only where the URL named another one.
  const bool httpsPage = planned.kind == kHttpsKind;
  const std::uint16_t linkPort = httpsPage && planned.port == kDefaultHttpsPort ? 0 : planned.port;
  const BodyPage page{host, path, linkPort, httpsPage};
  if (earlier && KeepsEarlierCopy(status, planned.ifModifiedSince)) {
    hop->Close();
    if (copy)
      copy->KeepEarlierCopy(*earlier, target, observer);
    else
      KeepEarlierCopy(window, *earlier, page, contentType, level, context, observer);
    return;
  }
  if (status != 200) {
    LogMessage("ERROR -- " + StatusLineForLog(statusLine) + ".", 3);
    hop->Close();
    observer.RetrievalEnded(OutcomeOfUnreadResponse(facts));
    return;
  }
  if (copy)  // offline copy: stored under the copy's name, its links read at its end
    copy->ReceiveBody(window, hop->Body(), page, target, contentType, facts.contentLength, level,
                      context, observer, facts.lastModified);
  else
    ReadBody(window, hop->Body(), page, contentType, level, context, observer, facts.contentLength,
             facts.lastModified);
  hop->Close();
}

}  // namespace

void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer) {
  LiveHops hops(context);
  FetchUrl(window, url, level, context, observer, hops);
}

void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer, HopSource& hops) {
  CrawlObserver unobserved;
  Fetch(window, context, observer ? *observer : unobserved, hops, url, level, 0);
}
