#include "engine/crawl_run.h"

#include <string>

#include "engine/crawl_context.h"
#include "engine/offline_copy.h"
#include "engine/pacing.h"
#include "engine/page_retrieval.h"
#include "engine/stop_flag.h"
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

// Takes every entry of the phase's list from `position` to the count read now; returns the
// position of the first entry not taken. The entry taken is the one selection of both lists.
int RunPhase(ControlSurface& window, CrawlContext& context, CrawlObserver& observer,
             const Phase& phase, unsigned level, int position) {
  const int count = window.ListCount(phase.list);
  LogMessage(std::string("Retrieving ") + phase.logTitle + " " + std::to_string(position) + " to " +
                 std::to_string(count),
             0);
  int index = position;
  while (index < count && g_bStop == 0) {
    std::string url = EntryText(window, phase.list, index);
    window.ListSetSelection(IDC_PAGE_LIST, phase.list == IDC_PAGE_LIST ? index : -1);
    window.ListSetSelection(IDC_TOKEN_LIST, phase.list == IDC_TOKEN_LIST ? index : -1);
    observer.EntryTaken(phase.list, index, url);
    ++index;
    window.SetControlText(phase.label, "Level " + std::to_string(level) + " Processing " +
                                           std::to_string(index) + "/" + std::to_string(count) +
                                           " " + phase.labelTitle);
    Pause(context.settings().pacing, kEntryPauseMs);
    if (!phase.onlyWithImagesKept || window.IsControlTicked(IDC_KEEP_IMAGES))
      FetchUrl(window, url, level, context, &observer);
  }
  return index;
}

// Offline copy: what the last level's pages need is fetched in its object phase, but what that
// brings needs more (a stylesheet's fonts and imports, a frame's images), so further object
// phases follow at the last level while the object list holds entries not taken, up to a bound.
int RunRequisitePasses(ControlSurface& window, CrawlContext& context, CrawlObserver& observer,
                       unsigned level, int position) {
  for (int pass = 1; pass <= kRequisitePasses && g_bStop == 0; ++pass) {
    const int count = window.ListCount(IDC_TOKEN_LIST);
    if (position >= count) return position;
    LogMessage("Page Requisites Pass " + std::to_string(pass) + " of at most " +
                   std::to_string(kRequisitePasses),
               0);
    position = RunPhase(window, context, observer, kObjectPhase, level, position);
  }
  const int left = window.ListCount(IDC_TOKEN_LIST) - position;
  if (g_bStop == 0 && left > 0)
    LogMessage("Page Requisites Not Fetched: " + std::to_string(left), 0);
  return position;
}

}  // namespace

unsigned CrawlThreadProc(ControlSurface* windowPointer, const CrawlSettings& settings,
                         CrawlObserver* observerPointer) {
  ControlSurface& window = *windowPointer;
  CrawlObserver unobserved;
  CrawlObserver& observer = observerPointer ? *observerPointer : unobserved;
  CrawlContext context(settings);  // with the run's TLS sessions, resumed per host and port
  window.EnableControl(IDC_START, false);
  window.EnableControl(IDC_ADD_URL, false);
  window.EnableControl(IDC_STOP, true);
  window.SetControlText(IDC_STATUS, "Idle");
  LogMessage("Started Vask Thread", 0);
  // Offline copy: switched on or off for the whole run, here.
  if (window.IsControlTicked(IDM_OFFLINE_COPY)) context.BeginOfflineCopy(window);
  Pause(context.settings().pacing, kStartPauseMs);

  int pagePosition = 0;
  int objectPosition = 0;
  const unsigned maximumLevel = ReadMaximumLevel(window);
  for (unsigned level = 1; level <= maximumLevel; ++level) {
    const std::string levelText = std::to_string(level);
    const std::string maximumText = std::to_string(maximumLevel);
    LogMessage("Recursion Level " + levelText + " of " + maximumText, 0);
    window.SetControlText(IDC_LEVEL, "Level " + levelText + "/" + maximumText);
    observer.LevelBegun(level, maximumLevel);
    pagePosition = RunPhase(window, context, observer, kPagePhase, level, pagePosition);
    objectPosition = RunPhase(window, context, observer, kObjectPhase, level, objectPosition);
  }
  OfflineCopy* const copy = context.offlineCopy();
  if (copy)  // offline copy: the requisites of the last level's requisites
    RunRequisitePasses(window, context, observer, maximumLevel, objectPosition);

  // A run that stopped itself at its quota has said so already, and nobody pressed STOP.
  if (g_bStop == kStopPressed) LogMessage("User Pressed Stop Button", 0);
  if (copy) copy->ConvertStoredFiles(window);  // offline copy: after a stop as well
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
