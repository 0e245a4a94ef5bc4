#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "browse/encoding.h"
#include "browse/html_links.h"
#include "browse/offline_names.h"
#include "browse/robots.h"
#include "browse/web_url.h"
#include "engine/context/crawl_context.h"
#include "engine/context/crawl_observer.h"
#include "engine/context/link_referrers.h"
#include "engine/context/retrieval_outcome.h"
#include "engine/context/run_limits.h"
#include "engine/offline/page_renderer.h"
#include "engine/retrieval/hop.h"
#include "engine/retrieval/retrieval_mode.h"
#include "engine/scope/crawl_scope.h"
#include "engine/surface/control_surface.h"
#include "engine/update/update_mode.h"
#include "net/byte_stream.h"

// The offline copy: a run's second way of reading pages (a RetrievalMode), made so that the
// stored site opens from disk as it showed online. It is switched on by the window's menu item
// "Make An Offline Copy" (IDM_OFFLINE_COPY, the runner's --offline-copy), read once when the run
// starts, which then makes one for the run and keeps it in the run's context. Switched off,
// nothing of it runs. With it on:
// - URLs are read as a browser reads them (browse/web_url.h) and fetched without their fragment.
// - A page or stylesheet is read for its links when its body has ended (browse/html_links.h),
//   never cut into tags. Links to pages (a, area, refresh) go to IDC_PAGE_LIST while the depth
//   field is above the level, and only those on a start page's host name (any scheme or port);
//   what a page or stylesheet needs to show itself (stylesheets, scripts, images, fonts, media,
//   frames) goes to IDC_TOKEN_LIST, from any host and whatever the extension list holds. Each URL
//   is queued once per run ("HREF Added ", "SRC Added "), while the run's limit on entries
//   queued (RunLimits) allows.
// - Before the first URL of an origin is fetched, the origin's robots.txt is (stored with the
//   copy and) read; a URL it refuses is not fetched, with one line, "**Refused By robots.txt ".
//   Only a robots.txt that comes with status 200 refuses anything. With `readsRobots` false
//   (the runner's --robots=off) no robots.txt is asked for and nothing is refused for it.
// - With the run's scope (CrawlScope, the runner's scope options) a link is queued only when it
//   admits it: pages as pages (a leaf when the depth reads no links of it), everything else as
//   what a page shows; with -H pages of every host are followed. A body whose name the scope
//   refuses is read for its links and not stored, so links to it stay links to the web.
// - 301, 302, 303, 307 and 308 are followed, each Location read against the URL it answers.
// - A page or stylesheet is read in its encoding (browse/encoding.h: its byte order mark, its
//   Content-Type's charset, a <meta> or @charset, a stylesheet in that of the page that linked
//   it), so that its links are asked for as a browser asks for them.
// - Every body is stored as received under the names of browse/offline_names.h in a tree of its
//   own (a directory per origin), a directory URL and its "index.html" as one file, told a page, a
//   stylesheet or another file by its Content-Type, or by its name when the type says nothing; it
//   is written beside its name and takes the name's place when it has ended (FilesBeside), so that
//   a copy killed in the middle leaves no cut file under a real name. "Keep Web Page Sources" and
//   "Save In Directory Tree By Site" are not read: their CR LF text, pause and clock names, and the
//   flat directory would break a copy whose links are rewritten at byte offsets.
// - When the run ends, the links of every page and stylesheet stored are converted
//   (browse/link_conversion.h) from the record of what was stored under which name.
// - In update mode (engine/update/update_mode.h) the files a copy keeps as received, those its
//   name does not tell a page or a stylesheet (which the copy rewrites at its end, so that no
//   earlier copy of them stands for what the server holds) and not robots.txt, are asked for
//   with If-Modified-Since under the name the copy would store them under now; a 304 makes the
//   kept file the copy's file for the URL, so that conversion links to it.
class OfflineCopy final : public RetrievalMode {
 public:
  // The start pages are the page list's entries now: their host names, and those of the URLs
  // they redirect to, are the ones whose pages are followed. Every entry of both lists counts as
  // queued already. Logs the copy's first line. `readsRobots` false for --robots=off: no
  // robots.txt is asked for. `storesNothing` for a run with --spider, which reads pages as the
  // copy does and stores no file (so converts none at its end either).
  explicit OfflineCopy(ControlSurface& window, bool readsRobots = true, bool storesNothing = false);

  // Before anything else of `url`: the outcome of the retrieval when the copy does not fetch it
  // at all, after one line: a URL with an http(s) scheme that is no URL as a browser reads it
  // ("**Discarding ", OtherFailure), or one that robots.txt refuses (Refused). Before the first
  // URL of an origin, `readRobots` is called with the URL of the origin's robots.txt, to
  // retrieve it as any URL.
  std::optional<RetrievalOutcome> BeforeFetch(ControlSurface& window, const std::string& url,
                                              const FetchNow& readRobots) override;
  // As a browser reads it, without its fragment; a URL that does not read as an http(s) URL only
  // loses its fragment.
  std::string FetchedForm(const std::string& url) const override;
  // OfflineRedirectTarget. The step is kept, so that links to the hop's URL lead to where the
  // redirect's target is stored.
  std::optional<std::string> RedirectTarget(const HopTarget& hop, int status,
                                            const std::string& location) override;
  // Under the name the copy would store the hop's URL under now, for the URLs asked for with
  // If-Modified-Since (above); nothing for a URL asked for whole.
  std::optional<EarlierCopy> EarlierCopyFor(ControlSurface& window, const HopTarget& hop) override;
  RetrievalOutcome KeepEarlierCopy(ControlSurface& window, const EarlierCopy& earlier,
                                   const AnsweredRequest& answered, CrawlContext& context,
                                   KeptBecause why) override;
  // A body the copy keeps as received: neither a page nor a stylesheet.
  bool CanContinue(ControlSurface& window, const HopTarget& hop,
                   const std::string& contentType) override;
  // Stored as received under its name in the copy, recorded, and read for links when it has
  // ended; the links are queued as described above before the outcome is given. In update mode
  // the file is replaced only by a body stored whole, which gets the time of its Last-Modified.
  // A 206 that continues the file there (--continue) is appended to it. With --spider nothing is
  // stored or recorded: robots.txt, pages and stylesheets are read for their rules and links as
  // ever, any other body is not read at all.
  BodyOutcome ReceiveBody(ControlSurface& window, ByteStream& stream,
                          const AnsweredRequest& answered, CrawlContext& context,
                          CrawlObserver& observer) override;
  // A page or a stylesheet.
  bool ReadsUnstoredBody(const HopTarget& hop, const std::string& contentType) const override;

  // Its fetched form, when the copy's turn would fetch it without more ado: an http(s) URL as a
  // browser reads it, robots.txt or a URL that the origin's robots.txt, read to its end already,
  // allows. Nothing for every other URL: its turn decides.
  std::optional<std::string> FetchedAhead(const std::string& url) const override;
  std::optional<std::string> FollowedAhead(const HopTarget& hop, int status,
                                           const std::string& location) const override;
  // From the name alone, without the run's record of names, so a name taken meanwhile makes the
  // turn ask otherwise and fetch again.
  std::optional<EarlierCopy> EarlierCopyAhead(const HopTarget& hop, bool siteTree) const override;
  // Under the name the copy gives the URL when no other URL has it yet (OfflineLocalPath); a turn
  // that finds the name taken puts the file under the name it gives it instead.
  std::optional<ForeseenStore> ForeseeStore(const HopTarget& hop, const std::string& contentType,
                                            const AheadTicks& ticks,
                                            const CrawlScope* scope) const override;

  // What the last level's pages need is fetched in its object phase, but what that brings needs
  // more (a stylesheet's fonts and imports, a frame's images).
  bool FetchesRequisitesAfterLastLevel() const override { return true; }
  // The links of every page and stylesheet stored are converted, each file written anew beside
  // itself and renamed over the old one; one line says how many links in how many files, another
  // where the copy's start page is.
  void RunEnded(ControlSurface& window, CrawlContext& context) override;

  // The local path `url` (without its fragment) is stored under, through the redirects it led
  // to; nothing when the copy does not hold it.
  std::optional<std::string> StoredPath(std::string_view url) const;

  // With page scripts run ("Run Page Scripts", --render): each page stored whole is handed to
  // `renderer` as it is stored, and taken back at the end of the phase that fetched it, in the
  // order stored. The rendered document replaces the stored page (the links of every stored
  // page are converted at the run's end as ever), and its links, and every URL it asked for as
  // what it shows, are queued as the links of the page are: at its level, with the same
  // depth, scope, robots.txt and limits. A page not rendered stays as received. Null for none.
  void SetRenderer(PageRenderer* renderer) { renderer_ = renderer; }
  void PhaseEnded(ControlSurface& window, CrawlContext& context) override;
  // The rules of the origin's robots.txt once it has been read to its end; on any thread.
  std::optional<RobotsRules> SettledRobots(const std::string& origin) const;

 private:
  struct StoredFile {
    WebUrl url;
    std::string localPath;
    StoredKind kind = StoredKind::Other;
    Encoding encoding = Encoding::Utf8;  // as its links were read, for its conversion
  };

  // A URL of the copy asked for with If-Modified-Since in update mode, parsed; nothing for others.
  static std::optional<WebUrl> AskedIfModified(const std::string& url);
  std::string LocalPathFor(const std::string& key, const WebUrl& url, StoredKind kind);
  // Records the URL's file; a directory URL and its "index.html" share one, the directory URL's.
  void Record(const std::string& key, const WebUrl& url, const std::string& localPath,
              StoredKind kind, Encoding encoding);
  // Whether `url` is a "D/index.html" whose directory URL "D/" the copy holds already.
  bool HeldByDirectoryTwin(const WebUrl& url) const;
  // The encoding of the page or stylesheet that first linked the stylesheet `url`.
  std::optional<Encoding> ReferrerEncodingOf(const std::string& url) const;
  // A body as the copy received it: its outcome, whether it came to its end, its size.
  struct ReceivedCopy {
    BodyOutcome outcome;
    bool ended = false;
    long long received = 0;
  };
  // The body loop for one of the copy's bodies, into `writer` and `reader`.
  static ReceivedCopy ReceiveCopyBody(ControlSurface& window, ByteStream& stream,
                                      BodyWriter& writer, ChunkReader& reader,
                                      const AnsweredRequest& answered, CrawlContext& context,
                                      CrawlObserver& observer);
  // Receives the body of `target` into its file under the copy's name for it, given in
  // `storedAs`; false when nothing of it is the copy's (it is to be asked for again, or no file
  // stands), with its outcome in `body`.
  bool ReceiveStored(ControlSurface& window, ByteStream& stream, const AnsweredRequest& answered,
                     CrawlContext& context, CrawlObserver& observer, const WebUrl& target,
                     StoredKind kind, ChunkReader& reader, ReceivedCopy& body,
                     std::string& storedAs);
  // With --spider: robots.txt, a page or a stylesheet read without a file; any other body passed
  // over unread.
  BodyOutcome ReadUnstored(ControlSurface& window, ByteStream& stream,
                           const AnsweredRequest& answered, const WebUrl& target,
                           CrawlContext& context, CrawlObserver& observer);
  // What a body read (`bytes`, its first of `received`, in `encoding`) gives: robots.txt's
  // rules, once it has `ended`, or the links of a page or stylesheet queued.
  void TakeInBody(ControlSurface& window, StoredKind kind, const WebUrl& target,
                  std::string_view bytes, Encoding encoding, long long received, bool ended,
                  unsigned level, CrawlContext& context);
  // How the links of one page or stylesheet are queued.
  struct Queueing {
    bool pagesWanted;     // the depth takes pages further
    bool pagesAreLeaves;  // the pages queued will have no links of theirs read
    CrawlScope* scope;    // null for none
    RunLimits& limits;
    LinkReferrers* referrers;  // with --spider, where each entry queued was found; else null
    Encoding encoding;         // the page's or stylesheet's, for the stylesheets it links
  };
  void QueueLinks(ControlSurface& window, StoredKind kind, const WebUrl& url,
                  std::string_view bytes, Encoding encoding, unsigned level, CrawlContext& context);
  void Queue(ControlSurface& window, const PageLink& link, const Queueing& queueing);
  // Whether pages on `host` are followed: the start pages' hosts, every host with -H.
  bool FollowsPagesOn(const std::string& host, const CrawlScope* scope) const;
  // A page stored whole, handed to the renderer.
  struct PendingRender {
    std::size_t ticket;
    WebUrl url;
    std::string localPath;
    unsigned level;
  };
  void HandToRenderer(ControlSurface& window, const AnsweredRequest& answered, const WebUrl& url,
                      const std::string& body);
  // The page rendered: stored in place of what was received, its links and requests queued.
  void TakeInRendered(ControlSurface& window, const PendingRender& page,
                      const RenderedPage& rendered, CrawlContext& context);
  void QueueRequests(ControlSurface& window, const std::vector<std::string>& requests,
                     CrawlContext& context);

  const bool readsRobots_;

  std::unordered_set<std::string> startHosts_;
  std::unordered_set<std::string> startPages_;  // and the URLs they redirect to
  // Every URL queued in this run or found in the lists at its start, and the links the copy
  // decided not to fetch: each is dealt with once.
  std::unordered_set<std::string> queued_;
  std::vector<StoredFile> files_;                        // in the order first stored
  std::unordered_map<std::string, std::size_t> byUrl_;   // URL without fragment -> files_
  std::unordered_map<std::string, std::size_t> byPath_;  // local path -> files_
  // URL -> the URL it redirects to, or the directory URL or "index.html" queued for it first
  std::unordered_map<std::string, std::string> redirects_;
  // Stylesheet URL -> the encoding of the page or stylesheet that linked it first, which it is
  // read in when nothing of its own says.
  std::unordered_map<std::string, Encoding> referrerEncodings_;
  std::unordered_map<std::string, RobotsRules> robots_;  // origin -> its rules
  // The origin whose robots.txt is being retrieved: the body that arrives meanwhile is it.
  std::optional<std::string> readingRobotsOf_;
  // The rules of the origins whose robots.txt has been read to its end, for the workers that
  // fetch ahead of the turn; robots_ above is the crawl thread's alone.
  mutable std::mutex settledMutex_;
  std::unordered_map<std::string, RobotsRules> settledRobots_;
  std::optional<std::string> firstStartPage_;  // the page list's first entry at the start
  PageRenderer* renderer_ = nullptr;
  std::vector<PendingRender> pendingRenders_;  // in the order stored
};

// Where a response to `hop` leads in an offline copy: for 301, 302, 303, 307 and 308, within
// kMaxRedirects, the Location read against the hop's URL as a browser reads it, without its
// fragment; nothing for another status, a Location that is no http(s) URL or one longer than
// kMaxUrlBytes.
std::optional<std::string> OfflineRedirectTarget(const HopTarget& hop, int status,
                                                 const std::string& location);

// What a body is stored and read as: a page for text/html, an XHTML page for
// application/xhtml+xml, a stylesheet for text/css, any other file for another type. Without a
// Content-Type, or with one that says nothing (application/octet-stream), the URL's name
// decides: a directory URL or a name ending in .html, .htm or .shtml is a page, one ending in
// .xhtml or .xht an XHTML page, one ending in .css a stylesheet.
StoredKind StoredKindOf(std::string_view contentType, const WebUrl& url);

// The encoding a stored page or stylesheet is read in, from its first bytes, its Content-Type
// and, for a stylesheet, the encoding of what linked it: as a browser decides it for the kind.
Encoding EncodingOfStored(StoredKind kind, std::string_view bytes, std::string_view contentType,
                          std::optional<Encoding> referrer);

// The most bytes of a page or stylesheet that are read for links and converted: a larger one is
// stored whole, read for links in its first bytes and not converted.
inline constexpr std::size_t kMaxOfflineReadBytes = 32u << 20;
