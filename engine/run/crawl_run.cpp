#include "engine/run/crawl_run.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/ahead/fetch_ahead.h"
#include "engine/archive/warc_archive.h"
#include "engine/context/connection_pool.h"
#include "engine/context/crawl_context.h"
#include "engine/context/pacing.h"
#include "engine/context/stop_flag.h"
#include "engine/links/url_split.h"
#include "engine/offline/offline_copy.h"
#include "engine/placement/stray_files.h"
#include "engine/render/chromium_renderer.h"
#include "engine/retrieval/page_retrieval.h"
#include "engine/retrieval/retrieval_mode.h"
#include "engine/retrieval/retrieval_plan.h"
#include "engine/run/link_checker.h"
#include "engine/scope/crawl_scope.h"
#include "log/activity_log.h"

namespace {

constexpr int kStartPauseMs = 1000;
constexpr int kEntryPauseMs = 100;
// The offline copy's object phases after the last level, at most.
constexpr int kRequisitePasses = 8;

// The whole text of a list entry; an entry that is gone reads as empty.
std::string EntryText(ControlSurface& window, ControlId list, int index) {
  std::string text;
  if (window.ListTextLength(list, index) < 0 || window.ListGetText(list, index, text) < 0)
    text.clear();
  return text;
}

unsigned ReadMaximumLevel(ControlSurface& window) {
  unsigned depth = window.GetControlUnsigned(IDC_DEPTH);
  if (depth == 0 || depth > kMaxDepth) {
    LogMessage("Maximum recursion level out of range... defaulting to 1", 0);
    window.SetControlText(IDC_DEPTH, "1");
    depth = 1;
  }
  return depth;
}

// The start pages, the page list's entries when the run begins, in the form the mode fetches them.
std::vector<std::string> StartPagesOf(ControlSurface& window, const RetrievalMode& mode) {
  std::vector<std::string> pages;
  const int count = window.ListCount(IDC_PAGE_LIST);
  for (int i = 0; i < count; ++i)
    pages.push_back(mode.FetchedForm(EntryText(window, IDC_PAGE_LIST, i)));
  return pages;
}

// The run's session at its start: on for the offline copy, --user and --password kept to the
// start pages' origins, a proxy variable left out logged, --load-cookies read (a file that
// cannot be read is logged, and the run goes on without it, as wget's does).
void StartSession(CrawlContext& context, bool offlineCopy, const std::vector<std::string>& pages) {
  RunSession& session = context.session();
  if (offlineCopy) session.TurnOn();
  std::vector<Origin> origins;
  for (const std::string& page : pages) {
    HopTarget hop;
    if (PlanHop(std::string(WithoutFragment(page)), 0, hop)) origins.push_back(OriginOf(hop));
  }
  session.SetStartOrigins(std::move(origins));
  if (const std::string& unusable = session.proxies().unusable; !unusable.empty())
    LogMessage("Proxy Not Used: " + LogSafeText(unusable), 0);
  if (std::string complaint; !session.LoadCookies(complaint))
    LogMessage("Cookies Not Loaded: " + LogSafeText(complaint), 0);
}

// --save-cookies at the run's end, after a stop as well.
void EndSession(const CrawlContext& context) {
  if (std::string complaint; !context.session().SaveCookies(complaint))
    LogMessage("Cookies Not Saved: " + LogSafeText(complaint), 0);
}

// What tells the two phases of a level apart: the page phase fetches every entry of the page
// list, the object phase those of the object list, and only while "Keep Images" is ticked.
struct Phase {
  ControlId list;
  ControlId label;
  const char* logTitle;    // "Retrieving <logTitle> <from> to <count>"
  const char* labelTitle;  // "Level <l> Processing <i>/<count> <labelTitle>"
  bool onlyWithImagesKept;
};

constexpr Phase kPagePhase{IDC_PAGE_LIST, IDC_PAGE_LABEL, "Web Pages", "Web Page (HTML) Documents",
                           false};
constexpr Phase kObjectPhase{IDC_TOKEN_LIST, IDC_TOKEN_LABEL, "Img Tags", "IMG SRC Tags", true};

// Where the two lists stand: the first entry of each that the run has not taken.
struct Positions {
  int page = 0;
  int object = 0;
};

// Takes every entry of the phase's list from its position to the count read now and moves the
// position past the last entry taken. The entry taken is the one selection of both lists. With
// `ahead`, the entries that come next are fetched ahead while each is committed in its turn.
void RunPhase(ControlSurface& window, CrawlContext& context, CrawlObserver& observer,
              FetchAhead* ahead, const Phase& phase, unsigned level, Positions& positions) {
  int& position = phase.list == IDC_PAGE_LIST ? positions.page : positions.object;
  const int count = window.ListCount(phase.list);
  LogMessage(std::string("Retrieving ") + phase.logTitle + " " + std::to_string(position) + " to " +
                 std::to_string(count),
             0);
  if (ahead) ahead->BeginPhase(phase.list, level, count, positions.page, positions.object);
  int index = position;
  while (index < count && g_bStop == 0) {
    std::string url = EntryText(window, phase.list, index);
    window.ListSetSelection(IDC_PAGE_LIST, phase.list == IDC_PAGE_LIST ? index : -1);
    window.ListSetSelection(IDC_TOKEN_LIST, phase.list == IDC_TOKEN_LIST ? index : -1);
    observer.EntryTaken(phase.list, index, url);
    const int taken = index++;
    position = index;
    window.SetControlText(phase.label, "Level " + std::to_string(level) + " Processing " +
                                           std::to_string(index) + "/" + std::to_string(count) +
                                           " " + phase.labelTitle);
    if (ahead) ahead->Taken(taken);
    Pause(context.settings().pacing, kEntryPauseMs);
    const bool wanted = !phase.onlyWithImagesKept || window.IsControlTicked(IDC_KEEP_IMAGES);
    if (!ahead) {
      if (wanted) FetchUrl(window, url, level, context, &observer);
    } else if (wanted) {
      std::unique_ptr<HopSource> hops = ahead->HopsFor(taken, url);
      FetchUrl(window, url, level, context, &observer, *hops);
    } else {
      ahead->PassedOver(taken);
    }
  }
  ModeOf(context).PhaseEnded(window, context);
}

// With more than one job: the workers, and the plan of what they fetch, up to eight entries a
// job ahead of the one in its turn.
struct Ahead {
  Ahead(TickRememberingSurface& window, CrawlContext& context, unsigned maximumLevel)
      : prefetcher(context, context.settings().fetch.jobs),
        plan(window, prefetcher, maximumLevel,
             8 * static_cast<std::size_t>(context.settings().fetch.jobs)) {}
  Prefetcher prefetcher;
  FetchAhead plan;
};

// What the last level's pages need is fetched in its object phase, but what that brings may need
// more (a stylesheet's fonts and imports, a frame's images): for a mode that wants them, further
// object phases follow at the last level while the object list holds entries not taken, up to a
// bound.
void RunRequisitePasses(ControlSurface& window, CrawlContext& context, CrawlObserver& observer,
                        FetchAhead* ahead, unsigned level, Positions& positions) {
  for (int pass = 1; pass <= kRequisitePasses && g_bStop == 0; ++pass) {
    const int count = window.ListCount(IDC_TOKEN_LIST);
    if (positions.object >= count) return;
    LogMessage("Page Requisites Pass " + std::to_string(pass) + " of at most " +
                   std::to_string(kRequisitePasses),
               0);
    RunPhase(window, context, observer, ahead, kObjectPhase, level, positions);
  }
  const int left = window.ListCount(IDC_TOKEN_LIST) - positions.object;
  if (g_bStop == 0 && left > 0)
    LogMessage("Page Requisites Not Fetched: " + std::to_string(left), 0);
}

// The run's web archive, when its settings name one: made before the first request, so that a
// run whose archive cannot be written stops before it fetches anything.
std::unique_ptr<WarcArchive> OpenArchive(CrawlContext& context) {
  const ArchiveSettings& settings = context.settings().archive;
  if (settings.warcFile.empty()) return nullptr;
  int error = 0;
  std::unique_ptr<WarcArchive> archive = WarcArchive::Open(settings, error);
  if (!archive) {
    LogMessage("Cannot write the archive " + LogSafeText(settings.warcFile) + ": " +
                   std::generic_category().message(error),
               0);
    context.CannotStore(error);
  }
  return archive;
}

// Writes the index and closes the archive; one that could not be written whole ends the run as
// files that could not be stored do.
void FinishArchive(WarcArchive& archive, const CrawlContext& context) {
  int error = 0;
  if (archive.Finish(error)) return;
  LogMessage("The archive " + LogSafeText(archive.path()) +
                 " is not whole: " + std::generic_category().message(error),
             0);
  context.CannotStore(error);
}

// With "Run Page Scripts" (which stores, so not with --spider) the offline copy's pages are
// rendered as well, by a browser of the run's; null for a run without.
std::unique_ptr<ChromiumRenderer> PageScriptsFor(std::optional<OfflineCopy>& copy,
                                                 CrawlContext& context) {
  const CrawlSettings& settings = context.settings();
  if (!copy || !settings.render.enabled || settings.files.spider) return nullptr;
  std::unique_ptr<ChromiumRenderer> renderer = StartPageScripts(
      context, [&copy](const std::string& origin) { return copy->SettledRobots(origin); },
      settings.scope.robots);
  copy->SetRenderer(renderer.get());
  return renderer;
}

}  // namespace

unsigned CrawlThreadProc(ControlSurface* windowPointer, const CrawlSettings& settings,
                         CrawlObserver* observerPointer) {
  const KeptLogFile keptLog;  // the run's lines go to one descriptor, closed as the run ends
  ControlSurface& shown = *windowPointer;
  CrawlContext context(settings);  // with the run's TLS sessions, resumed per host and port
  CrawlObserver unobserved;
  CrawlObserver& told = observerPointer ? *observerPointer : unobserved;
  // With --spider the observer hears of the broken links as well.
  std::optional<LinkChecker> checker;
  if (LinkReferrers* referrers = context.referrers()) checker.emplace(told, *referrers);
  CrawlObserver& observer = checker ? *checker : told;
  StrayFiles strays;
  context.SetStrays(&strays);
  ControlSurface* surface = &shown;
  std::optional<TickRememberingSurface> remembering;
  if (settings.fetch.jobs > 1) surface = &remembering.emplace(shown);
  ControlSurface& window = *surface;
  window.EnableControl(IDC_START, false);
  window.EnableControl(IDC_ADD_URL, false);
  window.EnableControl(IDC_STOP, true);
  window.SetControlText(IDC_STATUS, "Idle");
  LogMessage("Started Vask Thread", 0);
  // A run directory that cannot be written would have every body fetched for nothing.
  if (::access(".", W_OK) != 0) context.CannotStore(errno);
  const std::unique_ptr<WarcArchive> archive = OpenArchive(context);
  context.SetArchive(archive.get());
  // The run's way of reading pages, chosen once: the offline copy, or the crawl's own.
  std::optional<OfflineCopy> copy;
  if (window.IsControlTicked(IDM_OFFLINE_COPY)) {
    context.SetMode(&copy.emplace(window, settings.scope.robots, settings.files.spider));
    context.KeepConnections();
  }
  std::unique_ptr<ChromiumRenderer> renderer = PageScriptsFor(copy, context);
  RetrievalMode& mode = ModeOf(context);
  StartSession(context, copy.has_value(), StartPagesOf(window, mode));
  // What the run's scope options let it queue and store; without any, nothing asks.
  std::optional<CrawlScope> scope;
  if (settings.scope.Any())
    context.SetScope(&scope.emplace(settings.scope, StartPagesOf(window, mode)));
  Pause(context.settings().pacing, kStartPauseMs);

  Positions positions;
  const unsigned maximumLevel = ReadMaximumLevel(window);
  {
    std::unique_ptr<Ahead> ahead;
    if (remembering) ahead = std::make_unique<Ahead>(*remembering, context, maximumLevel);
    FetchAhead* plan = ahead ? &ahead->plan : nullptr;
    for (unsigned level = 1; level <= maximumLevel; ++level) {
      const std::string levelText = std::to_string(level);
      const std::string maximumText = std::to_string(maximumLevel);
      LogMessage("Recursion Level " + levelText + " of " + maximumText, 0);
      window.SetControlText(IDC_LEVEL, "Level " + levelText + "/" + maximumText);
      observer.LevelBegun(level, maximumLevel);
      RunPhase(window, context, observer, plan, kPagePhase, level, positions);
      RunPhase(window, context, observer, plan, kObjectPhase, level, positions);
    }
    if (mode.FetchesRequisitesAfterLastLevel())
      RunRequisitePasses(window, context, observer, plan, maximumLevel, positions);
  }  // the workers are done, and every job they had with them
  if (renderer) copy->SetRenderer(nullptr);
  renderer.reset();  // what is still rendering is broken off, and the browser closed
  if (ConnectionPool* connections = context.connections()) connections->CloseIdle();

  // A run that stopped itself at its quota has said so already, and nobody pressed STOP.
  if (g_bStop == kStopPressed) LogMessage("User Pressed Stop Button", 0);
  mode.RunEnded(window, context);  // after a stop as well
  EndSession(context);
  if (archive) FinishArchive(*archive, context);
  if (const int error = context.storageFailure()) observer.StorageFailed(error);
  if (const int removed = strays.removed(); removed > 0)
    LogMessage("Removed " + std::to_string(removed) +
                   (removed == 1 ? " unfinished file" : " unfinished files") +
                   " that an earlier run left beside the files stored",
               0);
  LogMessage("Ending Vask Thread", 0);
  // Start comes last: a new run may begin the moment it is enabled, so nothing of this run may
  // follow it, and the flag and STOP are already in their idle state by then.
  window.SetControlText(IDC_STATUS, "Stopped");
  g_bStop = 0;
  window.EnableControl(IDC_STOP, false);
  window.EnableControl(IDC_ADD_URL, true);
  window.EnableControl(IDC_START, true);
  return kCrawlThreadExitCode;
}
