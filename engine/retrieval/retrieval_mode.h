#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/context/crawl_context.h"
#include "engine/context/crawl_observer.h"
#include "engine/context/retrieval_outcome.h"
#include "engine/links/page_link_reader.h"
#include "engine/retrieval/body_receive.h"
#include "engine/retrieval/hop.h"
#include "engine/scope/crawl_scope.h"
#include "engine/surface/control_surface.h"
#include "engine/update/update_mode.h"
#include "net/byte_stream.h"
#include "net/http_header.h"

// A response whose body or earlier copy a retrieval mode takes over, as the retrieval read it.
struct AnsweredRequest {
  const HopTarget& hop;  // the request answered: its URL is the fetched form
  const BodyPage& page;  // the page its links are read against
  const std::string& contentType;
  const HeaderFacts& header;
  unsigned level;
  // With --continue, the size of the file a 206 continues: its body is appended to the file from
  // there on (RetrievalMode::CanContinue); 0 for a body stored whole.
  long long continuesAt = 0;
  // What a worker did with the body ahead of its turn (Hop::Prepared); null for none.
  PreparedBody* prepared = nullptr;
};

// The check boxes as the run read them last, by which a worker fetching ahead foresees how the
// turn will store a body.
struct AheadTicks {
  bool siteTree = true;     // "Save In Directory Tree By Site"
  bool keepSources = true;  // "Keep Web Page Sources"
};

// How a worker foresees the turn to store a status-200 body: its file and the file's form, and
// the directories the turn would make for it, made first.
struct ForeseenStore {
  PreparedFile::Foreseen file;
  std::vector<std::string> directories;
};

// How a run reads pages: chosen once when the run starts and kept in its context
// (CrawlContext::mode) for every retrieval of the run. Page retrieval (FetchUrl) takes the steps
// every mode shares: the "Processing" line, the connection, the request, the header, the status
// texts, the error lines and the observer's calls; a mode owns what differs: which URLs it
// fetches and in what form, which redirects it follows, where a body is stored and how its links
// are read, which earlier copy update mode asks about, and what workers fetching ahead request.
// There are two: the crawl's own reading of pages (PlainRetrieval, the default) and the offline
// copy (engine/offline/offline_copy.h).
class RetrievalMode {
 public:
  virtual ~RetrievalMode() = default;

  // Retrieves a URL of the mode's own at once (robots.txt for the offline copy).
  using FetchNow = std::function<void(const std::string& url)>;

  // Before anything else of `url`: the outcome of a retrieval the mode does not make at all,
  // after its line; nothing to go on.
  virtual std::optional<RetrievalOutcome> BeforeFetch(ControlSurface& window,
                                                      const std::string& url,
                                                      const FetchNow& fetchNow) = 0;
  // The form `url` is fetched and stored in.
  virtual std::string FetchedForm(const std::string& url) const = 0;
  // Where a response to `hop` leads; nothing when it is not followed.
  virtual std::optional<std::string> RedirectTarget(const HopTarget& hop, int status,
                                                    const std::string& location) = 0;
  // In update mode, with --continue or --no-clobber (engine/retrieval/resume.h): the earlier copy
  // the request for `hop` asks about, if any.
  virtual std::optional<EarlierCopy> EarlierCopyFor(ControlSurface& window,
                                                    const HopTarget& hop) = 0;
  // The earlier copy is kept as it is (a 304, --no-clobber, a 416 to --continue's Range, as `why`
  // says; without a response, and for a 416, `answered` has no Content-Type): the retrieval's
  // end, with its outcome.
  virtual RetrievalOutcome KeepEarlierCopy(ControlSurface& window, const EarlierCopy& earlier,
                                           const AnsweredRequest& answered, CrawlContext& context,
                                           KeptBecause why) = 0;
  // With --continue: whether a body of `contentType` for `hop` would be stored as received under
  // the earlier copy's name, so that a 206 can be appended to it.
  virtual bool CanContinue(ControlSurface& window, const HopTarget& hop,
                           const std::string& contentType) = 0;
  // The body of a status-200 response, from the stream's next byte: stored and read, with its
  // outcome (EndBody: and whether it is to be asked for again). The observer hears of its
  // chunks; its end is the caller's to tell.
  virtual BodyOutcome ReceiveBody(ControlSurface& window, ByteStream& stream,
                                  const AnsweredRequest& answered, CrawlContext& context,
                                  CrawlObserver& observer) = 0;
  // With --spider, which stores nothing: whether the body of a status-200 response to `hop` with
  // `contentType` is read (for its links) at all; the others are passed over unread
  // (PassOverBody), in the retrieval's turn and by the workers that fetch ahead alike. On any
  // thread.
  virtual bool ReadsUnstoredBody(const HopTarget& hop, const std::string& contentType) const = 0;

  // Fetching ahead (engine/ahead/prefetch.h), on any thread: the form in which a worker fetches
  // `url` ahead of its turn, nothing where its turn must decide first; the Location a worker
  // follows; the earlier copy a worker asks about (as EarlierCopyFor, for update mode, --continue
  // and --no-clobber), looked for in the placement `siteTree` says.
  virtual std::optional<std::string> FetchedAhead(const std::string& url) const = 0;
  virtual std::optional<std::string> FollowedAhead(const HopTarget& hop, int status,
                                                   const std::string& location) const = 0;
  virtual std::optional<EarlierCopy> EarlierCopyAhead(const HopTarget& hop,
                                                      bool siteTree) const = 0;
  // Where the turn is foreseen to store the body of a status-200 answer to `hop` with
  // `contentType`, the check boxes read as `ticks` and the run's scope `scope` (null for none);
  // nothing where it stores none or its file cannot be foreseen. Asked only of a body asked for
  // whole in a run that stores files and looks for no earlier copies.
  virtual std::optional<ForeseenStore> ForeseeStore(const HopTarget& /*hop*/,
                                                    const std::string& /*contentType*/,
                                                    const AheadTicks& /*ticks*/,
                                                    const CrawlScope* /*scope*/) const {
    return std::nullopt;
  }

  // Whether the run fetches further object phases after its last level, for what the last
  // level's requisites need in turn.
  virtual bool FetchesRequisitesAfterLastLevel() const { return false; }
  // A phase of a level has taken its last entry (or STOP ended it), before the next phase reads
  // its list.
  virtual void PhaseEnded(ControlSurface& /*window*/, CrawlContext& /*context*/) {}
  // The crawl run's end, by itself or by STOP, before its closing line.
  virtual void RunEnded(ControlSurface& /*window*/, CrawlContext& /*context*/) {}
};

// The mode of the run `context` belongs to: its own, else the crawl's own reading of pages.
RetrievalMode& ModeOf(const CrawlContext& context);
