/*
 * Turns a crawl into a copy of a site that can be browsed from disk. Before a fetch the robots
 * rules of the URL's origin are settled, if they are to be read; the body is then stored under a
 * name of its own, and the links in its kept first bytes are queued. At a phase's end rendered
 * pages replace the received ones, and at the run's end links are rewritten to lead to the stored
 * files. The maps from URL and path to stored file tie these steps together. The methods with
 * "Ahead" in their names change nothing and read robots rules from a locked copy.
 */
#include "engine/offline/offline_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/text_util.h"
#include "browse/encoding.h"
#include "browse/link_conversion.h"
#include "engine/context/https_retrieval.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/placement/fs_mapping.h"
#include "engine/placement/local_placement.h"
#include "engine/retrieval/body_receive.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/update/http_date.h"
#include "engine/update/update_mode.h"
#include "log/activity_log.h"

namespace {

constexpr int kLinkLogLevel = 2;

// 304 is not among them: it answers a conditional request and names no other place to go.
bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The media type of a lower-cased Content-Type value: before any parameter, white space cut.
std::string_view MediaTypeOf(std::string_view contentType) {
  // "text/html; charset=utf-8" gives "text/html". Without a ';' the search gives npos, and the
  // whole value is taken.
  return TrimWhiteSpace(contentType.substr(0, contentType.find(';')));
}

std::string_view DirectoryOf(std::string_view localPath) {
  const std::size_t separator = localPath.rfind('\\');
  return separator == std::string_view::npos ? std::string_view() : localPath.substr(0, separator);
}

// The test is an open for reading, so a file that exists but cannot be read counts as absent.
bool LocalFileExists(const std::string& localPath) {
  const int fd = OpenLocalFileDescriptor(localPath, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// An empty body is an empty file: a link to it must find one.
void MakeEmptyFile(const std::string& localPath) {
  const int fd = OpenLocalFileDescriptor(localPath, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd >= 0) ::close(fd);
}

// The first `limit` bytes of a stored file; false when it cannot be read or is longer.
bool ReadStoredFile(const std::string& localPath, std::size_t limit, std::string& bytes) {
  const int fd = OpenLocalFileDescriptor(localPath, O_RDONLY);
  if (fd < 0) return false;
  bytes.clear();
  char block[65536];
  bool whole = true;
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) whole = false;
    if (got <= 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
    // Tested after the append, so a file of exactly `limit` bytes is still whole. A longer one
    // leaves more than `limit` bytes behind, and the contents are of use only when the answer is
    // true.
    if (bytes.size() > limit) {
      whole = false;
      break;
    }
  }
  ::close(fd);
  return whole;
}

void ShowItemCount(ControlSurface& window, ControlId list, ControlId label, const char* suffix) {
  window.SetControlText(label, std::to_string(window.ListCount(list)) + suffix);
}

// The first bytes of a page or stylesheet as they come, for reading its links at the body's end.
class KeptBytes final : public ChunkReader {
 public:
  explicit KeptBytes(std::size_t limit) : limit_(limit) {}
  void Read(const char* chunk, std::size_t size) override {
    // The last chunk is cut to the room left: with a limit of 10 and 8 bytes kept, a chunk of 5
    // adds 2. A limit of 0 keeps nothing.
    if (bytes.size() < limit_) bytes.append(chunk, std::min(size, limit_ - bytes.size()));
  }
  bool NeedsBytes() const override { return bytes.size() < limit_; }
  std::string bytes;

 private:
  const std::size_t limit_;
};

// The first bytes of a body the copy keeps to read: robots.txt's rules, a page's or
// stylesheet's links; nothing of another file.
std::size_t ReadLimitOf(bool robots, StoredKind kind) {
  if (robots) return RobotsRules::kMaxBytes;
  return kind != StoredKind::Other ? kMaxOfflineReadBytes : 0;
}

// Whether a body came to its end ("Read %d bytes"), whole or after a time-out.
bool CameToItsEnd(const ReceivedBody& body) {
  return body.end == BodyEnded::Whole || (body.end == BodyEnded::Cut && body.cutLine.empty());
}

// The other URL a copy names the same file: "D/index.html" for the directory URL "D/" and the
// other way round, with the same query; nothing for any other URL.
std::optional<WebUrl> IndexTwinOf(const WebUrl& url) {
  constexpr std::string_view kIndex = "index.html";
  WebUrl twin = url.WithoutCredentials();
  twin.fragment.reset();
  if (url.path.ends_with('/')) {
    twin.path += kIndex;
    return twin;
  }
  // The slash belongs to the test, so "/myindex.html" has no twin. Only the name is cut off
  // afterwards: "/a/index.html" becomes "/a/".
  if (!url.path.ends_with("/" + std::string(kIndex))) return std::nullopt;
  twin.path.resize(twin.path.size() - kIndex.size());
  return twin;
}

// One line for each thing worth telling of a page rendered, at the retrieval's details level;
// one at level 0 for the browser that ended under it.
void LogRendered(const std::string& url, const RenderedPage& rendered, int pageBoundMs) {
  const std::string page = LogSafeText(url);
  // Told before the result is looked at, because the returns below would otherwise swallow the
  // loss of the browser.
  if (rendered.browserEnded)
    LogMessage(
        "Chromium ended while rendering " + page +
            (rendered.browserRestarted ? ": it was started again"
                                       : ": page scripts are not run for the rest of the run"),
        0);
  using Result = RenderedPage::Result;
  if (rendered.result == Result::Off) return;
  if (rendered.result == Result::NotRendered) {
    LogMessage("Not Rendered " + page + ": " + rendered.reason + "; stored as received",
               kLinkLogLevel);
    return;
  }
  std::string line = "Rendered " + page + ": " + std::to_string(rendered.requests.size()) +
                     (rendered.requests.size() == 1 ? " request" : " requests");
  if (rendered.refused > 0) line += ", " + std::to_string(rendered.refused) + " refused";
  if (rendered.failed > 0) line += ", " + std::to_string(rendered.failed) + " failed";
  LogMessage(line, kLinkLogLevel);
  if (rendered.result == Result::Unsettled)
    LogMessage("Page Scripts Of " + page + " Had Not Settled After " +
                   std::to_string(pageBoundMs / 1000) + " s: stored as far as they got",
               kLinkLogLevel);
  const auto told = [&page](int count, const char* what, const char* done) {
    if (count > 0)
      LogMessage("Page Scripts Of " + page + " " + what + " " + std::to_string(count) + ": " + done,
                 kLinkLogLevel);
  };
  told(rendered.dialogs, "Opened Dialogs", "each dismissed");
  told(rendered.popups, "Opened Windows", "each refused");
  told(rendered.downloads, "Began Downloads", "each refused");
  if (!rendered.movedTo.empty())
    LogMessage("Page Scripts Of " + page + " Sent It To " + LogSafeText(rendered.movedTo) +
                   ": stored to lead there",
               kLinkLogLevel);
}

}  // namespace

// Only a stylesheet takes the encoding of the page that linked it into account. A file of another
// kind has no links read from it, so the UTF-8 given for it has no effect on its bytes.
Encoding EncodingOfStored(StoredKind kind, std::string_view bytes, std::string_view contentType,
                          std::optional<Encoding> referrer) {
  switch (kind) {
    case StoredKind::Page:
      return SniffHtmlEncoding(bytes, contentType);
    case StoredKind::XhtmlPage:
      return SniffXmlEncoding(bytes, contentType);
    case StoredKind::Stylesheet:
      return SniffStylesheetEncoding(bytes, contentType, referrer);
    case StoredKind::Other:
      break;
  }
  return Encoding::Utf8;
}

// The declared type decides, and the path is asked only when the type is missing or the generic
// "application/octet-stream". So "/a.css" sent as "text/plain" is Other, while "/A.CSS" without a
// type is a stylesheet. The types are compared as they stand, so the value must come in lower
// case.
StoredKind StoredKindOf(std::string_view contentType, const WebUrl& url) {
  const std::string_view type = MediaTypeOf(contentType);
  if (type == "text/html") return StoredKind::Page;
  if (type == "application/xhtml+xml") return StoredKind::XhtmlPage;
  if (type == "text/css") return StoredKind::Stylesheet;
  if (!type.empty() && type != "application/octet-stream") return StoredKind::Other;
  const std::string lowered = LowerCopy(url.path);
  const std::string_view path = lowered;
  if (path.ends_with(".xhtml") || path.ends_with(".xht")) return StoredKind::XhtmlPage;
  if (path.ends_with('/') || path.ends_with(".html") || path.ends_with(".htm") ||
      path.ends_with(".shtml"))
    return StoredKind::Page;
  if (path.ends_with(".css")) return StoredKind::Stylesheet;
  return StoredKind::Other;
}

// Takes in what the lists hold at the start, so they must be filled before this object is made.
// Entries of both lists count as queued, but only pages set the hosts whose pages are followed. An
// entry that is no http(s) URL is passed over here and stays in its list.
OfflineCopy::OfflineCopy(ControlSurface& window, bool readsRobots, bool storesNothing)
    : readsRobots_(readsRobots) {
  std::string entry;
  for (ControlId list : {IDC_PAGE_LIST, IDC_TOKEN_LIST}) {
    const int count = window.ListCount(list);
    for (int i = 0; i < count; ++i) {
      if (window.ListGetText(list, i, entry) < 0) continue;
      const std::optional<WebUrl> url = ParseHttpUrl(entry);
      if (!url) continue;
      if (list == IDC_PAGE_LIST) {
        startHosts_.insert(url->host);
        startPages_.insert(url->HrefWithoutFragment());
      }
      queued_.insert(url->HrefWithoutFragment());
      // The first page entry that parses is the one RunEnded names as the start page.
      if (list == IDC_PAGE_LIST && !firstStartPage_) firstStartPage_ = url->HrefWithoutFragment();
    }
  }
  if (storesNothing) {
    LogMessage("Checking Links As An Offline Copy Reads Pages: no file stored", 0);
    return;
  }
  LogMessage(
      "Making An Offline Copy: every file stored as received, in a directory tree by site of its "
      "own",
      0);
}

// An empty answer lets the fetch go on; an outcome ends it there. The first URL of an origin makes
// its robots.txt be fetched through `readRobots`, whose body comes back by way of ReceiveBody to
// TakeInBody, and only then is the URL itself judged.
std::optional<RetrievalOutcome> OfflineCopy::BeforeFetch(ControlSurface& window,
                                                         const std::string& url,
                                                         const FetchNow& readRobots) {
  const UrlParseResult parsed = ParseWebUrl(url);
  if (parsed.status == UrlParseStatus::NotHttp) return std::nullopt;  // refused as ever later
  if (parsed.status == UrlParseStatus::Invalid) {
    // Only what begins like an http(s) URL is the copy's to refuse; the rest is refused as ever.
    const std::string lowered = LowerCopy(TrimWhiteSpace(url));
    if (!BeginsWith(lowered, "http:") && !BeginsWith(lowered, "https:")) return std::nullopt;
    LogMessage("**Discarding " + LogSafeText(url), kLinkLogLevel);
    return RetrievalOutcome::OtherFailure;
  }
  const WebUrl& target = parsed.url;
  // An https URL while https is off is refused as ever, without asking for its robots.txt.
  if (target.scheme == WebScheme::Https && !HttpsSwitchedOn(window)) return std::nullopt;
  const std::string origin = target.Origin();
  if (!readsRobots_) return std::nullopt;
  if (target.PathAndQuery() == "/robots.txt") return std::nullopt;  // always allowed
  if (robots_.find(origin) == robots_.end()) {
    // Entered before the fetch, so that another URL of the same origin met during it, as after a
    // redirect, finds an entry and does not start the fetch again.
    robots_.emplace(origin, RobotsRules());  // allows everything unless the file says otherwise
    // Reading one robots.txt may lead to another origin whose own must be read first. The outer
    // origin is put aside and restored afterwards, so each body is parsed into the rules of the
    // origin it was asked for.
    std::optional<std::string> outer = std::exchange(readingRobotsOf_, origin);
    readRobots(origin + "/robots.txt");
    readingRobotsOf_ = std::move(outer);
    // Published only once the reading is over. The look-ups ahead see this copy under the lock and
    // so never meet the provisional rules that allow everything; robots_ itself is used without a
    // lock.
    std::lock_guard lock(settledMutex_);
    settledRobots_.insert_or_assign(origin, robots_.at(origin));
  }
  if (robots_.at(origin).Allows(target.PathAndQuery())) return std::nullopt;
  LogMessage("**Refused By robots.txt " + LogSafeText(target.HrefWithoutFragment()), kLinkLogLevel);
  return RetrievalOutcome::Refused;
}

// Text that does not parse as an http(s) URL only loses its fragment and is otherwise kept.
std::string OfflineCopy::FetchedForm(const std::string& url) const {
  if (const std::optional<WebUrl> parsed = ParseHttpUrl(url)) return parsed->HrefWithoutFragment();
  return std::string(WithoutFragment(url));
}

// Touches no state of the copy, so the look ahead and the turn itself decide alike whether a
// redirect is followed.
std::optional<std::string> OfflineRedirectTarget(const HopTarget& hop, int status,
                                                 const std::string& location) {
  if (!IsRedirectStatus(status) || hop.redirects >= kMaxRedirects) return std::nullopt;
  const std::optional<WebUrl> base = ParseHttpUrl(hop.url);
  if (!base) return std::nullopt;
  const std::optional<WebUrl> next = ParseHttpUrl(location, &*base);
  if (!next) return std::nullopt;
  std::string target = next->HrefWithoutFragment();
  if (IsUrlTooLong(target)) return std::nullopt;
  return target;
}

// Gives the URL only when its fetch is already known to be allowed. Nothing is fetched to find
// out: an origin whose rules are not settled yet gets an empty answer, just like a URL they
// refuse.
std::optional<std::string> OfflineCopy::FetchedAhead(const std::string& url) const {
  const std::optional<WebUrl> parsed = ParseHttpUrl(url);
  if (!parsed) return std::nullopt;
  std::string href = parsed->HrefWithoutFragment();
  if (IsUrlTooLong(href)) return std::nullopt;
  if (!readsRobots_ || parsed->PathAndQuery() == "/robots.txt") return href;
  std::lock_guard lock(settledMutex_);
  const auto rules = settledRobots_.find(parsed->Origin());
  if (rules == settledRobots_.end() || !rules->second.Allows(parsed->PathAndQuery()))
    return std::nullopt;
  return href;
}

std::optional<std::string> OfflineCopy::FollowedAhead(const HopTarget& hop, int status,
                                                      const std::string& location) const {
  const std::optional<std::string> next = OfflineRedirectTarget(hop, status, location);
  if (!next) return std::nullopt;
  return FetchedAhead(*next);
}

std::optional<std::string> OfflineCopy::RedirectTarget(const HopTarget& hop, int status,
                                                       const std::string& location) {
  const std::string& url = hop.url;
  const std::optional<std::string> found = OfflineRedirectTarget(hop, status, location);
  if (!found) return std::nullopt;
  const std::string& target = *found;
  // A URL redirected to itself, as a site may do after setting a cookie, is not noted, since the
  // entry would lead StoredPath round in a circle.
  if (target != url) redirects_[url] = target;
  queued_.insert(target);  // fetched now: a link to it is not queued again
  // A stylesheet that has moved is still decoded with the encoding of the page that linked it. An
  // encoding noted for the target earlier is kept.
  if (const auto referrer = referrerEncodings_.find(url); referrer != referrerEncodings_.end())
    referrerEncodings_.emplace(target, referrer->second);
  // A start page that moves to another host (example.com to www.example.com) takes its host
  // with it: the site is where it lives now.
  if (startPages_.count(url) != 0) {
    // The target counts as a start page too, so a second redirect in the chain carries the host on
    // in the same way. The old host stays in the set.
    startPages_.insert(target);
    startHosts_.insert(ParseHttpUrl(target)->host);
  }
  return target;
}

// Chooses the file for a URL without reserving it; the name is taken only when Record enters it.
std::string OfflineCopy::LocalPathFor(const std::string& key, const WebUrl& url, StoredKind kind) {
  if (const auto stored = byUrl_.find(key); stored != byUrl_.end())
    return files_[stored->second].localPath;  // the same URL again goes to the same file
  // A directory URL and its "index.html" are one file.
  const std::string named = OfflineLocalPath(url, kind);
  if (const auto owner = byPath_.find(named); owner != byPath_.end()) {
    const std::optional<WebUrl> twin = IndexTwinOf(url);
    // The name is shared only if its owner is the twin of this very URL, query included. Any other
    // owner sends the search on to a name with a suffix.
    if (twin && files_[owner->second].url.HrefWithoutFragment() == twin->HrefWithoutFragment())
      return named;
  }
  // Another URL stored under the name already ("/a" and "/a.html" meet in one name): this one
  // takes a name of its own, since its body may differ.
  std::string localPath = named;
  // Tries suffix 2, then 3 and so on until no stored file has the name, so the first URL to be
  // recorded keeps the plain one.
  for (unsigned n = 2; byPath_.count(localPath) != 0; ++n)
    localPath = WithCollisionSuffix(named, n);
  return localPath;
}

// Both maps hold positions in files_, which stay valid because entries are appended and not
// removed. A URL or path already known updates its entry instead of adding a second one, so
// RunEnded converts each file once.
void OfflineCopy::Record(const std::string& key, const WebUrl& url, const std::string& localPath,
                         StoredKind kind, Encoding encoding) {
  if (const auto stored = byUrl_.find(key); stored != byUrl_.end()) {
    files_[stored->second].kind = kind;  // fetched again, into the same file
    files_[stored->second].encoding = encoding;
    return;
  }
  if (const auto shared = byPath_.find(localPath); shared != byPath_.end()) {
    // A directory URL and its "index.html" (LocalPathFor): one file, the directory URL's.
    StoredFile& file = files_[shared->second];
    byUrl_.emplace(key, shared->second);
    file.kind = kind;
    file.encoding = encoding;
    if (url.path.ends_with('/')) file.url = url;
    return;
  }
  // The positions are read before the push_back, while the size is still the index the new entry
  // will get. Moving the append up would make both maps point one too far.
  byPath_.emplace(localPath, files_.size());
  byUrl_.emplace(key, files_.size());
  files_.push_back({url, localPath, kind, encoding});
}

// Works one way only. With "/d/" stored, "/d/index.html" is answered as held and its body is not
// stored; with "/d/index.html" stored first, "/d/" is still stored, into the same file.
bool OfflineCopy::HeldByDirectoryTwin(const WebUrl& url) const {
  if (url.path.ends_with('/')) return false;
  const std::optional<WebUrl> twin = IndexTwinOf(url);
  return twin && byUrl_.count(twin->HrefWithoutFragment()) != 0;
}

// Pages and stylesheets are not asked for conditionally: an answer without a body would bring no
// links to read, and RunEnded may have rewritten the file on disk. The kind is judged by the path
// alone, since no content type is known before the answer.
std::optional<WebUrl> OfflineCopy::AskedIfModified(const std::string& url) {
  std::optional<WebUrl> parsed = ParseHttpUrl(url);
  if (!parsed || parsed->PathAndQuery() == "/robots.txt") return std::nullopt;
  if (StoredKindOf("", *parsed) != StoredKind::Other) return std::nullopt;
  return parsed;
}

std::optional<EarlierCopy> OfflineCopy::EarlierCopyFor(ControlSurface&, const HopTarget& hop) {
  const std::optional<WebUrl> parsed = AskedIfModified(hop.url);
  if (!parsed) return std::nullopt;
  const std::string localPath =
      LocalPathFor(parsed->HrefWithoutFragment(), *parsed, StoredKind::Other);
  return EarlierCopyAt(localPath, localPath);
}

std::optional<EarlierCopy> OfflineCopy::EarlierCopyAhead(const HopTarget& hop, bool) const {
  const std::optional<WebUrl> parsed = AskedIfModified(hop.url);
  if (!parsed) return std::nullopt;
  // Uses the plain name and leaves out the maps of stored files, so for a URL whose name was
  // already taken the path can differ from the one LocalPathFor gives in the turn.
  const std::string localPath = OfflineLocalPath(*parsed, StoredKind::Other);
  return EarlierCopyAt(localPath, localPath);
}

std::optional<ForeseenStore> OfflineCopy::ForeseeStore(const HopTarget& hop,
                                                       const std::string& contentType,
                                                       const AheadTicks&,
                                                       const CrawlScope* scope) const {
  // A missing scope refuses nothing. The path found below is a forecast in the same way as in
  // EarlierCopyAhead.
  const std::optional<WebUrl> parsed = ParseHttpUrl(hop.url);
  // Asked without a line: the turn says why a body is not stored.
  if (!parsed || (scope && !scope->Stores(parsed->PathAndQuery()))) return std::nullopt;
  const std::string localPath = OfflineLocalPath(*parsed, StoredKindOf(contentType, *parsed));
  ForeseenStore store;
  store.file = {localPath, localPath, FileForm::AsReceived};
  const std::string_view directory = DirectoryOf(localPath);
  if (!directory.empty()) store.directories.emplace_back(directory);
  return store;
}

// The kept file is recorded as if it had just been stored; otherwise StoredPath would not find it
// and links to it would go on leading to the web.
RetrievalOutcome OfflineCopy::KeepEarlierCopy(ControlSurface&, const EarlierCopy& earlier,
                                              const AnsweredRequest& answered, CrawlContext&,
                                              KeptBecause why) {
  const std::optional<WebUrl> parsed = ParseHttpUrl(answered.hop.url);
  if (parsed)
    Record(parsed->HrefWithoutFragment(), *parsed, earlier.localPath, StoredKind::Other,
           Encoding::Utf8);
  return LogEarlierCopyKept(earlier, why);
}

// A page or stylesheet is not continued: the bytes received before would be missing from those its
// links are read from.
bool OfflineCopy::CanContinue(ControlSurface&, const HopTarget& hop,
                              const std::string& contentType) {
  const std::optional<WebUrl> parsed = ParseHttpUrl(hop.url);
  return parsed && StoredKindOf(contentType, *parsed) == StoredKind::Other;
}

bool OfflineCopy::ReadsUnstoredBody(const HopTarget& hop, const std::string& contentType) const {
  const std::optional<WebUrl> parsed = ParseHttpUrl(hop.url);
  return parsed && StoredKindOf(contentType, *parsed) != StoredKind::Other;
}

OfflineCopy::ReceivedCopy OfflineCopy::ReceiveCopyBody(ControlSurface& window, ByteStream& stream,
                                                       BodyWriter& writer, ChunkReader& reader,
                                                       const AnsweredRequest& answered,
                                                       CrawlContext& context,
                                                       CrawlObserver& observer) {
  const ReceivedBody body = ReceiveBodyChunks(
      window, stream, writer, reader, BodyOrigin{answered.page.host, answered.header.contentLength},
      context, observer, answered.prepared);
  // Finish stands first so that it runs for a body that was cut short as well; with the operands
  // swapped, the && would skip it. It also has to come before EndBody, which looks at the writer.
  const bool ended = writer.Finish() && CameToItsEnd(body);
  return {EndBody(body, writer, context), ended, body.received};
}

// Stores the body and gives its path in `storedAs`. False means that there is no file to record,
// either because the request is to be made again or because nothing could be opened; `body` is
// filled in both cases.
bool OfflineCopy::ReceiveStored(ControlSurface& window, ByteStream& stream,
                                const AnsweredRequest& answered, CrawlContext& context,
                                CrawlObserver& observer, const WebUrl& target, StoredKind kind,
                                ChunkReader& reader, ReceivedCopy& body, std::string& storedAs) {
  const std::string key = target.HrefWithoutFragment();
  const std::string localPath = LocalPathFor(key, target, kind);
  PreparedFile* prepared = answered.prepared ? answered.prepared->File() : nullptr;
  const std::string directory(DirectoryOf(localPath));
  // Failures show at the open, unless no file can be stored any more. A worker that prepared the
  // file made its directory already.
  const bool standing =
      prepared && std::find(prepared->directories().begin(), prepared->directories().end(),
                            directory) != prepared->directories().end();
  // errno is read straight after the failed call, before anything else can overwrite it.
  if (!standing && !MakeDirectoriesForTurn(directory, context.nameClaims()))
    context.StorageFailed(errno);
  window.SetControlText(IDC_STATUS, "Parse");
  // Made before the writer, so that the writer's files are closed before what was not put in
  // place is removed.
  std::optional<UpdatedFiles> updated;
  FilesBeside beside;
  BodyFiles* files = &beside;
  // In update mode the writer works through UpdatedFiles, made with the time the server gave;
  // otherwise `files` keeps pointing at `beside`. Both must outlive the writer, which holds the
  // pointer.
  if (context.settings().retrieval.updateMode)
    files = &updated.emplace(ParseHttpDate(answered.header.lastModified));
  BodyWriter writer(window, localPath, answered.contentType, context, /*asReceived=*/true, files);
  writer.ContinueAfter(answered.continuesAt);
  if (prepared) writer.TakePrepared(prepared);
  body = ReceiveCopyBody(window, stream, writer, reader, answered, context, observer);
  if (body.outcome.askAgain) return false;  // nothing of it is the URL's
  // An empty body brings no chunk that would create the file. A continued one with nothing new
  // must be left out: creating the file truncates it, and the part received earlier would be lost.
  if (body.ended && body.received == 0 && answered.continuesAt == 0) {
    const TurnReservation reserved(context.nameClaims(), localPath);
    MakeEmptyFile(localPath);
  }
  // What counts is the file on disk, so a body cut short is still recorded if some of it was
  // stored.
  if (!LocalFileExists(localPath)) return false;  // the failure is logged
  storedAs = localPath;
  return true;
}

BodyOutcome OfflineCopy::ReceiveBody(ControlSurface& window, ByteStream& stream,
                                     const AnsweredRequest& answered, CrawlContext& context,
                                     CrawlObserver& observer) {
  const std::string& url = answered.hop.url;
  const std::optional<WebUrl> parsed = ParseHttpUrl(url);
  if (!parsed) {  // "shttp://", which only the crawl's own URL splitting knows
    LogMessage("**Discarding " + LogSafeText(url), kLinkLogLevel);
    return {RetrievalOutcome::OtherFailure};
  }
  // A run that only checks links turns off here, before a name is chosen or a directory made.
  if (context.settings().files.spider)
    return ReadUnstored(window, stream, answered, *parsed, context, observer);
  const WebUrl& target = *parsed;
  const StoredKind kind = StoredKindOf(answered.contentType, target);
  // For robots.txt the limit is that of the rules, whatever kind the answer seems to have.
  KeptBytes kept(ReadLimitOf(readingRobotsOf_.has_value(), kind));
  ReceivedCopy body;
  const std::string key = target.HrefWithoutFragment();
  // The file of a directory URL holds its "index.html" already.
  const bool twinHeld = HeldByDirectoryTwin(target);
  const std::optional<Encoding> referrer = ReferrerEncodingOf(key);
  if (!twinHeld && StoresBody(context.scope(), target.PathAndQuery(), key)) {
    std::string localPath;
    if (!ReceiveStored(window, stream, answered, context, observer, target, kind, kept, body,
                       localPath))
      return body.outcome;
    // Has to come before HandToRenderer, which finds the page's file through the entry made here.
    Record(key, target, localPath, kind,
           EncodingOfStored(kind, kept.bytes, answered.contentType, referrer));
    // A page is rendered only if it is complete and every byte of it was kept. One longer than the
    // reading limit has received more than `kept` holds and stays as it came.
    if (renderer_ && kind == StoredKind::Page && !readingRobotsOf_ && body.ended &&
        body.received == static_cast<long long>(kept.bytes.size()))
      HandToRenderer(window, answered, target, kept.bytes);
  } else {
    // The body is not stored but still received, since its links or its robots rules are wanted
    // all the same.
    window.SetControlText(IDC_STATUS, "Parse");
    BodyWriter nowhere(window, context, BodyWriter::StoringNothing{});
    body = ReceiveCopyBody(window, stream, nowhere, kept, answered, context, observer);
    if (body.outcome.askAgain) return body.outcome;
    // The URL is tied to the twin's entry, so links to either form lead to the one file. The twin
    // exists and is recorded, as HeldByDirectoryTwin has just found.
    if (twinHeld) byUrl_.emplace(key, byUrl_.at(IndexTwinOf(target)->HrefWithoutFragment()));
  }
  const Encoding encoding = EncodingOfStored(kind, kept.bytes, answered.contentType, referrer);
  TakeInBody(window, kind, target, kept.bytes, encoding, body.received, body.ended, answered.level,
             context);
  return body.outcome;
}

std::optional<Encoding> OfflineCopy::ReferrerEncodingOf(const std::string& url) const {
  const auto found = referrerEncodings_.find(url);
  if (found == referrerEncodings_.end()) return std::nullopt;
  return found->second;
}

BodyOutcome OfflineCopy::ReadUnstored(ControlSurface& window, ByteStream& stream,
                                      const AnsweredRequest& answered, const WebUrl& target,
                                      CrawlContext& context, CrawlObserver& observer) {
  const bool robots = readingRobotsOf_.has_value();
  const StoredKind kind = StoredKindOf(answered.contentType, target);
  // robots.txt is mostly sent as plain text and would be Other by its type, so the flag is tested
  // first; otherwise its rules would be passed over unread.
  if (!robots && kind == StoredKind::Other) return PassOverBody();
  window.SetControlText(IDC_STATUS, "Parse");
  BodyWriter nowhere(window, context, BodyWriter::StoringNothing{});
  KeptBytes kept(ReadLimitOf(robots, kind));
  const ReceivedCopy body =
      ReceiveCopyBody(window, stream, nowhere, kept, answered, context, observer);
  if (body.outcome.askAgain) return body.outcome;
  const Encoding encoding = EncodingOfStored(kind, kept.bytes, answered.contentType,
                                             ReferrerEncodingOf(target.HrefWithoutFragment()));
  TakeInBody(window, kind, target, kept.bytes, encoding, body.received, body.ended, answered.level,
             context);
  return body.outcome;
}

// The common end of stored and unstored bodies: robots.txt becomes rules, and anything else gives
// its links to the queue.
void OfflineCopy::TakeInBody(ControlSurface& window, StoredKind kind, const WebUrl& target,
                             std::string_view bytes, Encoding encoding, long long received,
                             bool ended, unsigned level, CrawlContext& context) {
  if (readingRobotsOf_) {
    // A robots.txt that broke off is not parsed, and the entry made by BeforeFetch goes on
    // allowing everything.
    if (ended) robots_[*readingRobotsOf_] = RobotsRules::Parse(bytes);
    return;
  }
  // More bytes received than kept means that the reading limit was reached. RunEnded cannot read
  // such a file whole either and leaves it alone.
  if (kind != StoredKind::Other && received > static_cast<long long>(bytes.size())) {
    LogMessage("Links of " + LogSafeText(target.HrefWithoutFragment()) + " read in its first " +
                   std::to_string(kMaxOfflineReadBytes) + " bytes only; they stay unconverted",
               kLinkLogLevel);
  }
  if (g_bStop) return;  // nothing queued now would be taken
  QueueLinks(window, kind, target, bytes, encoding, level, context);
}

void OfflineCopy::QueueLinks(ControlSurface& window, StoredKind kind, const WebUrl& url,
                             std::string_view bytes, Encoding encoding, unsigned level,
                             CrawlContext& context) {
  RunLimits& limits = context.limits();
  if (limits.QueueClosed()) return;  // the run queues nothing more
  if (IsPageKind(kind)) {
    const PageLinks page = ExtractPageLinks(bytes, url, encoding);
    // The depth is read anew for each page, so a change to the control during the run counts from
    // the next page on.
    const unsigned depth = window.GetControlUnsigned(IDC_DEPTH);
    // With a depth of 3, a page at level 1 queues pages that may lead further, one at level 2
    // queues pages that are leaves, and one at level 3 queues none, though still what it shows.
    const Queueing queueing{depth > level, depth <= level + 1,  context.scope(),
                            limits,        context.referrers(), encoding};
    for (const PageLink& link : page.links) Queue(window, link, queueing);
  } else if (kind == StoredKind::Stylesheet) {
    // A stylesheet leads to no pages, so its level plays no part and only what it needs for
    // display is queued.
    const Queueing queueing{false, true, context.scope(), limits, context.referrers(), encoding};
    for (const PageLink& link : ExtractStylesheetLinks(bytes, url, encoding))
      Queue(window, link, queueing);
  }
}

bool OfflineCopy::FollowsPagesOn(const std::string& host, const CrawlScope* scope) const {
  return startHosts_.count(host) != 0 || (scope && scope->SpansHosts());
}

// Puts a link into the page or the token list unless one of the tests turns it away. Their order
// matters: a link refused by scope or limit is not marked as queued and may be judged again in
// another role, while one entered or discarded is marked and not looked at twice.
void OfflineCopy::Queue(ControlSurface& window, const PageLink& link, const Queueing& queueing) {
  if (link.role == LinkRole::Reference) return;
  const bool page = link.role == LinkRole::Page;
  // Pages of other hosts stay links to the web (without -H); pages beyond the depth are not
  // fetched.
  if (page && (!queueing.pagesWanted || !FollowsPagesOn(link.url.host, queueing.scope))) return;
  // Credentials are dropped before the URL becomes a key, so the same address with and without
  // them is queued once.
  const WebUrl target = link.url.HasCredentials() ? link.url.WithoutCredentials() : link.url;
  std::string href = target.HrefWithoutFragment();
  if (queued_.count(href) != 0) return;
  if (const std::optional<WebUrl> twin = IndexTwinOf(target)) {
    // A directory URL and its "index.html" are one file: the one queued first stands for both.
    if (std::string twinHref = twin->HrefWithoutFragment(); queued_.count(twinHref) != 0) {
      // Marked, so it is not fetched by itself, and noted like a redirect, so that StoredPath
      // leads from it to the file of its twin.
      queued_.insert(href);
      redirects_.emplace(href, std::move(twinHref));
      return;
    }
  }
  if (IsUrlTooLong(href) || (target.scheme == WebScheme::Https && !HttpsSwitchedOn(window))) {
    // Marked although it is not fetched, so that many links to the same URL give one line in the
    // log.
    queued_.insert(href);
    LogMessage("**Discarding " + LogSafeText(href), kLinkLogLevel);
    return;
  }
  // A link the scope refuses stays a link to the web; the same URL may still come as what a
  // page shows, which the scope judges apart.
  const ScopeRole role = page ? ScopeRole::Page : ScopeRole::Requisite;
  if (queueing.scope && !queueing.scope->Admit(href, role, queueing.pagesAreLeaves)) return;
  // Asked last, when nothing else can refuse the link, so that only entries really added use up
  // the limit.
  if (!queueing.limits.AdmitEntry()) return;  // the first refused one logs the limit's line
  queued_.insert(href);
  if (queueing.referrers) queueing.referrers->Queued(href);
  // The first page to link the stylesheet sets the encoding, since emplace leaves an existing
  // entry alone.
  if (link.role == LinkRole::Stylesheet) referrerEncodings_.emplace(href, queueing.encoding);
  if (page) {
    window.ListAdd(IDC_PAGE_LIST, href);
    ShowItemCount(window, IDC_PAGE_LIST, IDC_PAGE_LABEL, " HREF Items");
    LogMessage("HREF Added " + LogSafeText(href), kLinkLogLevel);
  } else {
    window.ListAdd(IDC_TOKEN_LIST, href);
    ShowItemCount(window, IDC_TOKEN_LIST, IDC_TOKEN_LABEL, " SRC Items");
    LogMessage("SRC Added " + LogSafeText(href), kLinkLogLevel);
  }
}

std::optional<std::string> OfflineCopy::StoredPath(std::string_view url) const {
  std::string key(url);
  if (key.find('@') != std::string::npos) {  // queued and stored without credentials
    if (const std::optional<WebUrl> parsed = ParseHttpUrl(key))
      key = parsed->WithoutCredentials().HrefWithoutFragment();
  }
  // Each step of a redirect chain was followed once, so the chain ends within the limit.
  for (int step = 0; step <= static_cast<int>(redirects_.size()); ++step) {
    // A stored file wins over a redirect from the same URL. With A sent to B and B to C, two
    // entries, the steps look up A, B and C; the bound on the steps also ends the search if the
    // entries form a ring.
    if (const auto stored = byUrl_.find(key); stored != byUrl_.end())
      return files_[stored->second].localPath;
    const auto next = redirects_.find(key);
    if (next == redirects_.end()) return std::nullopt;
    key = next->second;
  }
  return std::nullopt;
}

// Gives a copy made under the lock, so the caller's rules stay the same whatever is settled
// afterwards. An empty answer means not settled yet, which is not the same as allowing everything.
std::optional<RobotsRules> OfflineCopy::SettledRobots(const std::string& origin) const {
  std::lock_guard lock(settledMutex_);
  const auto rules = settledRobots_.find(origin);
  if (rules == settledRobots_.end()) return std::nullopt;
  return rules->second;
}

// Renderer and file must both be there: the caller tests renderer_, and a page without a recorded
// path is left as received. The level is kept with the ticket because the links of the rendered
// page are queued later, as of that level.
void OfflineCopy::HandToRenderer(ControlSurface& window, const AnsweredRequest& answered,
                                 const WebUrl& url, const std::string& body) {
  std::string href = url.HrefWithoutFragment();
  const std::optional<std::string> localPath = StoredPath(href);
  if (!localPath) return;
  PageToRender page{href, body, answered.contentType, answered.header.lastModified,
                    HttpsSwitchedOn(window)};
  pendingRenders_.push_back({renderer_->Render(std::move(page)), url, *localPath, answered.level});
}

void OfflineCopy::PhaseEnded(ControlSurface& window, CrawlContext& context) {
  if (!renderer_ || pendingRenders_.empty()) return;
  // The member is emptied before the work begins, so a stop in the middle leaves no old tickets
  // for the next phase.
  const std::vector<PendingRender> pending = std::exchange(pendingRenders_, {});
  window.SetControlText(IDC_STATUS, "Rendering");
  for (std::size_t i = 0; i < pending.size(); ++i) {
    // Taken in the order the pages were handed over, so links are queued in that order too. An
    // empty answer gives up the rest: at index 2 of 5 the line tells of 3 pages, whose received
    // files remain.
    const std::optional<RenderedPage> rendered = renderer_->Take(pending[i].ticket, g_bStop);
    if (!rendered) {
      LogMessage("Page Scripts Broken Off: " + std::to_string(pending.size() - i) +
                     (pending.size() - i == 1 ? " page" : " pages") + " stored as received",
                 0);
      return;
    }
    TakeInRendered(window, pending[i], *rendered, context);
  }
}

void OfflineCopy::TakeInRendered(ControlSurface& window, const PendingRender& page,
                                 const RenderedPage& rendered, CrawlContext& context) {
  LogRendered(page.url.HrefWithoutFragment(), rendered, context.settings().render.pageBoundMs);
  // With any other result the received file stays, and its links were queued when it came in.
  if (rendered.result != RenderedPage::Result::Rendered &&
      rendered.result != RenderedPage::Result::Unsettled)
    return;
  int error = 0;
  // Workers may be preparing the files of the next phase meanwhile: the name stays the turn's.
  const TurnReservation reserved(context.nameClaims(), page.localPath);
  // On failure the method leaves before the encoding is changed and anything is queued, so the
  // entry goes on describing the received file.
  if (!ReplaceLocalFile(page.localPath, rendered.document, error)) {
    LogMessage("UNABLE TO WRITE FILE - " + LogSafeText(page.localPath) + ": " +
                   std::generic_category().message(error),
               2);
    context.StorageFailed(error);
    return;
  }
  // The rendered document is handed over, and stored, in UTF-8 and declares it so: its links
  // are read, and converted at the end, in UTF-8 whatever the page was received in.
  if (const auto stored = byUrl_.find(page.url.HrefWithoutFragment()); stored != byUrl_.end())
    files_[stored->second].encoding = Encoding::Utf8;
  if (g_bStop) return;  // nothing queued now would be taken
  QueueLinks(window, StoredKind::Page, page.url, rendered.document, Encoding::Utf8, page.level,
             context);
  // Comes after the links of the document; a request already queued through one of them is dropped
  // by Queue.
  QueueRequests(window, rendered.requests, context);
}

// What the scripts asked for is queued as resources the page needs, never as pages to follow, so
// the depth has no say. A request that is no http(s) URL is left out.
void OfflineCopy::QueueRequests(ControlSurface& window, const std::vector<std::string>& requests,
                                CrawlContext& context) {
  RunLimits& limits = context.limits();
  const Queueing queueing{false,         true, context.scope(), limits, context.referrers(),
                          Encoding::Utf8};
  for (const std::string& request : requests) {
    if (limits.QueueClosed()) return;
    PageLink link;
    link.role = LinkRole::Resource;
    if (std::optional<WebUrl> url = ParseHttpUrl(request)) {
      link.url = std::move(*url);
      Queue(window, link, queueing);
    }
  }
}

// Links are converted only now because a page may link to a file stored long after it; converted
// earlier, such a link would still lead to the web.
void OfflineCopy::RunEnded(ControlSurface& window, CrawlContext& context) {
  if (context.settings().files.spider) return;  // nothing was stored
  window.SetControlText(IDC_STATUS, "Converting Links");
  const StoredPathLookup lookup = [this](std::string_view url) { return StoredPath(url); };
  std::size_t files = 0;
  std::size_t links = 0;
  std::string bytes;
  for (const StoredFile& file : files_) {
    if (file.kind == StoredKind::Other) continue;
    // Skips a file that cannot be read or is over the limit. Converting a part of it and writing
    // that back would cut off the rest.
    if (!ReadStoredFile(file.localPath, kMaxOfflineReadBytes, bytes)) continue;
    ConversionOptions options;
    options.encoding = file.encoding;
    const LinkConversion converted =
        ConvertLinks(bytes, file.kind, file.url, file.localPath, lookup, options);
    // A file with nothing to change is not rewritten and is left out of the count.
    if (converted.edits.empty()) continue;
    int error = 0;
    if (!ReplaceLocalFile(file.localPath, converted.bytes, error)) {
      LogMessage("UNABLE TO WRITE FILE - " + LogSafeText(file.localPath) + ": " +
                     std::generic_category().message(error),
                 2);
      context.StorageFailed(error);
      if (context.storageFailure() != 0) break;  // no later file can be written either
      continue;
    }
    ++files;
    links += converted.linksChanged;
  }
  LogMessage("Offline Copy: " + std::to_string(links) + " links converted in " +
                 std::to_string(files) + " files",
             0);
  // Looked up through StoredPath, so a start page that was redirected is named by the file its
  // target went into. Without a stored start page the line is left out.
  if (const std::optional<std::string> start =
          firstStartPage_ ? StoredPath(*firstStartPage_) : std::nullopt)
    LogMessage("Offline Copy Start Page: " + LogSafeText(MapToFileSystem(*start)), 0);
}
