#include "engine/render/render_tab.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "browse/web_url.h"
#include "engine/render/render_scripts.h"
#include "engine/update/http_date.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// How often a wait looks at the stop.
constexpr Milliseconds kStopSlice{20};

// The note a fetching thread leaves in the tab's inbox when it has answered a request.
constexpr const char* kAnsweredNote = "Quorrel.answered";

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// The response headers we hand the browser: the type, where a redirect leads, nothing cached (a
// page asks again, and so its requests are seen), and any origin may read it (a page reads what
// it fetched from another host only where that host allowed it online, but we do not keep the
// headers that said so).
Json ResponseHeaders(const std::string& contentType, const std::string& location,
                     const std::string& origin) {
  Json headers = Json::array();
  const auto add = [&headers](const char* name, const std::string& value) {
    headers.push_back({{"name", name}, {"value", value}});
  };
  if (!contentType.empty()) add("Content-Type", contentType);
  if (!location.empty()) add("Location", location);
  add("Cache-Control", "no-store");
  add("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  if (!origin.empty()) add("Access-Control-Allow-Credentials", "true");
  return headers;
}

void Fail(DevToolsPipe& pipe, const std::string& session, const std::string& requestId,
          const char* reason) {
  pipe.Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", reason}}, session);
}

void Fulfil(DevToolsPipe& pipe, const std::string& session, const std::string& requestId,
            const InterceptAnswer& answer, const std::string& origin) {
  pipe.Send("Fetch.fulfillRequest",
            {{"requestId", requestId},
             {"responseCode", answer.status},
             {"responseHeaders", ResponseHeaders(answer.contentType, answer.location, origin)},
             {"body", answer.body ? Base64(*answer.body) : std::string()}},
            session);
}

// A request the page made, as Fetch.requestPaused tells it.
struct PausedRequest {
  std::string id;
  std::string url;  // without fragment
  std::string method;
  std::string resourceType;
  std::string frameId;
  std::string origin;  // the request's Origin header, for a response it may read

  static PausedRequest Of(const Json& params) {
    PausedRequest request;
    request.id = params.value("requestId", "");
    request.resourceType = params.value("resourceType", "");
    request.frameId = params.value("frameId", "");
    if (const auto found = params.find("request"); found != params.end() && found->is_object()) {
      request.url = WithoutFragment(found->value("url", ""));
      request.method = found->value("method", "GET");
      if (const auto headers = found->find("headers");
          headers != found->end() && headers->is_object())
        request.origin = headers->value("Origin", "");
    }
    return request;
  }
};

// The state of one page's rendering in a tab, and what it has found.
class PageRun {
 public:
  PageRun(std::shared_ptr<BrowserProcess> browser, const std::string& session,
          std::shared_ptr<DevToolsInbox> inbox, const std::string& mainFrame,
          const PageToRender& page, RequestAnswers& answers, TaskThreads& fetches,
          const RenderBounds& bounds, const std::function<bool()>& stopped)
      : browser_(std::move(browser)),
        pipe_(browser_->pipe()),
        session_(session),
        inbox_(std::move(inbox)),
        mainFrame_(mainFrame),
        page_(page),
        answers_(answers),
        fetches_(fetches),
        bounds_(bounds),
        stopped_(stopped) {}

  // Renders the page in the tab; `usable` false when the tab is not to be trusted afterwards.
  RenderedPage Run(std::string& clockScript, bool& usable);

 private:
  enum class Stage { Loading, Scrolling, Settling, Done };
  // Why a wait ended other than by its message.
  enum class Broken { None, Stopped, BrowserEnded, Crashed };

  bool AddClockScript(std::string& clockScript);
  // Waits for the next message until `until` (looking at the stop meanwhile) and handles it;
  // false when the rendering is broken off.
  bool Pump(SteadyTime until);
  // The answer to command `id`, handling every other message meanwhile; nothing when `until`
  // passed or the rendering was broken off.
  std::optional<Json> Await(int id, SteadyTime until);
  // The rendering until its document can be taken; false when broken off.
  bool Settle();
  void Advance(SteadyTime now);
  SteadyTime NextWake(SteadyTime now) const;
  // How long it is to be quiet after the scroll: shorter when the scroll changed nothing.
  Milliseconds QuietAfterScroll() const;
  RenderedPage Capture(bool& usable);
  void Reset(bool& usable);
  RenderedPage NotRendered(const std::string& reason) const;

  void Handle(const Json& message);
  void HandleEvent(const std::string& method, const Json& params);
  void OnRequestPaused(const Json& params);
  void OnNavigationRequested(const Json& params);
  void OnAnswered(const Json& params);
  void Listed(const PausedRequest& request);
  void AnswerLater(const PausedRequest& request);

  std::shared_ptr<BrowserProcess> browser_;  // kept while its fetches may still answer
  DevToolsPipe& pipe_;
  const std::string session_;
  const std::shared_ptr<DevToolsInbox> inbox_;
  const std::string mainFrame_;
  const PageToRender& page_;
  RequestAnswers& answers_;
  TaskThreads& fetches_;
  const RenderBounds& bounds_;
  const std::function<bool()>& stopped_;

  SteadyTime started_{};
  Stage stage_ = Stage::Loading;
  Broken broken_ = Broken::None;
  bool resetting_ = false;  // the page is being left: its requests are refused
  bool documentAnswered_ = false;
  std::string loaderId_;  // of the page's navigation, for its load event
  bool loaded_ = false;
  int scrollId_ = 0;
  std::optional<SteadyTime> scrolledAt_;
  bool scrollChanged_ = true;       // the document changed while it was scrolled
  int paused_ = 0;                  // requests told so far
  int pausedAtScroll_ = 0;          // and when the scroll began
  SteadyTime lastActivity_{};       // the last request asked for or answered
  std::set<std::string> inFlight_;  // requests asked for and not answered yet
  std::unordered_set<std::string> listed_;
  RenderedPage found_;
};

bool PageRun::AddClockScript(std::string& clockScript) {
  if (!clockScript.empty())
    pipe_.Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", clockScript}}, session_);
  clockScript.clear();
  std::optional<double> startMs;
  if (const std::optional<std::time_t> modified = ParseHttpDate(page_.lastModified))
    startMs = static_cast<double>(*modified) * 1000.0;
  const int id = pipe_.Send("Page.addScriptToEvaluateOnNewDocument",
                            {{"source", DeterminismScript(startMs)}}, session_);
  const std::optional<Json> answer = Await(id, Clock::now() + bounds_.answer);
  if (!answer) return false;
  clockScript = answer->value("/result/identifier"_json_pointer, std::string());
  return !clockScript.empty();
}

bool PageRun::Pump(SteadyTime until) {
  if (broken_ != Broken::None) return false;
  if (stopped_()) {
    broken_ = Broken::Stopped;
    return false;
  }
  const std::optional<Json> message = inbox_->Take(std::min(until, Clock::now() + kStopSlice));
  if (message) {
    Handle(*message);
  } else if (inbox_->Closed()) {
    broken_ = Broken::BrowserEnded;
  }
  return broken_ == Broken::None;
}

std::optional<Json> PageRun::Await(int id, SteadyTime until) {
  while (Clock::now() < until) {
    if (broken_ != Broken::None) return std::nullopt;
    if (stopped_()) {
      broken_ = Broken::Stopped;
      return std::nullopt;
    }
    std::optional<Json> message = inbox_->Take(std::min(until, Clock::now() + kStopSlice));
    if (!message) {
      if (inbox_->Closed()) broken_ = Broken::BrowserEnded;
      continue;
    }
    if (message->value("id", 0) == id) return message;
    Handle(*message);
  }
  return std::nullopt;
}

void PageRun::Handle(const Json& message) {
  if (const auto id = message.find("id"); id != message.end()) {
    if (scrollId_ != 0 && id->is_number_integer() && id->get<int>() == scrollId_) {
      scrolledAt_ = Clock::now();
      scrollChanged_ = message.value("/result/result/value/changed"_json_pointer, true) ||
                       message.contains("/result/exceptionDetails"_json_pointer);
    }
    return;  // the answers to everything else sent are not waited for
  }
  const std::string method = message.value("method", "");
  const auto params = message.find("params");
  HandleEvent(method, params != message.end() && params->is_object() ? *params : Json::object());
}

void PageRun::HandleEvent(const std::string& method, const Json& params) {
  if (method == "Fetch.requestPaused") {
    OnRequestPaused(params);
  } else if (method == kAnsweredNote) {
    OnAnswered(params);
  } else if (method == "Page.lifecycleEvent") {
    if (params.value("name", "") == "load" && params.value("frameId", "") == mainFrame_ &&
        !loaderId_.empty() && params.value("loaderId", "") == loaderId_)
      loaded_ = true;
  } else if (method == "Page.javascriptDialogOpening") {
    pipe_.Send("Page.handleJavaScriptDialog", {{"accept", false}}, session_);
    if (!resetting_) ++found_.dialogs;
  } else if (method == "Page.windowOpen") {
    if (!resetting_) ++found_.popups;
  } else if (method == "Page.downloadWillBegin") {
    if (!resetting_) ++found_.downloads;
  } else if (method == "Page.frameRequestedNavigation") {
    OnNavigationRequested(params);
  } else if (method == "Inspector.targetCrashed") {
    broken_ = Broken::Crashed;
  }
}

void PageRun::OnNavigationRequested(const Json& params) {
  if (resetting_ || params.value("frameId", "") != mainFrame_) return;
  const std::string disposition = params.value("disposition", "currentTab");
  if (disposition == "download") {
    ++found_.downloads;
    return;
  }
  // A refresh is in the document already, and a popup was counted as one.
  if (disposition != "currentTab" || params.value("reason", "") == "metaTagRefresh") return;
  const std::string url = WithoutFragment(params.value("url", ""));
  if (found_.movedTo.empty() && !url.empty() && url != page_.url) found_.movedTo = url;
}

void PageRun::OnRequestPaused(const Json& params) {
  const PausedRequest request = PausedRequest::Of(params);
  if (request.id.empty()) return;
  lastActivity_ = Clock::now();
  ++paused_;
  const bool mainDocument = request.resourceType == "Document" && request.frameId == mainFrame_;
  // What comes before the page's own document is the page before's, left over: its requests
  // are told in the order they were made, and the document was asked for after it had gone.
  if (resetting_ || (!documentAnswered_ && !mainDocument)) {
    Fail(pipe_, session_, request.id, "Aborted");
    return;
  }
  if (mainDocument && !documentAnswered_) {
    documentAnswered_ = true;
    InterceptAnswer document;
    document.kind = InterceptAnswer::Kind::Fulfilled;
    document.status = 200;
    document.contentType = page_.contentType;
    document.body = std::make_shared<std::string>(page_.body);
    Fulfil(pipe_, session_, request.id, document, {});
    return;
  }
  // The page is never left: where a script sends it was noted as the navigation was asked for.
  // The browser's own request for the site's icon is no request of the page's.
  if (mainDocument || (request.resourceType == "Other" && request.url.ends_with("/favicon.ico"))) {
    Fail(pipe_, session_, request.id, mainDocument ? "Aborted" : "BlockedByClient");
    return;
  }
  Listed(request);
  AnswerLater(request);
}

void PageRun::Listed(const PausedRequest& request) {
  if (request.method != "GET" || request.url == page_.url) return;
  if (listed_.insert(request.url).second) found_.requests.push_back(request.url);
}

void PageRun::AnswerLater(const PausedRequest& request) {
  inFlight_.insert(request.id);
  const bool https = page_.httpsAllowed;
  fetches_.Run([browser = browser_, session = session_, inbox = inbox_, request, https,
                &answers = answers_] {
    const InterceptAnswer answer = answers.Answer(request.method, request.url, https);
    if (answer.kind == InterceptAnswer::Kind::Fulfilled)
      Fulfil(browser->pipe(), session, request.id, answer, request.origin);
    else
      Fail(browser->pipe(), session, request.id,
           answer.kind == InterceptAnswer::Kind::Refused ? "BlockedByClient" : "Failed");
    inbox->Put({{"method", kAnsweredNote},
                {"params", {{"requestId", request.id}, {"kind", static_cast<int>(answer.kind)}}}});
  });
}

void PageRun::OnAnswered(const Json& params) {
  if (inFlight_.erase(params.value("requestId", "")) == 0) return;  // of a page before
  lastActivity_ = Clock::now();
  const int kind = params.value("kind", 0);
  if (kind == static_cast<int>(InterceptAnswer::Kind::Refused)) ++found_.refused;
  if (kind == static_cast<int>(InterceptAnswer::Kind::Failed)) ++found_.failed;
}

SteadyTime PageRun::NextWake(SteadyTime now) const {
  SteadyTime wake = started_ + bounds_.page;
  if (!inFlight_.empty()) return wake;
  if (stage_ == Stage::Loading && loaded_) wake = std::min(wake, lastActivity_ + bounds_.quiet);
  if (stage_ == Stage::Settling)
    wake = std::min(wake, std::max(lastActivity_, *scrolledAt_) + QuietAfterScroll());
  return std::max(wake, now);
}

Milliseconds PageRun::QuietAfterScroll() const {
  if (scrollChanged_ || paused_ != pausedAtScroll_) return bounds_.quietAfterScroll;
  return std::min(bounds_.quietAfterScroll, bounds_.afterStillScroll);
}

void PageRun::Advance(SteadyTime now) {
  const bool quiet = inFlight_.empty();
  if (stage_ == Stage::Loading && loaded_ && quiet && now - lastActivity_ >= bounds_.quiet) {
    stage_ = Stage::Scrolling;
    pausedAtScroll_ = paused_;
    scrollId_ = pipe_.Send("Runtime.evaluate",
                           {{"expression", ScrollScript(bounds_.maxScrollSteps)},
                            {"awaitPromise", true},
                            {"returnByValue", true}},
                           session_);
  } else if (stage_ == Stage::Scrolling && scrolledAt_) {
    stage_ = Stage::Settling;
  } else if (stage_ == Stage::Settling && quiet &&
             now - std::max(lastActivity_, *scrolledAt_) >= QuietAfterScroll()) {
    stage_ = Stage::Done;
  }
}

bool PageRun::Settle() {
  // A navigation that the page before set going as the tab left it (a script that sent it on)
  // may be told after this one began, and take the document's answer: this navigation is then
  // aborted, and the page is asked for again, a few times, while its time lasts.
  constexpr int kTriesWhenAborted = 3;
  for (int tries = 1;; ++tries) {
    documentAnswered_ = false;
    const int navigate = pipe_.Send("Page.navigate", {{"url", page_.url}}, session_);
    const std::optional<Json> navigated = Await(navigate, started_ + bounds_.page);
    if (!navigated) return broken_ == Broken::None;  // out of time: taken as it is
    loaderId_ = navigated->value("/result/loaderId"_json_pointer, std::string());
    const std::string error = navigated->value("/result/errorText"_json_pointer, std::string());
    if (error.empty()) break;
    loaderId_.clear();
    if (error != "net::ERR_ABORTED" || tries == kTriesWhenAborted) break;
  }
  if (loaderId_.empty()) return true;  // not loaded: nothing to wait for
  lastActivity_ = Clock::now();
  while (stage_ != Stage::Done && found_.movedTo.empty()) {
    const SteadyTime now = Clock::now();
    if (now >= started_ + bounds_.page) break;  // as far as it got
    if (!Pump(NextWake(now))) return false;
    Advance(Clock::now());
  }
  return true;
}

RenderedPage PageRun::NotRendered(const std::string& reason) const {
  RenderedPage page;
  page.result = RenderedPage::Result::NotRendered;
  page.reason = reason;
  return page;
}

RenderedPage PageRun::Capture(bool& usable) {
  const int id = pipe_.Send(
      "Runtime.evaluate", {{"expression", CaptureScript(found_.movedTo)}, {"returnByValue", true}},
      session_);
  const std::optional<Json> answer = Await(id, Clock::now() + bounds_.answer);
  if (!answer) {
    usable = false;
    return NotRendered(broken_ == Broken::BrowserEnded ? "chromium ended"
                                                       : "the page did not answer");
  }
  const Json value = answer->value("/result/result/value"_json_pointer, Json());
  if (!value.is_string() || answer->contains("/result/exceptionDetails"_json_pointer))
    return NotRendered("its document could not be read");
  RenderedPage rendered = std::move(found_);
  rendered.document = value.get<std::string>();
  rendered.result = stage_ == Stage::Done || !rendered.movedTo.empty()
                        ? RenderedPage::Result::Rendered
                        : RenderedPage::Result::Unsettled;
  return rendered;
}

void PageRun::Reset(bool& usable) {
  resetting_ = true;
  const int id = pipe_.Send("Page.navigate", {{"url", "about:blank"}}, session_);
  if (!Await(id, Clock::now() + bounds_.answer)) usable = false;
}

RenderedPage PageRun::Run(std::string& clockScript, bool& usable) {
  started_ = Clock::now();
  lastActivity_ = started_;
  if (!AddClockScript(clockScript) || !Settle()) {
    usable = false;
    if (broken_ == Broken::BrowserEnded) return NotRendered("chromium ended");
    if (broken_ == Broken::Crashed) return NotRendered("its renderer crashed");
    if (broken_ == Broken::Stopped) return NotRendered("stopped");
    return NotRendered("the tab did not answer");
  }
  // Out of time before its document came: the tab shows the page before, or nothing, which is
  // no rendering of this one.
  if (loaderId_.empty()) {
    Reset(usable);
    return NotRendered("it had not loaded when its time was up");
  }
  RenderedPage rendered = Capture(usable);
  if (usable) Reset(usable);
  return rendered;
}

}  // namespace

namespace {

unsigned ByteAt(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

}  // namespace

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned group =
        ByteAt(bytes, i) << 16 | ByteAt(bytes, i + 1) << 8 | ByteAt(bytes, i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kDigits[(group >> shift) & 63]);
  }
  if (i < bytes.size()) {
    unsigned group = ByteAt(bytes, i) << 16;
    if (i + 1 < bytes.size()) group |= ByteAt(bytes, i + 1) << 8;
    text.push_back(kDigits[(group >> 18) & 63]);
    text.push_back(kDigits[(group >> 12) & 63]);
    text.push_back(i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

std::unique_ptr<RenderTab> RenderTab::Open(std::shared_ptr<BrowserProcess> browser,
                                           std::chrono::milliseconds bound) {
  DevToolsPipe& pipe = browser->pipe();
  const SteadyTime until = Clock::now() + bound;
  std::unique_ptr<RenderTab> tab(new RenderTab());
  tab->browser_ = browser;
  const std::optional<Json> target =
      pipe.Call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, until);
  if (!target) return nullptr;
  tab->targetId_ = target->value("targetId", "");
  const std::optional<Json> attached =
      pipe.Call("Target.attachToTarget", {{"targetId", tab->targetId_}, {"flatten", true}}, until);
  if (!attached) return nullptr;
  tab->session_ = attached->value("sessionId", "");
  tab->inbox_ = pipe.InboxOf(tab->session_);
  // Each answered before the next: the interception is on before any page is opened.
  for (const auto& [method, params] : std::vector<std::pair<const char*, Json>>{
           {"Page.enable", Json::object()},
           {"Inspector.enable", Json::object()},
           {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
           {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}}}) {
    const int id = pipe.Send(method, params, tab->session_);
    std::optional<Json> answer;
    while (!answer || answer->value("id", 0) != id) {
      answer = tab->inbox_->Take(until);
      if (!answer) return nullptr;
    }
    if (answer->contains("error")) return nullptr;
  }
  return tab;
}

RenderTab::~RenderTab() {
  if (!browser_) return;
  DevToolsPipe& pipe = browser_->pipe();
  if (!targetId_.empty() && !pipe.Ended())
    pipe.Call("Target.closeTarget", {{"targetId", targetId_}},
              Clock::now() + std::chrono::seconds(2));
  if (!session_.empty()) pipe.Forget(session_);
}

RenderedPage RenderTab::Render(const PageToRender& page, RequestAnswers& answers,
                               TaskThreads& fetches, const RenderBounds& bounds,
                               const std::function<bool()>& stopped) {
  PageRun run(browser_, session_, inbox_, targetId_, page, answers, fetches, bounds, stopped);
  return run.Run(clockScript_, usable_);
}
