#include "engine/retrieval/plain_retrieval.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/text_util.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/placement/fs_mapping.h"
#include "engine/retrieval/body_receive.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/scope/crawl_scope.h"
#include "log/activity_log.h"

namespace {

bool EndsWithCaseBlind(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         LowerCopy(text.substr(text.size() - suffix.size())) == suffix;
}

// A stored file read for links without a Content-Type to go by: one named as a page is.
bool NamesAPage(const std::string& file) {
  return EndsWithCaseBlind(file, ".html") || EndsWithCaseBlind(file, ".htm");
}

// Reads the links of a kept page from its file, chunk by chunk with a stop test before each;
// the retrieval's outcome when that ended it (a file that cannot be opened or read, STOP).
std::optional<RetrievalOutcome> ReadKeptPageLinks(const EarlierCopy& copy, PageLinkReader& links) {
  const int fd = OpenLocalFileDescriptor(copy.file, O_RDONLY);
  if (fd < 0) {
    LogMessage("UNABLE TO OPEN FILE - " + LogSafeText(copy.file), 2);
    return RetrievalOutcome::OtherFailure;
  }
  char chunk[kChunkSize];
  std::optional<RetrievalOutcome> ended;
  while (!ended) {
    if (g_bStop) {
      ended = RetrievalOutcome::Stopped;
      break;
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      LogMessage("UNABLE TO READ FILE - " + LogSafeText(copy.file) + ": " +
                     std::generic_category().message(errno),
                 2);
      ended = RetrievalOutcome::OtherFailure;
    }
    if (got <= 0) break;
    links.Feed(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ended;
}

}  // namespace

std::string PlainRetrieval::FetchedForm(const std::string& url) const {
  return std::string(WithoutFragment(url));
}

std::optional<std::string> PlainRetrieval::RedirectTarget(const HopTarget& hop, int status,
                                                          const std::string& location) {
  return FollowedLocation(hop, status, location);
}

std::optional<EarlierCopy> PlainRetrieval::EarlierCopyFor(ControlSurface& window,
                                                          const HopTarget& hop) {
  return FindEarlierCopy(hop.host, hop.path, window.IsControlTicked(IDC_SITE_TREE));
}

// The earlier copy of a 304 stays as it is, bytes and times. When it is a page (the 304's
// Content-Type says text/html; without a Content-Type, the file's name ends in ".html" or
// ".htm"), "Parse" is shown and its links are read from the file as those of a body received
// are (PageLinkReader). Then "Not Modified, Kept <file>" is logged. A page that cannot be opened
// logs "UNABLE TO OPEN FILE - <file>", one that cannot be read "UNABLE TO READ FILE - <file>:
// <reason>" (both an OtherFailure); STOP ends the reading without a line.
RetrievalOutcome PlainRetrieval::KeepEarlierCopy(ControlSurface& window, const EarlierCopy& earlier,
                                                 const AnsweredRequest& answered,
                                                 CrawlContext& context) {
  const bool isPage = answered.contentType.empty() ? NamesAPage(earlier.file)
                                                   : Contains(answered.contentType, "text/html");
  if (isPage) {
    window.SetControlText(IDC_STATUS, "Parse");
    PageLinkReader links(window, answered.page, earlier.localPath, answered.level, context);
    if (const std::optional<RetrievalOutcome> ended = ReadKeptPageLinks(earlier, links))
      return *ended;
  }
  return LogEarlierCopyKept(earlier);
}

BodyOutcome PlainRetrieval::ReceiveBody(ControlSurface& window, ByteStream& stream,
                                        const AnsweredRequest& answered, CrawlContext& context,
                                        CrawlObserver& observer) {
  const bool stored = StoresBody(context.scope(), answered.page.path, answered.hop.url);
  return ReceivePageBody(window, stream, answered.page, answered.contentType, answered.level,
                         context, observer, answered.header.contentLength,
                         answered.header.lastModified, stored);
}

std::optional<std::string> PlainRetrieval::FetchedAhead(const std::string& url) const {
  std::string planned(WithoutFragment(url));
  if (IsUrlTooLong(planned)) return std::nullopt;
  return planned;
}

std::optional<std::string> PlainRetrieval::FollowedAhead(const HopTarget& hop, int status,
                                                         const std::string& location) const {
  const std::optional<std::string> next = FollowedLocation(hop, status, location);
  if (!next) return std::nullopt;
  return std::string(WithoutFragment(*next));
}

std::string PlainRetrieval::IfModifiedSinceAhead(const HopTarget& hop, bool siteTree) const {
  return FindEarlierCopy(hop.host, hop.path, siteTree).ifModifiedSince;
}

RetrievalMode& ModeOf(const CrawlContext& context) {
  static PlainRetrieval plain;  // no state of its own: one serves every run
  return context.mode() ? *context.mode() : plain;
}
