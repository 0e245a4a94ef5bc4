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
#include <vector>

#include "engine/context/crawl_context.h"
#include "engine/offline/page_renderer.h"
#include "engine/render/browser_process.h"
#include "engine/render/render_tab.h"
#include "engine/render/request_answers.h"
#include "engine/render/task_threads.h"

// The offline copy's renderer: one headless Chromium (BrowserProcess) with a tab per job of the
// run, each on a thread of its own, rendering the pages handed over in the order they came. The
// requests of every page are answered through RequestAnswers. A browser that ends is started
// again for the pages after it; after kMaxBrowserEnds ends, page scripts are off for the rest
// of the run, and every page is given back as Off.
class ChromiumRenderer final : public PageRenderer {
 public:
  static constexpr int kMaxBrowserEnds = 3;

  // Starts the browser and its tabs; nothing, with why in `failure`, when it cannot be started.
  static std::unique_ptr<ChromiumRenderer> Start(CrawlContext& context,
                                                 RequestAnswers::SettledRobots settled,
                                                 bool readsRobots, std::string& failure);
  // Breaks off what is being rendered, and closes the browser.
  ~ChromiumRenderer() override;

  std::size_t Render(PageToRender page) override;
  std::optional<RenderedPage> Take(std::size_t ticket, const std::atomic<int>& stop) override;

  // What the browser calls itself ("Chrome/156.0.8078.159").
  const std::string& product() const { return product_; }

 private:
  ChromiumRenderer(CrawlContext& context, RequestAnswers::SettledRobots settled, bool readsRobots);

  struct Job {
    std::size_t ticket;
    PageToRender page;
  };
  void Serve();  // a tab's thread
  bool NextJob(Job& job);
  // The browser the tabs render in now, with its generation; null when page scripts are off.
  std::shared_ptr<BrowserProcess> Browser(unsigned& generation);
  // The browser of `generation` ended under `page`: the first tab to find it so starts the next
  // one, or switches page scripts off.
  void BrowserEnded(unsigned generation, RenderedPage& page);
  RenderedPage RenderOne(const PageToRender& page, std::unique_ptr<RenderTab>& tab,
                         unsigned& tabGeneration);
  bool Stopped() const;
  // Closes the tabs popups would open: every page of ours is a tab we made.
  static void OnBrowserEvent(DevToolsPipe& pipe, const Json& event);

  const RenderSettings settings_;
  const RenderBounds bounds_;
  const int tabs_;
  std::atomic<int> cancel_{0};  // the renderer goes: every wait and fetch ends
  RequestAnswers answers_;
  std::string product_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::map<std::size_t, RenderedPage> done_;
  std::size_t nextTicket_ = 1;
  bool closing_ = false;
  std::shared_ptr<BrowserProcess> browser_;
  unsigned generation_ = 0;
  int browserEnds_ = 0;
  bool off_ = false;

  // Last, so that they go first: the fetches answer through the browser and RequestAnswers.
  std::unique_ptr<TaskThreads> fetches_;
  std::vector<std::thread> threads_;
};

// Starts the run's renderer for the offline copy, with one line at level 0 either way: the
// browser it runs the pages in, or why it cannot (the copy then goes on without it).
std::unique_ptr<ChromiumRenderer> StartPageScripts(CrawlContext& context,
                                                   RequestAnswers::SettledRobots settled,
                                                   bool readsRobots);
