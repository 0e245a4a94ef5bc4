/*
 * Workers run the network hops of queued jobs and record each step, with the log lines it wrote,
 * in a HopRecord; the crawl thread later claims a job by its list entry and replays the steps
 * through ReplayHop. A redirect chain is one job whose records are linked by Finish and followed
 * by WaitNext. ReplayHops::Open uses a record only if it matches the hop wanted now, and otherwise
 * has a worker fetch that hop at once. The Prefetcher's mutex guards the job collections and each
 * record has its own, while the shared SpoolRoom grants the room for every body block.
 */
#include "engine/ahead/prefetch.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <system_error>

#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/retrieval/hop_session.h"
#include "engine/retrieval/net_hop.h"
#include "engine/retrieval/resume.h"
#include "engine/retrieval/retrieval_mode.h"
#include "engine/retrieval/retrieval_plan.h"

namespace {

// How often a wait of the crawl thread for a record looks at the stop flag.
constexpr auto kStopLookInterval = std::chrono::milliseconds(10);

// Jobs retired at once before a worker that waits for work is woken to let go of them.
constexpr std::size_t kRetiredBatch = 32;

bool Fetched(int kind, bool httpsAllowed) {
  return kind == kHttpKind || (kind == kHttpsKind && httpsAllowed);
}

SpoolLimits SpoolLimitsOf(const CrawlSettings& settings) {
  SpoolLimits limits;
  limits.memoryBytes = settings.fetch.spoolMemoryBytes;
  limits.fileBytes = settings.fetch.spoolFileBytes;
  limits.quotaBytes = settings.limits.quotaBytes;
  // The same clamp as in RecordBody, so the room reckons with the block size the workers really
  // reserve.
  limits.blockBytes = std::clamp<std::size_t>(settings.retrieval.receiveSize, 1, kMaxReceiveSize);
  return limits;
}

// The most body bytes a hop may still bring after a status-200 header: its Content-Length, and
// never more than the size limit lets the body loop ask for; -1 when not known.
long long BodyBytesToCome(const RetrievalSettings& retrieval, long long contentLength) {
  if (retrieval.maxBodyBytes <= 0) return contentLength;
  // The body loop stops only once it is past the limit, so the last receive may overshoot it by up
  // to kMaxReceiveSize. With a limit of 1000, a Content-Length of 500 gives 500, and an unknown
  // length gives 1000 + kMaxReceiveSize.
  const long long limit = retrieval.maxBodyBytes + static_cast<long long>(kMaxReceiveSize);
  return contentLength == kNoContentLength ? limit : std::min(contentLength, limit);
}

// The lines written so far, taken for a step.
RecordedLines TakeLines(RecordedLines& lines) {
  RecordedLines taken;
  lines.MoveTo(taken);
  return taken;
}

// The steps of a hop recorded ahead of its turn, given as the network gave them then.
class ReplayHop final : public Hop {
 public:
  // `record` is null when Open found STOP set. Each step then answers as a stopped one: Connect
  // gives -1, StartTls gives Stopped and ReadHeader gives a cancelled header.
  ReplayHop(std::shared_ptr<HopRecord> record, Prefetcher& prefetcher)
      : record_(std::move(record)), prefetcher_(prefetcher), body_(*this) {}

  int Connect() override {
    HopRecord::Step step;
    return Take(step, HopRecord::Kind::Connect) ? step.result : -1;
  }
  bool StartTls(RetrievalOutcome& failure) override {
    HopRecord::Step step;
    if (!Take(step, HopRecord::Kind::Tls)) {
      failure = RetrievalOutcome::Stopped;
      return false;
    }
    failure = step.failure;
    return step.result != 0;
  }
  // Nothing to send, as the worker sent the request while recording; for the same reason Close has
  // no connection to close.
  void SendRequest() override {}
  int ReadHeader(std::string& contentType, std::string& statusLine, std::string& location,
                 HeaderFacts& facts) override {
    HopRecord::Step step;
    if (!Take(step, HopRecord::Kind::Header)) {
      contentType.clear();
      statusLine.clear();
      location.clear();
      facts = HeaderFacts{};
      facts.end = HeaderEnd::Cancelled;
      return 0;
    }
    contentType = std::move(step.contentType);
    statusLine = std::move(step.statusLine);
    location = std::move(step.location);
    facts = step.facts;
    return step.result;
  }
  ByteStream& Body() override { return body_; }
  void Close() override {}
  // The stream and the prepared body are one object, so a caller may use either view and both
  // share the offset and the last failure.
  PreparedBody* Prepared() override { return record_ && record_->prepared() ? &body_ : nullptr; }

 private:
  class RecordedBody final : public ByteStream, public PreparedBody {
   public:
    explicit RecordedBody(ReplayHop& hop) : hop_(hop) {}
    // The record's waits look at the stop flag, which is what the body loop cancels with.
    ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>*) override {
      bool inBuffer = true;
      const ReceiveResult got = ReceiveBlock(buffer, size, inBuffer);
      if (got.outcome != ReceiveOutcome::Data || inBuffer) return got;
      // ReceiveBlock has already moved offset_ past this block, so its start lies got.bytes back:
      // after blocks of 1000 and 500 bytes offset_ is 1500 and the second is read from 1000.
      if (ReadBack(offset_ - static_cast<long long>(got.bytes), buffer, got.bytes)) return got;
      return CouldNotReadBack();
    }
    PreparedFile* File() override { return hop_.record_ ? hop_.record_->prepared() : nullptr; }
    // `inBuffer` comes back false when the bytes lie only in the prepared file: the size counts,
    // but `buffer` was not filled. Receive hides this by reading them back.
    ReceiveResult ReceiveBlock(char* buffer, std::size_t size, bool& inBuffer) override {
      HopRecord::Step step;
      inBuffer = true;
      // Without STOP, a missing step means the record finished without an End, as it does once a
      // body passes the size limit, and that reads as a closed connection.
      if (!hop_.Take(step, HopRecord::Kind::Block, buffer, size))
        return {g_bStop ? ReceiveOutcome::Cancelled : ReceiveOutcome::Closed, 0};
      if (step.kind == HopRecord::Kind::End) {
        failure_ = step.receiveFailure;
        return {step.outcome, 0, step.error};
      }
      if (!step.whole) return CouldNotReadBack();
      inBuffer = step.inSpool;
      offset_ += static_cast<long long>(step.size);
      return {ReceiveOutcome::Data, step.size};
    }
    bool ReadBack(long long offset, char* buffer, std::size_t size) override {
      PreparedFile* file = File();
      return file && file->ReadBack(offset, buffer, size);
    }
    ReceiveResult Peek(char*, std::size_t, const std::atomic<int>*) override {
      return {ReceiveOutcome::Failed, 0};
    }
    void Send(const std::string&) override {}
    ReceiveFailure LastFailure() const override { return failure_; }

   private:
    ReceiveResult CouldNotReadBack() {
      failure_ = {ReceiveFailure::Kind::System, "a body fetched ahead could not be read back"};
      return {ReceiveOutcome::Failed, 0};
    }

    ReplayHop& hop_;
    ReceiveFailure failure_;
    long long offset_ = 0;  // the body bytes given so far
  };

  // Takes the next step, which must be of `kind` (a body's end where a block is asked for), and
  // writes its lines; false when there is none, or STOP came first.
  bool Take(HopRecord::Step& step, HopRecord::Kind kind, char* buffer = nullptr,
            std::size_t capacity = 0) {
    if (!record_) return false;
    if (!record_->Take(step, buffer, capacity, g_bStop)) {
      // The workers' connections watch their job's cancel flag, not g_bStop, so a STOP noticed
      // here is passed on to all of them.
      if (g_bStop) prefetcher_.CancelAll();
      return false;
    }
    const bool expected =
        step.kind == kind || (kind == HopRecord::Kind::Block && step.kind == HopRecord::Kind::End);
    assert(expected && "a hop's steps are taken in the order they were recorded");
    if (!expected) return false;
    // The lines reach the log only when the step is taken, which keeps the log in the order of the
    // crawl and not in that of the workers.
    step.lines.MoveTo(ActivityLog());
    return true;
  }

  std::shared_ptr<HopRecord> record_;
  Prefetcher& prefetcher_;
  RecordedBody body_;
};

}  // namespace

// The conditions and the state change under one lock, so whoever returns from WaitStarted sees the
// values that were really requested.
void HopRecord::Start(std::string ifModifiedSince, long long rangeStart, std::string sessionLines) {
  std::lock_guard lock(mutex_);
  ifModifiedSince_ = std::move(ifModifiedSince);
  rangeStart_ = rangeStart;
  sessionLines_ = std::move(sessionLines);
  state_ = State::Started;
  changed_.notify_all();
}

// Setting finished_ as well ends the waits in Take and WaitNext, which do not look at the state.
void HopRecord::Skip() {
  std::lock_guard lock(mutex_);
  state_ = State::Skipped;
  finished_ = true;
  changed_.notify_all();
}

void HopRecord::Add(Step step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
  changed_.notify_all();
}

void HopRecord::SetPrepared(std::shared_ptr<PreparedFile> file) {
  std::lock_guard lock(mutex_);
  prepared_ = std::move(file);
}

PreparedFile* HopRecord::prepared() {
  std::lock_guard lock(mutex_);
  return prepared_.get();
}

// Queues the size alone, since the bytes are in the prepared file already. After Discard the grant
// must go back here, because the sweep over the steps is over and would not find this one.
void HopRecord::AddPreparedBlock(std::size_t size, const SpoolGrant& grant) {
  std::lock_guard lock(mutex_);
  SpoolShare& share = spool_.share();
  if (discarded_) {
    share.room().Unreserve(share, grant);
    return;
  }
  share.room().Fill(share, grant, size);
  Step step;
  step.kind = Kind::Block;
  step.size = size;
  step.inSpool = false;
  step.place = grant.place;
  steps_.push_back(std::move(step));
  changed_.notify_all();
}

// A discarded record answers true although nothing was kept: the worker goes on and ends at its
// job's cancel flag, not with a file error. On false, Append has already given the grant back, so
// the caller must not.
bool HopRecord::AddBlock(const char* data, std::size_t size, const SpoolGrant& grant, int& error) {
  std::lock_guard lock(mutex_);
  if (discarded_) {
    spool_.share().room().Unreserve(spool_.share(), grant);
    return true;
  }
  if (!spool_.Append(data, size, grant, error)) return false;
  Step step;
  step.kind = Kind::Block;
  step.size = size;
  steps_.push_back(std::move(step));
  changed_.notify_all();
  return true;
}

void HopRecord::Finish(std::shared_ptr<HopRecord> next) {
  std::lock_guard lock(mutex_);
  next_ = std::move(next);
  finished_ = true;
  changed_.notify_all();
}

// Returns the next record so that Cancel can walk the chain with a loop, holding one record's lock
// at a time. Drop is called after the lock is released.
std::shared_ptr<HopRecord> HopRecord::Discard() {
  std::shared_ptr<PreparedFile> prepared;
  std::shared_ptr<HopRecord> next;
  {
    std::lock_guard lock(mutex_);
    discarded_ = true;
    spool_.Clear();
    // The room of the blocks in the prepared file alone goes back as well.
    SpoolShare& share = spool_.share();
    for (Step& step : steps_) {
      if (step.kind != Kind::Block || step.inSpool || step.place == SpoolPlace::None) continue;
      share.room().Free(share, step.place, step.size, /*taken=*/false);
      // Marks the room as returned. A job can be finished twice, in ReplayHops::Open and again in
      // the destructor, and the second pass must not free it again.
      step.place = SpoolPlace::None;
    }
    prepared = prepared_;
    next = next_;
  }
  // A file its turn did not take loses the names it took ahead of it.
  if (prepared) prepared->Drop();
  return next;
}

template <typename Ready>
bool HopRecord::WaitUntil(std::unique_lock<std::mutex>& lock, const std::atomic<int>& stop,
                          Ready ready) {
  // The stop flag is set without a notice, so it is looked at in short intervals. A stop ends
  // the wait, not what has come: a step recorded already is taken, as a receive takes what has
  // come to its socket.
  for (;;) {
    if (ready()) return true;
    if (stop.load()) return false;
    // A new step ends the wait through its notice; a STOP is seen after 10 ms or so.
    changed_.wait_for(lock, kStopLookInterval);
  }
}

// False stands for a skipped record as well as for STOP; Open tells them apart by looking at
// g_bStop again.
bool HopRecord::WaitStarted(const std::atomic<int>& stop) {
  std::unique_lock lock(mutex_);
  if (!WaitUntil(lock, stop, [this] { return state_ != State::Waiting; })) return false;
  return state_ == State::Started;
}

bool HopRecord::Take(Step& step, char* buffer, std::size_t capacity, const std::atomic<int>& stop) {
  std::unique_lock lock(mutex_);
  if (!WaitUntil(lock, stop, [this] { return !steps_.empty() || finished_; })) return false;
  if (steps_.empty()) return false;
  step = std::move(steps_.front());
  steps_.pop_front();
  if (step.kind == Kind::Block && !step.inSpool) {
    // Its bytes stay in the prepared file; the crawl thread has its room in hand now.
    SpoolShare& share = spool_.share();
    if (step.place != SpoolPlace::None) share.room().Free(share, step.place, step.size, true);
  } else if (step.kind == Kind::Block) {
    assert(buffer != nullptr && step.size <= capacity && "a block fits the receive it answers");
    // AddBlock puts a block and its step in under one lock, so the spool's front block is the one
    // this step stands for. `size` becomes what was read, and `whole` is false if that fell short.
    step.whole = spool_.TakeFront(buffer, capacity, step.size);
  } else {
    spool_.share().room().ReleaseInHand();  // the block before has been handed on
  }
  return true;
}

// Null means either that STOP came or that the worker followed the chain no further; without STOP,
// Open then fetches the hop itself.
std::shared_ptr<HopRecord> HopRecord::WaitNext(const std::atomic<int>& stop) {
  std::unique_lock lock(mutex_);
  if (!WaitUntil(lock, stop, [this] { return finished_; })) return nullptr;
  return next_;
}

// The room's callback holds a reference to the context's limits, so the context must outlive the
// prefetcher. The name claims are set before the first worker starts, so none runs without them.
Prefetcher::Prefetcher(CrawlContext& context, int workers)
    : context_(context),
      room_(
          SpoolLimitsOf(context.settings()),
          [&limits = context.limits()] { return limits.BodyBytesCounted(); }, nullptr) {
  const int count = std::clamp(workers, 1, kMaxJobs);
  context_.SetNameClaims(claims_.get());
  for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

// Cancelling comes before `ending_`: workers leave only when the queue is empty, and cancelled
// jobs are skipped rather than fetched, so the joins need not wait for a queue full of downloads.
// What is still retired is freed once no worker is left.
Prefetcher::~Prefetcher() {
  context_.SetNameClaims(nullptr);
  CancelAll();
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    wake_.notify_all();
  }
  for (std::thread& worker : workers_) worker.join();
  retired_.clear();
}

std::shared_ptr<PrefetchJob> Prefetcher::NewJob(std::string url, bool httpsAllowed,
                                                const AheadTicks& ticks) {
  auto job = std::make_shared<PrefetchJob>();
  job->share = room_.NewShare();
  // The record's URL is compared with the planned hop and has no fragment, while job->url keeps
  // the entry's full text for Claim. The record must be made first, because the next line moves
  // `url` away.
  job->root = std::make_shared<HopRecord>(std::string(WithoutFragment(url)), job->share);
  job->url = std::move(url);
  job->httpsAllowed = httpsAllowed;
  job->ticks = ticks;
  return job;
}

// False means that this hop is not to be fetched ahead. Where a question about an earlier copy is
// due, it is written into `target` before the request goes out, and Open later compares those
// conditions.
bool Prefetcher::AskAboutEarlierCopy(const PrefetchJob& job, HopTarget& target) const {
  const CrawlSettings& settings = context_.settings();
  if (!LooksForEarlierCopies(settings)) return true;
  const std::optional<EarlierCopy> earlier =
      ModeOf(context_).EarlierCopyAhead(target, job.ticks.siteTree);
  if (!earlier) return true;
  if (KeepsUnclobbered(*earlier, settings)) return false;
  AskAbout(*earlier, settings, target);
  return true;
}

bool Prefetcher::RecordsBody(const HopTarget& target, const HopRecord::Step& header) const {
  // A 206 is recorded only if it continues where the request asked: with rangeStart 5000, its
  // Content-Range must begin at 5000. Other statuses besides 200 leave a record that ends after
  // the header.
  if (header.result != 200)
    return header.result == 206 && target.rangeStart > 0 &&
           ContentRangeBeginsAt(header.facts.contentRange, target.rangeStart);
  return !context_.settings().files.spider ||
         ModeOf(context_).ReadsUnstoredBody(target, header.contentType);
}

void Prefetcher::Schedule(std::vector<ScheduledEntry> entries) {
  if (entries.empty()) return;
  std::vector<std::shared_ptr<PrefetchJob>> jobs;
  for (ScheduledEntry& entry : entries)
    jobs.push_back(NewJob(std::move(entry.url), entry.httpsAllowed, entry.ticks));
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // A batch that arrives after STOP is still queued, but already cancelled, so a worker marks
    // its records as skipped and nobody waits on them in vain.
    if (cancelled_) jobs[i]->cancel = 1;
    scheduled_.insert_or_assign(entries[i].key, jobs[i]);
    queue_.push_back(std::move(jobs[i]));
  }
  wake_.notify_all();
}

bool Prefetcher::IsScheduled(EntryKey key) const {
  std::lock_guard lock(mutex_);
  return scheduled_.count(key) != 0;
}

std::size_t Prefetcher::Scheduled() const {
  std::lock_guard lock(mutex_);
  return scheduled_.size();
}

std::shared_ptr<PrefetchJob> Prefetcher::Claim(EntryKey key, const std::string& url) {
  std::lock_guard lock(mutex_);
  auto found = scheduled_.find(key);
  if (found == scheduled_.end()) return nullptr;
  std::shared_ptr<PrefetchJob> job = std::move(found->second);
  scheduled_.erase(found);
  if (job->url == url) {
    // The job has left scheduled_ under this lock, so GiveUp can no longer throw it away while the
    // crawl thread depends on it.
    room_.SetInTurn(*job->share);
    return job;
  }
  Cancel(*job);  // the entry reads otherwise now: what was fetched is not its
  return nullptr;
}

void Prefetcher::Drop(EntryKey key) {
  std::lock_guard lock(mutex_);
  auto found = scheduled_.find(key);
  if (found == scheduled_.end()) return;
  Cancel(*found->second);
  scheduled_.erase(found);
}

// Works wherever the job is: the flag makes a worker skip it or break off, and the discarded
// records return their room. Some callers hold the Prefetcher's mutex here and Discard takes each
// record's own, so nothing may call into the Prefetcher while holding a record's mutex.
void Prefetcher::Cancel(PrefetchJob& job) {
  job.cancel = 1;
  room_.Leave(*job.share);
  for (std::shared_ptr<HopRecord> record = job.root; record;) record = record->Discard();
}

void Prefetcher::Finished(PrefetchJob& job) {
  Cancel(job);
  room_.ReleaseInHand();
}

// Succeeds only while the job is still scheduled. Claim looks under the same lock, so either the
// crawl thread gets the job or it is given up, never both.
bool Prefetcher::GiveUp(PrefetchJob& job) {
  std::lock_guard lock(mutex_);
  for (auto entry = scheduled_.begin(); entry != scheduled_.end(); ++entry) {
    if (entry->second.get() != &job) continue;
    Cancel(job);
    scheduled_.erase(entry);
    return true;
  }
  return false;
}

// Serves a hop the crawl thread is waiting for, so it goes to the front of the queue and never
// into scheduled_. If no worker is idle, one that fetches ahead is asked to give way, as the hop
// might otherwise wait behind long downloads.
std::shared_ptr<PrefetchJob> Prefetcher::FetchNow(const HopTarget& hop, bool httpsAllowed,
                                                  const AheadTicks& ticks) {
  std::shared_ptr<PrefetchJob> job = NewJob(hop.url, httpsAllowed, ticks);
  job->hop = hop;
  room_.SetInTurn(*job->share);
  std::lock_guard lock(mutex_);
  if (cancelled_) job->cancel = 1;
  queue_.push_front(job);
  if (idle_ == 0) room_.AskToGiveWay();
  wake_.notify_one();
  return job;
}

// A job that was claimed is no longer in scheduled_ but may still be queued or running, hence the
// three loops. Workers waiting for room are woken so that they see their flag.
void Prefetcher::CancelAll() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (const auto& job : queue_) job->cancel = 1;
  for (const auto& [key, job] : scheduled_) job->cancel = 1;
  for (const auto& job : running_) job->cancel = 1;
  room_.Wake();
}

void Prefetcher::Retire(std::vector<std::shared_ptr<PrefetchJob>> jobs) {
  std::lock_guard lock(mutex_);
  for (std::shared_ptr<PrefetchJob>& job : jobs) retired_.push_back(std::move(job));
  // With 31 jobs retired nobody is woken, and the 32nd wakes an idle worker. Smaller numbers go
  // with whichever worker next wakes for a job.
  if (idle_ > 0 && retired_.size() >= kRetiredBatch) wake_.notify_one();
}

void Prefetcher::Work() {
  std::unique_ptr<char[]> block(new char[kMaxReceiveSize]);
  for (;;) {
    std::shared_ptr<PrefetchJob> job;
    std::vector<std::shared_ptr<PrefetchJob>> retired;
    bool ending = false;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock,
                 [this] { return ending_ || !queue_.empty() || retired_.size() >= kRetiredBatch; });
      --idle_;
      retired.swap(retired_);
      // A worker ends only once the queue is empty, so every queued job has its record started or
      // skipped.
      ending = ending_ && queue_.empty();
      if (!queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
        running_.push_back(job);
        if (job->hop) room_.WithdrawGiveWay();  // a job in its turn has its worker
      }
    }
    retired.clear();  // what the jobs held is freed outside the lock
    if (ending) return;
    if (!job) continue;
    // A cancelled job still needs its root marked, or a crawl thread waiting in WaitStarted would
    // go on waiting.
    if (job->cancel.load())
      job->root->Skip();
    else
      Run(*job, block.get());
    // The job stays in running_ until its work is over, which is how CancelAll reaches it after it
    // has left the queue.
    std::lock_guard lock(mutex_);
    running_.erase(std::find(running_.begin(), running_.end(), job));
  }
}

std::optional<std::string> Prefetcher::FormAhead(const std::string& url) const {
  return ModeOf(context_).FetchedAhead(url);
}

std::optional<std::string> Prefetcher::FollowedAhead(const HopTarget& target, int status,
                                                     const std::string& location) const {
  return ModeOf(context_).FollowedAhead(target, status, location);
}

// A job from FetchNow brings its hop ready planned, with its conditions and session lines. One
// scheduled ahead has only a URL, and is skipped, leaving the entry to its turn, if that cannot be
// planned, is of a kind not wanted or has a copy to be kept.
void Prefetcher::Run(PrefetchJob& job, char* block) {
  HopTarget target;
  if (job.hop) {
    target = *job.hop;
  } else {
    const std::optional<std::string> planned = FormAhead(job.url);
    if (!planned || !PlanHop(*planned, 0, target) || !Fetched(target.kind, job.httpsAllowed) ||
        !AskAboutEarlierCopy(job, target)) {
      job.root->Skip();
      return;
    }
  }
  // Stays empty until a redirect in this job sets a cookie; then it serves the rest of the chain.
  std::optional<CookieJar> cookies;
  // A hop in its turn has its lines.
  if (!job.hop) PrepareSessionLines(context_, target, nullptr, SessionClock::System);
  std::shared_ptr<HopRecord> record = job.root;
  record->Start(target.ifModifiedSince, target.rangeStart, SessionLinesOf(target));
  for (;;) {
    std::optional<HopTarget> next = RecordHop(job, target, *record, block, cookies);
    if (!next || !AskAboutEarlierCopy(job, *next)) {
      room_.ExpectBody(*job.share, 0);  // the job brings nothing more
      record->Finish(nullptr);
      return;
    }
    auto followed = std::make_shared<HopRecord>(next->url, job.share);
    // The new record is started before Finish links it, so a crawl thread that gets it from
    // WaitNext finds its conditions in place. A chain of A to B to C thus makes three records that
    // share one job and one share of the room.
    followed->Start(next->ifModifiedSince, next->rangeStart, SessionLinesOf(*next));
    record->Finish(followed);
    record = std::move(followed);
    target = *next;
  }
}

void Prefetcher::FollowSession(const HopTarget& from, const std::vector<std::string>& setCookies,
                               HopTarget& next, std::optional<CookieJar>& cookies) const {
  InheritLogin(from, next);
  const CookieJar* jar = context_.session().cookies();
  if (jar && !setCookies.empty()) {
    // The cookies go into a copy of the session's jar, so hops that may yet be discarded leave the
    // session itself unchanged.
    if (!cookies) cookies.emplace(*jar);
    HeaderFacts facts;
    facts.setCookies = setCookies;
    StoreCookies(context_, from, facts, &*cookies, SessionClock::System);
  }
  PrepareSessionLines(context_, next, cookies ? &*cookies : nullptr, SessionClock::System);
}

// Returns the next hop if this one redirects to a target that may be fetched, and otherwise
// nullopt, which ends the chain. Each step is moved into the record as soon as it is complete, so
// whatever is needed from it later is copied out first.
std::optional<HopTarget> Prefetcher::RecordHop(PrefetchJob& job, const HopTarget& target,
                                               HopRecord& record, char* block,
                                               std::optional<CookieJar>& cookies) {
  RecordedLines lines;
  NetHop hop(context_, target, lines, &job.cancel);
  HopRecord::Step connected;
  connected.kind = HopRecord::Kind::Connect;
  connected.result = hop.Connect();
  connected.lines = TakeLines(lines);
  const bool isConnected = connected.result == 0;
  if (!isConnected || job.cancel.load()) {
    hop.Close();
    record.Add(std::move(connected));
    return std::nullopt;
  }
  record.Add(std::move(connected));

  if (target.kind == kHttpsKind) {
    HopRecord::Step secured;
    secured.kind = HopRecord::Kind::Tls;
    secured.result = hop.StartTls(secured.failure) ? 1 : 0;
    secured.lines = TakeLines(lines);
    const bool isSecured = secured.result != 0;
    if (!isSecured) hop.Close();
    record.Add(std::move(secured));
    if (!isSecured) return std::nullopt;
  }

  hop.SendRequest();
  HopRecord::Step header;
  header.kind = HopRecord::Kind::Header;
  header.result =
      hop.ReadHeader(header.contentType, header.statusLine, header.location, header.facts);
  header.lines = TakeLines(lines);
  const int status = header.result;
  const std::optional<std::string> location = FollowedAhead(target, status, header.location);
  if (location) {
    const std::vector<std::string> setCookies = header.facts.setCookies;
    record.Add(std::move(header));
    hop.Close();
    HopTarget next;
    // When the redirect is not followed here, the record ends after its header, and the crawl
    // thread has the next hop fetched if it does go there.
    if (!PlanHop(*location, target.redirects + 1, next) || !Fetched(next.kind, job.httpsAllowed))
      return std::nullopt;
    FollowSession(target, setCookies, next, cookies);
    return next;
  }
  if (!RecordsBody(target, header)) {
    hop.Close();
    record.Add(std::move(header));
    return std::nullopt;
  }
  room_.ExpectBody(*job.share,
                   BodyBytesToCome(context_.settings().retrieval, header.facts.contentLength));
  std::shared_ptr<PreparedFile> prepared = Prepare(job, target, header);
  // The file is attached before the header step goes in: once the crawl thread has the header it
  // may ask for Prepared(), and would find none.
  if (prepared) record.SetPrepared(prepared);
  const long long contentLength = header.facts.contentLength;
  record.Add(std::move(header));
  std::optional<HopRecord::Step> end = RecordBody(job, hop, record, lines, block, prepared.get());
  hop.Close();
  if (prepared) {
    // A close counts as whole only if the promised length came: 900 bytes of a Content-Length of
    // 1000 do not, while with no length given any close does. A body cut at the size limit has no
    // end step and is not whole either.
    const bool whole =
        end && end->outcome == ReceiveOutcome::Closed &&
        (contentLength == kNoContentLength || static_cast<long long>(end->size) >= contentLength);
    // Told before the End step is added, so the file knows its outcome by the time the crawl
    // thread reaches the end of the body.
    prepared->Ended(whole);
  }
  if (end) record.Add(std::move(*end));
  return std::nullopt;
}

std::shared_ptr<PreparedFile> Prefetcher::Prepare(const PrefetchJob& job, const HopTarget& target,
                                                  const HopRecord::Step& header) const {
  const CrawlSettings& settings = context_.settings();
  // Only a full body, status 200 from byte 0, is written to its file ahead; a continued range, a
  // spider run or one that looks for earlier copies uses the spool alone.
  if (header.result != 200 || target.rangeStart != 0 || settings.files.spider ||
      LooksForEarlierCopies(settings))
    return nullptr;
  std::optional<ForeseenStore> store =
      ModeOf(context_).ForeseeStore(target, header.contentType, job.ticks, context_.scope());
  if (!store) return nullptr;
  return PreparedFile::Make(claims_, std::move(store->file), store->directories);
}

bool Prefetcher::KeepBlock(HopRecord& record, PreparedFile* prepared, const char* block,
                           std::size_t size, const SpoolGrant& grant, HopRecord::Step& end) {
  // Written before the step is added, so a block the crawl thread reads back from the file is
  // already there. For a file in another form, the spool keeps the received bytes too.
  const bool written = !prepared || prepared->Append(block, size);
  int error = 0;
  if (prepared && prepared->form() == FileForm::AsReceived) {
    record.AddPreparedBlock(size, grant);
    if (written) return true;
    // Its bytes are nowhere now: the body ends here, and its turn says why.
    error = prepared->writeError();
  } else if (record.AddBlock(block, size, grant, error)) {
    return true;  // a page source's file that failed says so in the turn
  }
  // The spool cannot keep the block: the body ends as a receive that failed would.
  end.outcome = ReceiveOutcome::Failed;
  end.receiveFailure = {ReceiveFailure::Kind::System, std::generic_category().message(error)};
  end.error = error;
  return false;
}

std::optional<HopRecord::Step> Prefetcher::RecordBody(PrefetchJob& job, Hop& hop, HopRecord& record,
                                                      RecordedLines& lines, char* block,
                                                      PreparedFile* prepared) {
  const RetrievalSettings& retrieval = context_.settings().retrieval;
  const std::size_t receiveSize =
      std::clamp<std::size_t>(retrieval.receiveSize, 1, kMaxReceiveSize);
  HopRecord::Step end;
  end.kind = HopRecord::Kind::End;
  long long received = 0;
  // A body kept only in its prepared file takes the files' room, not memory's.
  const bool onDisk = prepared && prepared->form() == FileForm::AsReceived;
  for (;;) {
    SpoolGrant grant;
    // Room for a full receive is reserved before its size is known: with a receive size of 4096
    // and 1500 bytes received, Fill is told 1500. A cancelled job asks for none, so `got` stays
    // Cancelled and the loop ends.
    if (!job.cancel.load()) grant = room_.Reserve(*job.share, receiveSize, job.cancel, onDisk);
    if (grant.gaveWay && !GiveUp(job)) {
      room_.AskToGiveWay();  // claimed meanwhile: another gives way
      continue;
    }
    ReceiveResult got{ReceiveOutcome::Cancelled, 0};
    if (grant) got = hop.Body().Receive(block, receiveSize, &job.cancel);
    if (got.outcome != ReceiveOutcome::Data) {
      room_.Unreserve(*job.share, grant);
      end.outcome = got.outcome;
      if (got.outcome == ReceiveOutcome::Failed) end.receiveFailure = hop.Body().LastFailure();
      break;
    }
    if (!KeepBlock(record, prepared, block, got.bytes, grant, end)) break;
    // With a limit of 1000, blocks of 600 and 400 do not end the loop, as 1000 is not past it; the
    // next block does, and is still recorded.
    received += static_cast<long long>(got.bytes);
    // Past the size limit the body loop asks for nothing more.
    if (retrieval.maxBodyBytes > 0 && received > retrieval.maxBodyBytes) return std::nullopt;
  }
  end.lines = TakeLines(lines);
  end.size = static_cast<std::size_t>(received);  // the body's bytes, for whether it came whole
  return end;
}

// A null job is allowed: the first Open then fetches the hop at once.
ReplayHops::ReplayHops(Prefetcher& prefetcher, std::shared_ptr<PrefetchJob> job, bool httpsAllowed,
                       const AheadTicks& ticks)
    : prefetcher_(prefetcher), httpsAllowed_(httpsAllowed), ticks_(ticks) {
  if (job) jobs_.push_back(std::move(job));
}

ReplayHops::~ReplayHops() {
  // Finishing gives back the room and any names taken ahead straight away; Retire then leaves the
  // freeing of the jobs to a worker.
  for (const auto& job : jobs_) prefetcher_.Finished(*job);
  prefetcher_.Retire(std::move(jobs_));
}

std::unique_ptr<Hop> ReplayHops::Open(const HopTarget& target) {
  std::shared_ptr<HopRecord> record;
  if (!opened_) {
    if (!jobs_.empty()) record = jobs_.front()->root;
  } else if (last_) {
    // Later hops follow the chain of the record used last, which may belong to a job fetched in
    // its turn.
    record = last_->WaitNext(g_bStop);
  }
  opened_ = true;
  // The order matters: the URL is set when the record is made and can be compared without waiting,
  // but the conditions and session lines are valid only after WaitStarted. A cookie that changed
  // since the fetch makes the session lines differ, and the hop is fetched again.
  if (record && (record->url() != target.url || !record->WaitStarted(g_bStop) ||
                 record->ifModifiedSince() != target.ifModifiedSince ||
                 record->rangeStart() != target.rangeStart ||
                 record->sessionLines() != SessionLinesOf(target)))
    record = nullptr;
  if (!record && !g_bStop) {
    // What the job fetched from here on is of no use.
    if (!jobs_.empty()) prefetcher_.Finished(*jobs_.back());
    // From here the new job's chain is the one followed, while the earlier jobs stay in jobs_
    // until the destructor retires them.
    jobs_.push_back(prefetcher_.FetchNow(target, httpsAllowed_, ticks_));
    record = jobs_.back()->root;
  }
  last_ = record;
  return std::make_unique<ReplayHop>(record, prefetcher_);
}
