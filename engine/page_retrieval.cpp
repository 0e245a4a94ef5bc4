#include "engine/page_retrieval.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/text_util.h"
#include "engine/body_receive.h"
#include "engine/https_retrieval.h"
#include "engine/offline_copy.h"
#include "engine/redirect_location.h"
#include "engine/stop_flag.h"
#include "engine/url_split.h"
#include "log/activity_log.h"
#include "net/byte_stream.h"
#include "net/connection.h"
#include "net/http_header.h"
#include "net/read_ahead_stream.h"
#include "net/socket_io.h"
#include "net/tls_stream.h"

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

void Fetch(ControlSurface& window, CrawlContext& context, CrawlObserver& observer,
           const std::string& url, unsigned level, int redirects) {
  // Offline copy (engine/offline_copy.h): robots.txt first, a retrieval of the copy's own that
  // no entry's observer counts; a URL it refuses is not fetched.
  OfflineCopy* const copy = context.offlineCopy();
  if (copy) {
    CrawlObserver unobserved;
    const std::optional<RetrievalOutcome> refused = copy->BeforeFetch(
        window, url,
        [&](const std::string& robots) { Fetch(window, context, unobserved, robots, level, 0); });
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

  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  if (!SplitUrl(target, kind, host, path, port, true) || !IsFetched(window, kind)) {
    LogMessage("ERROR: URL must begin with http://  >>" + LogSafeText(url) + "<<", 0);
    observer.RetrievalEnded(RetrievalOutcome::OtherFailure);
    return;
  }
  if (path.empty()) path.push_back('/');

  observer.RetrievalBegun(host, path);
  window.SetControlText(IDC_STATUS, "Connecting...");
  int socket = kNoSocket;
  const NetTimeouts& timeouts = context.settings().net;
  if (ConnectToHost(socket, host, port, &g_bStop, timeouts.connectMs) != 0) {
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
    CloseSocket(socket);
    observer.RetrievalEnded(RetrievalOutcome::Stopped);
    return;
  }

  SocketStream plain(socket, timeouts.receiveMs);
  HeaderReadContext header{host, &g_bStop, {}, timeouts.receiveMs};
  std::unique_ptr<TlsStream> secure;
  if (kind == kHttpsKind) {
    // The handshake counts against the header's time-out.
    header.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts.receiveMs);
    RetrievalOutcome failure = RetrievalOutcome::NetworkFailure;
    secure = context.OpenTls(socket, host, port, header.deadline, &g_bStop, failure);
    if (!secure) {
      CloseSocket(socket);
      observer.RetrievalEnded(failure);
      return;
    }
  }
  ByteStream& below = secure ? static_cast<ByteStream&>(*secure) : plain;
  ReadAheadStream stream(below);  // the header and the first body bytes in one receive

  SendGetRequest(stream, path, host);
  window.SetControlText(IDC_STATUS, "Get Header");
  std::string contentType, statusLine, location;
  HeaderFacts facts;
  const int status = ReadHttpHeader(stream, contentType, statusLine, location, header, &facts);
  if (status == 0 && g_bStop) {  // the wait for the header was cut short by STOP
    CloseSocket(socket);
    observer.RetrievalEnded(RetrievalOutcome::Stopped);
    return;
  }

  if (copy) {
    // Offline copy: 301, 302, 303, 307 and 308, their Location read as a browser reads it.
    const std::optional<std::string> next =
        redirects < kMaxRedirects ? copy->RedirectTarget(status, target, location) : std::nullopt;
    if (next) {
      LogMessage("Resource Moved To...", 3);
      CloseSocket(socket);
      Fetch(window, context, observer, *next, level, redirects + 1);
      return;
    }
  } else if (status == 302 && location.size() > 6 && redirects < kMaxRedirects) {
    const std::string next = ResolveLocation(target, path, location);
    if (!IsUrlTooLong(WithoutFragment(next))) {
      LogMessage("Resource Moved To...", 3);
      CloseSocket(socket);
      Fetch(window, context, observer, next, level, redirects + 1);
      return;
    }
  }
  if (status != 200) {
    LogMessage("ERROR -- " + StatusLineForLog(statusLine) + ".", 3);
    CloseSocket(socket);
    observer.RetrievalEnded(OutcomeOfUnreadResponse(facts));
    return;
  }
  // Links on an https page keep its scheme; its port only where the URL named another one.
  const bool httpsPage = kind == kHttpsKind;
  const std::uint16_t linkPort = httpsPage && port == kDefaultHttpsPort ? 0 : port;
  const BodyPage page{host, path, linkPort, httpsPage};
  if (copy)  // offline copy: stored under the copy's name, its links read at its end
    copy->ReceiveBody(window, stream, page, target, contentType, facts.contentLength, level,
                      context, observer);
  else
    ReadBody(window, stream, page, contentType, level, context, observer, facts.contentLength);
  CloseSocket(socket);
}

}  // namespace

void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer) {
  CrawlObserver unobserved;
  Fetch(window, context, observer ? *observer : unobserved, url, level, 0);
}
