#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A page of the offline copy as it was stored, handed to a renderer that runs its scripts.
struct PageToRender {
  std::string url;            // the document's URL, without its fragment
  std::string body;           // the body as received
  std::string contentType;    // as the response gave it, lower-cased
  std::string lastModified;   // the response's Last-Modified, empty for none: the page's clock
  bool httpsAllowed = false;  // whether https URLs the page asks for may be fetched
};

// What running a page's scripts gave.
struct RenderedPage {
  enum class Result {
    Rendered,     // settled; `document` is the page as it then stood
    Unsettled,    // still busy when its time was up; `document` is as far as it got
    NotRendered,  // nothing to store: the page stays as received, for `reason`
    Off,          // page scripts are off for the rest of the run (said once already)
  };
  Result result = Result::NotRendered;
  // The rendered document serialized, its scripts kept from running again.
  std::string document;
  // Every URL the page asked for (GET, without fragment) in the order first asked: what it
  // needs to show itself, to be fetched as it is.
  std::vector<std::string> requests;
  int refused = 0;      // requests not fetched: refused by robots.txt, the scope or https off
  int failed = 0;       // requests whose fetch failed on the network
  std::string movedTo;  // where a script sent the page (location, a form); empty for nowhere
  int dialogs = 0;      // alerts, confirms and prompts, each dismissed
  int popups = 0;       // windows the page opened, each closed
  int downloads = 0;    // downloads it began, each refused
  std::string reason;   // NotRendered: why
  // The browser ended under this page: it was started again, or page scripts are now off.
  bool browserEnded = false;
  bool browserRestarted = false;
};

// Runs the scripts of the offline copy's pages, several at once, each apart from the crawl: a
// page handed over is rendered while the crawl goes on, and taken back where the run decides,
// in the order it was handed over.
class PageRenderer {
 public:
  virtual ~PageRenderer() = default;
  // Starts rendering `page`; the ticket takes it back.
  virtual std::size_t Render(PageToRender page) = 0;
  // Waits for the page of `ticket` and gives it; nothing once `stop` is non-zero (what is still
  // rendering is then broken off, and nothing more is taken).
  virtual std::optional<RenderedPage> Take(std::size_t ticket, const std::atomic<int>& stop) = 0;
};
