#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ahead/body_spool.h"
#include "engine/context/crawl_context.h"
#include "engine/placement/prepared_file.h"
#include "engine/retrieval/hop.h"
#include "engine/retrieval/retrieval_mode.h"
#include "log/log_sink.h"
#include "net/socket_io.h"

// Fetching ahead of the turn. With more than one job (FetchSettings::jobs), workers fetch the
// entries the crawl run will take next while the crawl thread commits each entry in its turn:
// each hop of a retrieval fetched ahead is recorded step by step (the connect, the handshake,
// the header, every block of the body as it came, how the body ended, and the log lines of each
// step), and the retrieval in its turn takes its network steps from the record instead of the
// network (ReplayHops), writing each step's lines as it takes the step. Everything the user sees
// is done by the retrieval in its turn, as with one job; a worker touches neither the window
// nor the log. A record is taken while it is still being fetched, block by block.

// The recorded steps of one hop. The worker that fetches it adds the steps; the retrieval in its
// turn takes them in the same order, waiting for each one that has not come yet.
class HopRecord {
 public:
  enum class Kind { Connect, Tls, Header, Block, End };
  struct Step {
    Kind kind = Kind::End;
    int result = 0;  // Connect: ConnectToHost's answer; Tls: 1 or 0; Header: the status code
    RetrievalOutcome failure = RetrievalOutcome::NetworkFailure;  // Tls, when it failed
    std::string contentType, statusLine, location;                // Header
    HeaderFacts facts;                                            // Header
    std::size_t size = 0;  // Block: the bytes given; End: the body's bytes in all
    bool whole = true;     // Block: read back whole
    // Block: whether its bytes wait in the spool; the others are in the prepared file only, the
    // room held for them at `place`.
    bool inSpool = true;
    SpoolPlace place = SpoolPlace::None;
    ReceiveOutcome outcome = ReceiveOutcome::Closed;  // End
    ReceiveFailure receiveFailure;                    // End, when it failed
    int error = 0;        // End, when it failed: the system's error number, where there is one
    RecordedLines lines;  // the lines the step wrote, in their order
  };

  // `share`: the room the bodies of the record's retrieval take.
  HopRecord(std::string url, std::shared_ptr<SpoolShare> share)
      : url_(std::move(url)), spool_(std::move(share)) {}

  // The URL fetched, without its fragment.
  const std::string& url() const { return url_; }
  // The If-Modified-Since its request carried (empty for none), the byte its Range asked from
  // (0 for none) and the lines of the run's session it sent (SessionLinesOf,
  // engine/retrieval/hop_session.h: its cookies and login); known once WaitStarted is true.
  const std::string& ifModifiedSince() const { return ifModifiedSince_; }
  long long rangeStart() const { return rangeStart_; }
  const std::string& sessionLines() const { return sessionLines_; }

  // The worker's side.
  // The hop is being fetched, with this request.
  void Start(std::string ifModifiedSince = {}, long long rangeStart = 0,
             std::string sessionLines = {});
  void Skip();  // the hop is not fetched ahead: it is left to its turn
  void Add(Step step);
  // Adds a block of the body in the room granted for it; false when the spool could not keep it
  // (BodySpool::Append), with the system's error number in `error`: the body ends there.
  bool AddBlock(const char* data, std::size_t size, const SpoolGrant& grant, int& error);
  // The body's file, prepared as its turn is foreseen to store it; set before its header step.
  void SetPrepared(std::shared_ptr<PreparedFile> file);
  PreparedFile* prepared();
  // Adds a block of the body whose bytes are in the prepared file alone, holding the room granted
  // for it until it is taken.
  void AddPreparedBlock(std::size_t size, const SpoolGrant& grant);
  // Nothing more comes; `next` is the record of the Location followed (null for none).
  void Finish(std::shared_ptr<HopRecord> next);
  // The record will not be taken: its blocks are dropped now and those still added are not
  // kept. Gives the record of the Location followed, if known yet.
  std::shared_ptr<HopRecord> Discard();

  // The committing side; every wait gives up as soon as *stop is non-zero.
  // Waits until the hop is fetched or skipped: true when it is being fetched.
  bool WaitStarted(const std::atomic<int>& stop);
  // Waits for the next step and takes it (a block's bytes into buffer, which holds `capacity`
  // bytes); false when the record ended without one or *stop is set.
  bool Take(Step& step, char* buffer, std::size_t capacity, const std::atomic<int>& stop);
  // Waits for the end of the record and gives the record of the Location followed, null for none
  // (or when *stop is set).
  std::shared_ptr<HopRecord> WaitNext(const std::atomic<int>& stop);

 private:
  enum class State { Waiting, Started, Skipped };
  template <typename Ready>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, const std::atomic<int>& stop, Ready ready);

  const std::string url_;
  std::string ifModifiedSince_;  // written by Start, before the state says it is started
  long long rangeStart_ = 0;     // likewise
  std::string sessionLines_;     // likewise
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Waiting;
  std::deque<Step> steps_;
  BodySpool spool_;  // the bytes of the Block steps, in order
  std::shared_ptr<PreparedFile> prepared_;
  bool finished_ = false;
  bool discarded_ = false;
  std::shared_ptr<HopRecord> next_;
};

// One retrieval given to a worker: an entry of a list, fetched from its URL on, or a hop that a
// retrieval in its turn needs and found no record of (then taken as it is).
struct PrefetchJob {
  std::string url;               // the entry's text; for a hop, its URL
  std::optional<HopTarget> hop;  // a hop asked for in its turn
  bool httpsAllowed = false;     // whether https URLs and Locations are fetched
  // The check boxes as the run read them last: where its bodies are foreseen to be stored, and in
  // update mode the placement the earlier copies are looked for in.
  AheadTicks ticks;
  std::atomic<int> cancel{0};         // set when the job is no longer wanted
  std::shared_ptr<SpoolShare> share;  // the room its bodies take, in the run's spool room
  std::shared_ptr<HopRecord> root;    // the first hop
};

// The entry of a list a job was scheduled for: (list, index).
using EntryKey = std::pair<int, int>;

// An entry given to the workers, with its text, whether https may be fetched for it and, in
// update mode, the placement its earlier copy is looked for in.
struct ScheduledEntry {
  EntryKey key;
  std::string url;
  bool httpsAllowed = false;
  AheadTicks ticks;
};

// The workers of a run and the jobs given to them, the jobs scheduled for entries waiting to be
// claimed in their turn. The connections are the context's pool; what the bodies fetched ahead
// hold is bounded by the run's spool room: its memory, its files and the run's quota
// (SpoolRoom). A job in its turn (claimed, or fetched now) never waits for a later one: a hop
// fetched now that finds no worker free makes the latest job waiting for room (now, or the first
// to wait, unless a worker comes free first) give up its place; that job is then fetched in its
// own turn. Its methods are called on the crawl thread.
class Prefetcher {
 public:
  Prefetcher(CrawlContext& context, int workers);
  // Cancels every job and waits for the workers.
  ~Prefetcher();
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // Gives the entries' retrievals to the workers, in order, after every job given before; the
  // workers waiting are woken once for all of them.
  void Schedule(std::vector<ScheduledEntry> entries);
  bool IsScheduled(EntryKey key) const;
  // Jobs scheduled and neither claimed nor dropped yet.
  std::size_t Scheduled() const;
  // The job of the entry, now the retrieval's in its turn; null when none was scheduled for it
  // with this URL.
  std::shared_ptr<PrefetchJob> Claim(EntryKey key, const std::string& url);
  // The entry's retrieval is not wanted after all: its job is cancelled and forgotten.
  void Drop(EntryKey key);
  // A hop that a retrieval in its turn needs now: before every job waiting.
  std::shared_ptr<PrefetchJob> FetchNow(const HopTarget& hop, bool httpsAllowed,
                                        const AheadTicks& ticks);
  // Every job's waits end (STOP); no job given from now on is fetched.
  void CancelAll();
  // The job's retrieval in its turn is over: its waits end, and its bodies count no more.
  void Finished(PrefetchJob& job);
  // Jobs whose turn is over, to be let go of by a worker: what they hold (records, spools,
  // prepared files) is freed off the crawl thread.
  void Retire(std::vector<std::shared_ptr<PrefetchJob>> jobs);

  SpoolRoom& room() { return room_; }

 private:
  std::shared_ptr<PrefetchJob> NewJob(std::string url, bool httpsAllowed, const AheadTicks& ticks);
  // In update mode, with --continue or --no-clobber: what the target's request asks of the
  // earlier copy it has now (AskAbout: If-Modified-Since, Range); false when the target is not
  // asked for ahead at all (--no-clobber, a file there), since its turn keeps the file unasked.
  bool AskAboutEarlierCopy(const PrefetchJob& job, HopTarget& target) const;
  // Whether the body of a hop's answer is received into its record: a 200's, but with --spider
  // only what the turn reads (RetrievalMode::ReadsUnstoredBody), and a 206 that continues the
  // file its Range asked about.
  bool RecordsBody(const HopTarget& target, const HopRecord::Step& header) const;
  void Work();
  void Run(PrefetchJob& job, char* block);
  // What a worker requests for an entry's URL, and which Location it follows: what the turn
  // would, with the offline copy's rules in a run that makes one; nothing where the turn must
  // decide first (for the copy: a URL whose origin's robots.txt has not been read yet).
  std::optional<std::string> FormAhead(const std::string& url) const;
  std::optional<std::string> FollowedAhead(const HopTarget& target, int status,
                                           const std::string& location) const;
  // Fetches one hop into its record; gives the hop of the Location to follow, if any. A hop
  // that ends there gives its connection back to the pool before its last step is recorded, so
  // that the retrieval its turn leads to finds the connection kept for it.
  // `cookies` is the run's cookies with those the job's own hops set (made at the first that
  // sets one): what the hop followed sends, as its turn would after those hops were taken.
  std::optional<HopTarget> RecordHop(PrefetchJob& job, const HopTarget& target, HopRecord& record,
                                     char* block, std::optional<CookieJar>& cookies);
  // The session of a hop followed from `from`, whose answer set `setCookies`: its login, and
  // the cookies and login lines it sends.
  void FollowSession(const HopTarget& from, const std::vector<std::string>& setCookies,
                     HopTarget& next, std::optional<CookieJar>& cookies) const;
  // Receives the body of a status-200 hop into its record, each block in the room the spool room
  // grants it, up to its end, the size limit, a block the spool cannot keep or the job's cancel;
  // gives the step that ends the body, none at the size limit. With `prepared`, each block is
  // written to the body's file as well (a page source's bytes stay in the spool too, the others
  // only there), and a body that came whole takes its foreseen name.
  std::optional<HopRecord::Step> RecordBody(PrefetchJob& job, Hop& hop, HopRecord& record,
                                            RecordedLines& lines, char* block,
                                            PreparedFile* prepared);
  // The body's file as the turn is foreseen to store it, made once its header has come; null
  // where none is prepared.
  std::shared_ptr<PreparedFile> Prepare(const PrefetchJob& job, const HopTarget& target,
                                        const HopRecord::Step& header) const;
  // Keeps one received block: in the spool, in the prepared file, or both; false when the body
  // ends there (`end` says how).
  bool KeepBlock(HopRecord& record, PreparedFile* prepared, const char* block, std::size_t size,
                 const SpoolGrant& grant, HopRecord::Step& end);
  // The job gives up its place to a job in its turn: it is no longer scheduled (and so is fetched
  // in its turn); false when it is claimed already.
  bool GiveUp(PrefetchJob& job);
  // Cancels a job that is no longer wanted: its bodies count no more, and what they hold is
  // dropped.
  void Cancel(PrefetchJob& job);

  CrawlContext& context_;
  SpoolRoom room_;  // before the jobs, whose spools give their room back to it
  // The names the bodies' prepared files have taken ahead of their turns.
  const std::shared_ptr<NameClaims> claims_ = std::make_shared<NameClaims>();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<PrefetchJob>> queue_;
  std::map<EntryKey, std::shared_ptr<PrefetchJob>> scheduled_;
  std::vector<std::shared_ptr<PrefetchJob>> running_;
  std::vector<std::shared_ptr<PrefetchJob>> retired_;  // let go of by the next worker free
  bool cancelled_ = false;
  bool ending_ = false;
  int idle_ = 0;  // workers waiting for a job
  std::vector<std::thread> workers_;
};

// The hops of one retrieval in its turn, taken from the records of its job: the entry's own
// record first, then the record of each Location the worker followed. A hop that has no record
// (the worker did not fetch it, or fetched another URL, or in update mode or with --continue sent
// another If-Modified-Since or Range than the retrieval asks for now: an earlier entry has stored
// the same file meanwhile; or sent other cookies or another login than the turn sends: an
// earlier response set a cookie, or had a login accepted, after the worker asked) is asked of
// the workers at once and taken from its own record. The job
// is cancelled
// once the retrieval is over.
class ReplayHops final : public HopSource {
 public:
  // `httpsAllowed`: whether a hop asked for now may follow https Locations; `ticks`: the check
  // boxes as read last, for its body.
  ReplayHops(Prefetcher& prefetcher, std::shared_ptr<PrefetchJob> job, bool httpsAllowed,
             const AheadTicks& ticks);
  ~ReplayHops() override;
  ReplayHops(const ReplayHops&) = delete;
  ReplayHops& operator=(const ReplayHops&) = delete;

  std::unique_ptr<Hop> Open(const HopTarget& target) override;

 private:
  Prefetcher& prefetcher_;
  const bool httpsAllowed_;
  const AheadTicks ticks_;
  std::vector<std::shared_ptr<PrefetchJob>> jobs_;  // the entry's and those of hops asked for
  std::shared_ptr<HopRecord> last_;                 // the record of the hop opened last
  bool opened_ = false;
};
