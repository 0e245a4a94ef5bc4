#include "engine/crawl_run.h"

#include <string>

#include "engine/pacing.h"
#include "engine/page_retrieval.h"
#include "engine/stop_flag.h"
#include "log/activity_log.h"

namespace {

constexpr int kStartPauseMs = 1000;
constexpr int kEntryPauseMs = 100;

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

// Takes every entry of the page list from `position` to the count read now; returns the
// position of the first entry not taken.
int RunPagePhase(ControlSurface& window, CrawlObserver& observer, unsigned level, int position) {
  const int count = window.ListCount(IDC_PAGE_LIST);
  LogMessage("Retrieving Web Pages " + std::to_string(position) + " to " + std::to_string(count),
             0);
  int index = position;
  while (index < count && g_bStop == 0) {
    std::string url = EntryText(window, IDC_PAGE_LIST, index);
    window.ListSetSelection(IDC_PAGE_LIST, index);
    window.ListSetSelection(IDC_TOKEN_LIST, -1);
    observer.EntryTaken(IDC_PAGE_LIST, index, url);
    ++index;
    window.SetControlText(IDC_PAGE_LABEL, "Level " + std::to_string(level) + " Processing " +
                                              std::to_string(index) + "/" +
                                              std::to_string(count) +
                                              " Web Page (HTML) Documents");
    Pause(kEntryPauseMs);
    FetchUrl(window, url, level, &observer);
  }
  return index;
}

// The same for the object list; an object is fetched only while "Keep Images" is ticked.
int RunObjectPhase(ControlSurface& window, CrawlObserver& observer, unsigned level,
                   int position) {
  const int count = window.ListCount(IDC_TOKEN_LIST);
  LogMessage("Retrieving Img Tags " + std::to_string(position) + " to " + std::to_string(count), 0);
  int index = position;
  while (index < count && g_bStop == 0) {
    std::string url = EntryText(window, IDC_TOKEN_LIST, index);
    window.ListSetSelection(IDC_PAGE_LIST, -1);
    window.ListSetSelection(IDC_TOKEN_LIST, index);
    observer.EntryTaken(IDC_TOKEN_LIST, index, url);
    ++index;
    window.SetControlText(IDC_TOKEN_LABEL, "Level " + std::to_string(level) + " Processing " +
                                               std::to_string(index) + "/" +
                                               std::to_string(count) + " IMG SRC Tags");
    Pause(kEntryPauseMs);
    if (window.IsControlTicked(IDC_KEEP_IMAGES)) FetchUrl(window, url, level, &observer);
  }
  return index;
}

}  // namespace

unsigned CrawlThreadProc(ControlSurface* windowPointer, CrawlObserver* observerPointer) {
  ControlSurface& window = *windowPointer;
  CrawlObserver unobserved;
  CrawlObserver& observer = observerPointer ? *observerPointer : unobserved;
  window.EnableControl(IDC_START, false);
  window.EnableControl(IDC_ADD_URL, false);
  window.EnableControl(IDC_STOP, true);
  window.SetControlText(IDC_STATUS, "Idle");
  LogMessage("Started Vask Thread", 0);
  Pause(kStartPauseMs);

  int pagePosition = 0;
  int objectPosition = 0;
  const unsigned maximumLevel = ReadMaximumLevel(window);
  for (unsigned level = 1; level <= maximumLevel; ++level) {
    const std::string levelText = std::to_string(level);
    const std::string maximumText = std::to_string(maximumLevel);
    LogMessage("Recursion Level " + levelText + " of " + maximumText, 0);
    window.SetControlText(IDC_LEVEL, "Level " + levelText + "/" + maximumText);
    observer.LevelBegun(level, maximumLevel);
    pagePosition = RunPagePhase(window, observer, level, pagePosition);
    objectPosition = RunObjectPhase(window, observer, level, objectPosition);
  }

  if (g_bStop == 1) LogMessage("User Pressed Stop Button", 0);
  LogMessage("Ending Vask Thread", 0);
  window.EnableControl(IDC_ADD_URL, true);
  window.EnableControl(IDC_START, true);
  g_bStop = 0;
  window.EnableControl(IDC_STOP, false);
  window.SetControlText(IDC_STATUS, "Stopped");
  return kCrawlThreadExitCode;
}
