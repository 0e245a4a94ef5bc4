#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/offline/page_renderer.h"
#include "engine/render/browser_process.h"
#include "engine/render/devtools_pipe.h"
#include "engine/render/request_answers.h"
#include "engine/render/task_threads.h"

// How long a page may take, and what counts as settled.
struct RenderBounds {
  std::chrono::milliseconds page{10000};  // then it is taken as far as it got
  std::chrono::milliseconds quiet{500};   // after its load event, with no request in flight
  std::chrono::milliseconds quietAfterScroll{300};  // likewise after scrolling to its end
  // In its place after a scroll that changed nothing: no request and no change of the document
  // while it went on (what the last step showed is asked for within a frame or two).
  std::chrono::milliseconds afterStillScroll{100};
  std::chrono::milliseconds answer{3000};  // for the document, and each command of the tab's
  int maxScrollSteps = 200;
};

// One tab of the browser, in which pages are rendered one after another. Every request of a
// page is intercepted (Fetch.enable for every URL) and answered by us: the document from the
// body the copy stored, everything else through RequestAnswers, on the fetching threads, so
// that the tab goes on while an answer comes. A page settles when its load event has come and
// no request has been in flight for a while; it is then scrolled to its end, settles again, and
// its document is taken. Dialogs are dismissed, popups refused, downloads denied, and a script
// that sends the page elsewhere (location, a form) is noted and not followed.
class RenderTab {
 public:
  // Opens a tab in the browser; nothing when the browser gives none within `bound`.
  static std::unique_ptr<RenderTab> Open(std::shared_ptr<BrowserProcess> browser,
                                         std::chrono::milliseconds bound);
  // Closes the tab, while the browser lives.
  ~RenderTab();
  RenderTab(const RenderTab&) = delete;
  RenderTab& operator=(const RenderTab&) = delete;

  // Renders `page`; `stopped` is asked every few milliseconds and breaks the rendering off.
  RenderedPage Render(const PageToRender& page, RequestAnswers& answers, TaskThreads& fetches,
                      const RenderBounds& bounds, const std::function<bool()>& stopped);
  // False once a page left the tab in a state no further page can trust (it did not answer,
  // its renderer crashed, the browser ended): the tab is to be replaced.
  bool Usable() const { return usable_; }

 private:
  RenderTab() = default;

  std::shared_ptr<BrowserProcess> browser_;
  std::string targetId_;
  std::string session_;
  std::shared_ptr<DevToolsInbox> inbox_;
  std::string clockScript_;  // the identifier of the script added to every document
  bool usable_ = true;
};

// The body as base64, for the protocol's binary fields.
std::string Base64(std::string_view bytes);
