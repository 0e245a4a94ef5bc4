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

// The earlier copy kept (by a 304, --no-clobber or a 416) stays as it is, bytes and times. When it
// is a page (the 304's Content-Type says text/html; without a Content-Type, the file's name ends
// in ".html" or ".htm"), "Parse" is shown and its links are read from the file as those of a body
// received are (PageLinkReader). Then the line of `why` is logged ("Not Modified, Kept <file>",
// "Not Clobbered, Kept <file>", "Fully Retrieved, Kept <file>"). A page that cannot be opened
// logs "UNABLE TO OPEN FILE - <file>", one that cannot be read "UNABLE TO READ FILE - <file>:
// <reason>" (both an OtherFailure); STOP ends the reading without a line.
RetrievalOutcome PlainRetrieval::KeepEarlierCopy(ControlSurface& window, const EarlierCopy& earlier,
                                                 const AnsweredRequest& answered,
                                                 CrawlContext& context, KeptBecause why) {
  const bool isPage = answered.contentType.empty() ? NamesAPage(earlier.file)
                                                   : Contains(answered.contentType, "text/html");
  if (isPage) {
    window.SetControlText(IDC_STATUS, "Parse");
    PageLinkReader links(window, answered.page, earlier.localPath, answered.level, context);
    if (const std::optional<RetrievalOutcome> ended = ReadLinksOfFile(earlier.file, links))
      return *ended;
  }
  return LogEarlierCopyKept(earlier, why);
}

bool PlainRetrieval::CanContinue(ControlSurface& window, const HopTarget&,
                                 const std::string& contentType) {
  // A page source is stored with CR LF line ends: its file's size is no byte of the body.
  return !Contains(contentType, "text/html") || !window.IsControlTicked(IDC_KEEP_SOURCES);
}

BodyOutcome PlainRetrieval::ReceiveBody(ControlSurface& window, ByteStream& stream,
                                        const AnsweredRequest& answered, CrawlContext& context,
                                        CrawlObserver& observer) {
  if (context.settings().files.spider) {
    if (!ReadsUnstoredBody(answered.hop, answered.contentType)) return PassOverBody();
    return ReceiveUnstoredPageBody(window, stream, answered.page, answered.contentType,
                                   answered.level, context, observer,
                                   answered.header.contentLength);
  }
  const bool stored = StoresBody(context.scope(), answered.page.path, answered.hop.url);
  return ReceivePageBody(window, stream, answered.page, answered.contentType, answered.level,
                         context, observer, answered.header.contentLength,
                         answered.header.lastModified, answered.continuesAt, stored,
                         answered.prepared);
}

bool PlainRetrieval::ReadsUnstoredBody(const HopTarget&, const std::string& contentType) const {
  return Contains(contentType, "text/html");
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

std::optional<EarlierCopy> PlainRetrieval::EarlierCopyAhead(const HopTarget& hop,
                                                            bool siteTree) const {
  return FindEarlierCopy(hop.host, hop.path, siteTree);
}

std::optional<ForeseenStore> PlainRetrieval::ForeseeStore(const HopTarget& hop,
                                                          const std::string& contentType,
                                                          const AheadTicks& ticks,
                                                          const CrawlScope* scope) const {
  // Asked without a line: the turn says why a body is not stored.
  if (scope && !scope->Stores(hop.path)) return std::nullopt;
  const std::string localPath = LocalPathOf(hop.host, hop.path);
  const bool pageSource = ticks.keepSources && Contains(contentType, "text/html");
  ForeseenStore store;
  store.file.form = pageSource ? FileForm::PageSource : FileForm::AsReceived;
  store.directories = DirectoriesOfBody(localPath, ticks.siteTree);
  if (ticks.siteTree)
    store.file.fileName = localPath;
  else if (!pageSource)
    store.file.fileName = FlatNameOf(localPath);
  // A flat page source's name comes from the clock in its turn; it is made in DOWNLOADS.
  store.file.place = ticks.siteTree ? localPath : FlatNameOf(localPath);
  return store;
}

RetrievalMode& ModeOf(const CrawlContext& context) {
  static PlainRetrieval plain;  // no state of its own: one serves every run
  return context.mode() ? *context.mode() : plain;
}
