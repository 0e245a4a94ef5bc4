/*
 * Turns pages into rendered documents on a pool of tab threads that share one browser. Render
 * queues a page under a ticket, a thread in Serve takes the oldest job and renders it in its own
 * tab, and Take hands the result to whoever holds the ticket. The queue, the results and the
 * current browser sit behind mutex_, and changed_ wakes both the threads and the takers. A
 * generation number tells a tab whether its browser has since been replaced.
 */
#include "engine/render/chromium_renderer.h"

#include <algorithm>
#include <utility>

#include "engine/context/stop_flag.h"
#include "log/activity_log.h"

namespace {

// How long a new tab may take to open.
constexpr std::chrono::seconds kTabBound{10};
// Fetching threads per tab: a page asks for several things at once.
constexpr int kFetchesPerTab = 4;

// Negative settings are raised to the lowest usable value: a page bound of -5 becomes 1 ms, a
// quiet time of -5 becomes 0.
RenderBounds BoundsOf(const RenderSettings& settings) {
  RenderBounds bounds;
  bounds.page = std::chrono::milliseconds(std::max(1, settings.pageBoundMs));
  bounds.quiet = std::chrono::milliseconds(std::max(0, settings.quietMs));
  bounds.quietAfterScroll = std::chrono::milliseconds(std::max(0, settings.quietAfterScrollMs));
  return bounds;
}

}  // namespace

// One tab per fetch job, from 1 to 16: 0 jobs still give one tab, 40 give 16. answers_ is handed
// cancel_, so cancel_ has to stay declared before it in the class.
ChromiumRenderer::ChromiumRenderer(CrawlContext& context, RequestAnswers::SettledRobots settled,
                                   bool readsRobots)
    : settings_(context.settings().render),
      bounds_(BoundsOf(settings_)),
      tabs_(std::clamp(context.settings().fetch.jobs, 1, 16)),
      answers_(context, readsRobots, std::move(settled), cancel_) {}

std::unique_ptr<ChromiumRenderer> ChromiumRenderer::Start(CrawlContext& context,
                                                          RequestAnswers::SettledRobots settled,
                                                          bool readsRobots, std::string& failure) {
  std::unique_ptr<ChromiumRenderer> renderer(
      new ChromiumRenderer(context, std::move(settled), readsRobots));
  renderer->browser_ = BrowserProcess::Start(renderer->settings_.browser,
                                             &ChromiumRenderer::OnBrowserEvent, failure);
  // No thread runs yet, so the destructor has nothing to join here.
  if (!renderer->browser_) return nullptr;
  renderer->product_ = renderer->browser_->product();
  // Popups are closed as soon as they show (they are refused by the headless browser already).
  renderer->browser_->pipe().Send("Target.setDiscoverTargets", {{"discover", true}});
  renderer->browser_->pipe().Send("Browser.setDownloadBehavior", {{"behavior", "deny"}});
  // Made before the tab threads, because RenderOne uses *fetches_ with no check. Eight tabs get 32
  // fetching threads.
  renderer->fetches_ = std::make_unique<TaskThreads>(renderer->tabs_ * kFetchesPerTab);
  for (int i = 0; i < renderer->tabs_; ++i)
    renderer->threads_.emplace_back([raw = renderer.get()] { raw->Serve(); });
  return renderer;
}

ChromiumRenderer::~ChromiumRenderer() {
  // The cancel comes first so that renders under way break off; otherwise the joins below would
  // wait for them to finish.
  cancel_ = 1;
  {
    // Set under the lock so that a thread between testing its condition and going to sleep cannot
    // miss it.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // The tabs use the fetching threads and the browser, so they are joined before either goes.
  for (std::thread& thread : threads_) thread.join();
  fetches_.reset();  // its fetches end at the cancel
  std::lock_guard lock(mutex_);
  browser_.reset();
}

// Runs on the pipe's reading thread, so it may only Send: a Call here would wait for an answer
// that this same thread has to read.
void ChromiumRenderer::OnBrowserEvent(DevToolsPipe& pipe, const Json& event) {
  if (event.value("method", "") != "Target.targetCreated") return;
  const Json info = event.value("/params/targetInfo"_json_pointer, Json::object());
  if (info.value("type", "") == "page" && !info.value("openerId", "").empty())
    pipe.Send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
}

std::size_t ChromiumRenderer::Render(PageToRender page) {
  std::size_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    // Number and place in the queue are given under one lock, so jobs start in ticket order, from
    // 1 up.
    ticket = nextTicket_++;
    jobs_.push_back({ticket, std::move(page)});
  }
  changed_.notify_all();
  return ticket;
}

// Blocks until the ticket's page is done. The result is moved out, so each ticket can be taken
// once; a second Take would wait until the stop.
std::optional<RenderedPage> ChromiumRenderer::Take(std::size_t ticket,
                                                   const std::atomic<int>& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // After a stop nothing more is taken, rendered or not: the run ends.
    if (stop.load() != 0) {
      // Ends the work of the whole renderer, not just of this ticket: the tab threads leave at
      // their next NextJob.
      cancel_ = 1;
      changed_.notify_all();
      return std::nullopt;
    }
    if (const auto found = done_.find(ticket); found != done_.end()) {
      RenderedPage page = std::move(found->second);
      done_.erase(found);
      return page;
    }
    // Setting `stop` does not signal changed_, so the wait wakes every 10 ms to look at it.
    changed_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

bool ChromiumRenderer::Stopped() const { return cancel_.load() != 0 || g_bStop.load() != 0; }

bool ChromiumRenderer::NextJob(Job& job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closing_ || cancel_.load() != 0 || !jobs_.empty(); });
  // Closing or a cancel wins over waiting jobs, which are then left unrendered.
  if (closing_ || cancel_.load() != 0) return false;
  job = std::move(jobs_.front());
  jobs_.pop_front();
  return true;
}

// Pointer and generation are read under one lock so that they belong together. The caller's share
// keeps the browser object alive even if another tab replaces it meanwhile.
std::shared_ptr<BrowserProcess> ChromiumRenderer::Browser(unsigned& generation) {
  std::lock_guard lock(mutex_);
  generation = generation_;
  return off_ ? nullptr : browser_;
}

void ChromiumRenderer::BrowserEnded(unsigned generation, RenderedPage& page) {
  std::lock_guard lock(mutex_);
  // Two tabs may both fail in generation 0. The first starts the next browser and moves to
  // generation 1; the second arrives with 0 and returns, so one end is counted once.
  if (generation != generation_ || off_) return;  // told already, by the tab that found it
  page.browserEnded = true;
  ++browserEnds_;
  browser_.reset();
  std::string failure;
  // The first and second ends start a new browser, the third does not. The lock is held during the
  // start, so other tabs wait in Browser() for the outcome.
  if (browserEnds_ < kMaxBrowserEnds && !Stopped())
    browser_ = BrowserProcess::Start(settings_.browser, &ChromiumRenderer::OnBrowserEvent, failure);
  if (browser_) {
    browser_->pipe().Send("Target.setDiscoverTargets", {{"discover", true}});
    browser_->pipe().Send("Browser.setDownloadBehavior", {{"behavior", "deny"}});
    page.browserRestarted = true;
  } else {
    // Reached after the last allowed end, after a stop, or when the new browser would not start.
    off_ = true;
  }
  ++generation_;
}

RenderedPage ChromiumRenderer::RenderOne(const PageToRender& page, std::unique_ptr<RenderTab>& tab,
                                         unsigned& tabGeneration) {
  unsigned generation = 0;
  const std::shared_ptr<BrowserProcess> browser = Browser(generation);
  RenderedPage rendered;
  if (!browser) {
    rendered.result = RenderedPage::Result::Off;
    return rendered;
  }
  // A tab is kept from page to page while its browser is still the current one and it is usable.
  // The old tab is let go before its successor opens.
  if (!tab || tabGeneration != generation || !tab->Usable()) {
    tab.reset();
    tab = RenderTab::Open(browser, kTabBound);
    tabGeneration = generation;
  }
  if (tab) {
    rendered = tab->Render(page, answers_, *fetches_, bounds_, [this] { return Stopped(); });
  } else {
    rendered.reason = "no tab could be opened";
  }
  // Both conditions count: a page that was rendered before the browser ended keeps its result.
  if (rendered.result == RenderedPage::Result::NotRendered && browser->pipe().Ended()) {
    rendered.reason = "chromium ended";
    tab.reset();
    BrowserEnded(generation, rendered);
  }
  return rendered;
}

void ChromiumRenderer::Serve() {
  std::unique_ptr<RenderTab> tab;
  unsigned tabGeneration = 0;
  Job job;
  // Each job taken leaves an entry in done_, also when it failed or page scripts are off, so its
  // Take does not wait in vain.
  while (NextJob(job)) {
    RenderedPage rendered = RenderOne(job.page, tab, tabGeneration);
    {
      std::lock_guard lock(mutex_);
      done_.emplace(job.ticket, std::move(rendered));
    }
    changed_.notify_all();
  }
}

std::unique_ptr<ChromiumRenderer> StartPageScripts(CrawlContext& context,
                                                   RequestAnswers::SettledRobots settled,
                                                   bool readsRobots) {
  std::string failure;
  std::unique_ptr<ChromiumRenderer> renderer =
      ChromiumRenderer::Start(context, std::move(settled), readsRobots, failure);
  if (!renderer) {
    LogMessage("Page Scripts Not Run: " + LogSafeText(failure) + "; pages are stored as received",
               0);
    return nullptr;
  }
  LogMessage("Running Page Scripts In " + LogSafeText(renderer->product()), 0);
  return renderer;
}
