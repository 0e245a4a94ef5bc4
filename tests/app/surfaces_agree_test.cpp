// One crawl run through the in-memory surface and through the main window, which hands its
// crawl thread a GuiThreadSurface: both must end showing the same lists, selections, texts,
// enabled states and ticks, store the same files and write the same qr.log. Each row serves a
// small site on the loopback test server and runs it one retrieval at a time and five at once.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/crawler_dlg.h"
#include "engine/context/crawl_observer.h"
#include "engine/links/tag_analysis.h"
#include "engine/lists/list_files.h"
#include "engine/run/crawl_run.h"
#include "engine/surface/memory_surface.h"
#include "engine/surface/start_up_state.h"
#include "log/activity_log.h"
#include "log/run_lock.h"
#include "tests/app/modal_steps.h"
#include "tests/app/window_run_steps.h"
#include "tests/support/engine_scope.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

constexpr std::time_t kRunStart = 1100000000;

// Where each of the two runs is made: a folder of its own, and of what is process-wide, the
// clock at one second and the counts of src and href attributes, which go on from one run to the
// next, at 0.
class ComparedRunScope {
 public:
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  static ClockFunction Start() {
    g_comparedRunClock = kRunStart;
    g_nHrefCount = 0;
    g_nImgSrcCount = 0;
    return ComparedRunClock;
  }

  ScopedTempDir folder_;
  EngineTestScope engine_{Start()};
};

// A run here takes well under a second; the bound is for a slow sanitizer build.
constexpr int kRunTimeoutMs = 120000;

// What a user does to the window before Start or between two entries of the run: ticks or
// unticks a check box or menu item, or types a number into the depth field.
struct Action {
  ControlId toggled;
  const char* depth;  // the depth field's new text; null to toggle `toggled` instead
};

Action Toggle(ControlId control) { return {control, nullptr}; }
Action Depth(const char* text) { return {IDC_DEPTH, text}; }

// The action is made as the run takes the entry at `index` of `list`.
struct Change {
  ControlId list;
  int index;
  Action action;
};

// The servers a row's site lives on: the test server, and a port that refuses every connection.
struct Site {
  TestHttpServer server;
  RefusingPort refusing;

  std::string RefusedUrl(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(refusing.port()) + path;
  }
};

// Everything that a run leaves to be seen, read once it has ended.
struct Seen {
  std::map<int, std::vector<std::string>> lists;
  std::map<int, int> selections;
  std::map<int, std::string> texts;
  std::map<int, bool> enabled;
  std::map<int, bool> ticks;
  // The observer's calls: levels, entries taken, retrievals begun and ended.
  std::vector<std::string> calls;
  // Every file and directory the run stored, by path relative to its folder.
  std::map<std::string, std::string> files;
  std::string log;
  std::vector<std::string> requests;
};

struct AgreementCase {
  const char* name;
  // Serves the site; returns the start pages, in the page list's order.
  std::vector<std::string> (*serve)(Site&);
  std::vector<Action> beforeStart;
  std::vector<Change> duringRun;
  // What the row is there for, checked on the memory surface's run so that a row that stopped
  // doing it fails rather than agreeing on nothing.
  const char* shows;
  bool (*showsIt)(const Seen&);
};

void PrintTo(const AgreementCase& row, std::ostream* out) { *out << row.name; }

const char* ControlName(int id) {
  static const std::map<int, const char*> names = {
      {IDC_PAGE_LIST, "IDC_PAGE_LIST"},
      {IDC_TOKEN_LIST, "IDC_TOKEN_LIST"},
      {IDC_STATUS, "IDC_STATUS"},
      {IDC_LEVEL, "IDC_LEVEL"},
      {IDC_IMG_COUNT, "IDC_IMG_COUNT"},
      {IDC_HREF_COUNT, "IDC_HREF_COUNT"},
      {IDC_START, "IDC_START"},
      {IDC_TOKEN_LABEL, "IDC_TOKEN_LABEL"},
      {IDC_EXT_LIST, "IDC_EXT_LIST"},
      {IDC_ADD_URL, "IDC_ADD_URL"},
      {IDC_STOP, "IDC_STOP"},
      {IDC_KEEP_SOURCES, "IDC_KEEP_SOURCES"},
      {IDC_HOST, "IDC_HOST"},
      {IDC_OBJECT, "IDC_OBJECT"},
      {IDC_PAGE_LABEL, "IDC_PAGE_LABEL"},
      {IDC_DEPTH, "IDC_DEPTH"},
      {IDC_KEEP_IMAGES, "IDC_KEEP_IMAGES"},
      {IDC_SITE_TREE, "IDC_SITE_TREE"},
      {IDC_ADD_EXT, "IDC_ADD_EXT"},
      {IDC_DEFAULT_EXT, "IDC_DEFAULT_EXT"},
      {IDM_FETCH_HTTPS, "IDM_FETCH_HTTPS"},
      {IDM_OFFLINE_COPY, "IDM_OFFLINE_COPY"},
  };
  const auto name = names.find(id);
  return name == names.end() ? "an unnamed control" : name->second;
}

std::string ListName(ControlId list) {
  return list == IDC_PAGE_LIST ? "page" : list == IDC_TOKEN_LIST ? "object" : "list";
}

// Tells the observer's calls as lines, and makes the row's changes as their entries are taken,
// through `make`.
class RunWatcher : public CrawlObserver {
 public:
  RunWatcher(const std::vector<Change>& changes, std::function<void(const Action&)> make)
      : changes_(changes), make_(std::move(make)) {}

  void LevelBegun(unsigned level, unsigned maximumLevel) override {
    calls.push_back("level " + std::to_string(level) + "/" + std::to_string(maximumLevel));
  }
  void EntryTaken(ControlId list, int index, const std::string& url) override {
    calls.push_back("take " + ListName(list) + " " + std::to_string(index) + " " + url);
    for (const Change& change : changes_)
      if (change.list == list && change.index == index) make_(change.action);
  }
  void RetrievalBegun(const std::string& host, const std::string& path) override {
    calls.push_back("begin " + host + " " + path);
  }
  void RetrievalEnded(RetrievalOutcome outcome) override {
    calls.push_back("end " + std::to_string(static_cast<int>(outcome)));
  }

  std::vector<std::string> calls;

 private:
  const std::vector<Change>& changes_;
  std::function<void(const Action&)> make_;
};

// The lists, selections, texts, enabled states and ticks of every control the engine reaches,
// read through the control surface the run was given (on the GUI thread, for the window).
// Left out, as the window's own: its line of failures beside "STOP !" (no ControlId reaches it),
// the horizontal extent it gives the page list when it opens, and its menu items the engine
// never reads ("Fetch Without Pauses, Five At Once" goes into the run's settings instead).
void ReadControls(ControlSurface& surface, const std::function<std::string(ControlId)>& textOf,
                  Seen& seen) {
  for (const ControlId list : {IDC_PAGE_LIST, IDC_TOKEN_LIST, IDC_EXT_LIST}) {
    std::vector<std::string>& entries = seen.lists[list];
    for (int i = 0; i < surface.ListCount(list); ++i) {
      std::string text;
      surface.ListGetText(list, i, text);
      entries.push_back(text);
    }
    seen.selections[list] = surface.ListGetSelection(list);
  }
  for (const ControlStartUp& control : kControlStartUp) {
    if (control.text || control.id == IDC_DEPTH) seen.texts[control.id] = textOf(control.id);
    seen.enabled[control.id] = surface.IsControlEnabled(control.id);
    seen.ticks[control.id] = surface.IsControlTicked(control.id);
  }
}

// The files of the run's folder but qr.log, read apart, the list files, which only the window
// writes (as it opens, and when the user changes a list), and the lock file, which only the
// window takes.
void ReadFolder(const std::filesystem::path& folder, Seen& seen) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (name == kLogFileName || name == kPageListFile || name == kExtListFile ||
        name == kRunLockFileName)
      continue;
    seen.files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "<directory>";
  }
  seen.log = ReadFileBytes(folder / kLogFileName);
}

void ReadRequests(const TestHttpServer& server, std::size_t before, Seen& seen) {
  const std::vector<std::string> paths = server.RequestPaths();
  seen.requests.assign(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
}

// The run through the in-memory surface, filled as the window fills itself when it opens.
Seen RunOnMemorySurface(const AgreementCase& row, bool fiveAtOnce, Site& site,
                        const std::vector<std::string>& startPages) {
  Seen seen;
  ComparedRunScope run;
  MemorySurface surface;
  for (const std::string& page : startPages) surface.ListAdd(IDC_PAGE_LIST, page);
  RestoreDefaultExtensions(surface, /*saveToFile=*/false);
  const auto make = [&surface](const Action& action) {
    if (action.depth)
      surface.SetControlText(IDC_DEPTH, action.depth);
    else
      surface.SetTicked(action.toggled, !surface.IsControlTicked(action.toggled));
  };
  for (const Action& action : row.beforeStart) make(action);
  RunWatcher watcher(row.duringRun, make);
  const std::size_t requestsBefore = site.server.RequestPaths().size();
  CrawlThreadProc(&surface, SettingsOfStartedRun(TestSettings(), fiveAtOnce), &watcher);
  ReadRequests(site.server, requestsBefore, seen);
  ReadControls(
      surface, [&surface](ControlId id) { return surface.ControlText(id); }, seen);
  seen.calls = watcher.calls;
  ReadFolder(run.folder(), seen);
  return seen;
}

// The run through the main window, started with its Start button: the crawl runs on the
// window's own thread, and the user's changes are made on the GUI thread while it waits.
Seen RunInWindow(const AgreementCase& row, bool fiveAtOnce, Site& site,
                 const std::vector<std::string>& startPages) {
  Seen seen;
  ComparedRunScope run;
  std::string pageList;
  for (const std::string& page : startPages) pageList += page + "\n";
  WriteFileBytes(kPageListFile, pageList);
  CCrawlerDlg window;
  window.SetCrawlSettings(TestSettings());
  if (fiveAtOnce) window.fiveAtOnceItem()->trigger();
  const auto make = [&window](const Action& action) {
    if (action.depth) {
      window.SetControlText(IDC_DEPTH, action.depth);
    } else if (action.toggled == IDM_OFFLINE_COPY) {
      window.offlineCopyItem()->trigger();
    } else if (action.toggled == IDM_FETCH_HTTPS) {
      window.httpsItem()->trigger();
    } else {
      auto* box = qobject_cast<QCheckBox*>(window.Control(action.toggled));
      box->setChecked(!box->isChecked());
    }
  };
  for (const Action& action : row.beforeStart) make(action);
  RunWatcher watcher(row.duringRun, [&window, &make](const Action& action) {
    RunOnGuiThreadAndWait(window, [&] { make(action); });
  });
  window.SetRunObserver(&watcher);
  window.show();
  const std::size_t requestsBefore = site.server.RequestPaths().size();
  QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(IDC_START)), Qt::LeftButton);
  if (!WaitForRunEnd(kRunTimeoutMs)) {
    // The run still holds the watcher and the window: nothing here may go on.
    std::fprintf(stderr, "%s: the window's run did not end within %d ms\n", row.name,
                 kRunTimeoutMs);
    std::abort();
  }
  DeliverPendingEvents();  // what the run's thread posted as it ended
  ReadRequests(site.server, requestsBefore, seen);
  ReadControls(
      window, [&window](ControlId id) { return window.ControlText(id); }, seen);
  seen.calls = watcher.calls;
  ReadFolder(run.folder(), seen);
  return seen;
}

// Where two byte strings part, with a little of each from there.
std::string WhereBytesDiffer(const std::string& memory, const std::string& window) {
  const auto parted = std::mismatch(memory.begin(), memory.end(), window.begin(), window.end());
  const std::size_t at = static_cast<std::size_t>(parted.first - memory.begin());
  std::ostringstream out;
  out << "from byte " << at << " (of " << memory.size() << " and " << window.size()
      << "): memory \"" << memory.substr(at, 60) << "\", window \"" << window.substr(at, 60)
      << "\"";
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();  // told apart by the byte comparison
    lines.push_back(line);
  }
  return lines;
}

// The first line at which two transcripts part; empty when they agree.
std::string FirstDifferentLine(const std::vector<std::string>& memory,
                               const std::vector<std::string>& window) {
  const std::size_t common = std::min(memory.size(), window.size());
  for (std::size_t i = 0; i < common; ++i)
    if (memory[i] != window[i])
      return "line " + std::to_string(i + 1) + ": memory \"" + memory[i] + "\", window \"" +
             window[i] + "\"";
  if (memory.size() == window.size()) return "";
  const bool memoryLonger = memory.size() > window.size();
  return "line " + std::to_string(common + 1) + " is only in the " +
         (memoryLonger ? "memory" : "window") + " run's: \"" +
         (memoryLonger ? memory : window)[common] + "\"";
}

template <typename Value>
std::string Shown(const Value& value) {
  std::ostringstream out;
  if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
    out << value.size() << " entries";
  } else if constexpr (std::is_same_v<Value, std::string>) {
    out << '"' << value << '"';
  } else {
    out << value;
  }
  return out.str();
}

// The first control whose value differs, by name; empty when all agree.
template <typename Value>
std::string FirstDifferentControl(const std::map<int, Value>& memory,
                                  const std::map<int, Value>& window) {
  for (const auto& [id, value] : memory) {
    const Value& other = window.at(id);
    if (value == other) continue;
    std::string told =
        std::string(ControlName(id)) + ": memory " + Shown(value) + ", window " + Shown(other);
    if constexpr (std::is_same_v<Value, std::vector<std::string>>)
      told += "; " + FirstDifferentLine(value, other);
    return told;
  }
  return "";
}

// The first file that is in one folder only or differs; empty when they agree.
std::string FirstDifferentFile(const std::map<std::string, std::string>& memory,
                               const std::map<std::string, std::string>& window) {
  for (const auto& [name, bytes] : memory) {
    const auto other = window.find(name);
    if (other == window.end()) return name + " is stored by the memory run only";
    if (other->second != bytes) return name + " differs " + WhereBytesDiffer(bytes, other->second);
  }
  for (const auto& [name, bytes] : window)
    if (!memory.count(name)) return name + " is stored by the window's run only";
  return "";
}

void ExpectAgreement(const Seen& memory, const Seen& window, bool requestsInOrder) {
  const std::pair<const char*, std::string> differences[] = {
      {"list entries", FirstDifferentControl(memory.lists, window.lists)},
      {"list selections", FirstDifferentControl(memory.selections, window.selections)},
      {"control texts", FirstDifferentControl(memory.texts, window.texts)},
      {"enabled states", FirstDifferentControl(memory.enabled, window.enabled)},
      {"ticks", FirstDifferentControl(memory.ticks, window.ticks)},
      {"observer calls", FirstDifferentLine(memory.calls, window.calls)},
      {"stored files", FirstDifferentFile(memory.files, window.files)},
      {"qr.log", FirstDifferentLine(Lines(memory.log), Lines(window.log))},
      // Five at once, entries are fetched ahead of their turn as the workers get to them, and a
      // change made as an entry is taken may leave one fetched ahead unused: which ones, and the
      // order of all requests, hang on the workers' pace, not on the surface.
      {"requests to the server",
       requestsInOrder ? FirstDifferentLine(memory.requests, window.requests) : ""},
  };
  for (const auto& [what, difference] : differences)
    EXPECT_EQ(difference, "") << what << ": the memory surface's run and the window's differ";
  // Byte for byte, also where the line comparison cannot tell (the line ends).
  EXPECT_EQ(memory.log == window.log, true)
      << "qr.log " << WhereBytesDiffer(memory.log, window.log);
}

// ---- The sites ----

Script Page(const std::string& html) { return Response::Ok("text/html", html); }
Script Image(const std::string& name) { return Response::Ok("image/gif", "GIF89a-" + name); }

// Pages in a folder and below it, images in a folder of their own and repeated across pages, a
// wanted archive, a stylesheet (wanted only by the offline copy), links back up and a chain of
// pages deeper than the default depth.
std::vector<std::string> PagesAndImages(Site& site) {
  TestHttpServer& server = site.server;
  server.Serve("/", Page("<link rel=\"stylesheet\" href=\"style.css\">\n"
                         "<a href=\"p1.html\"><a href=\"p2.html\"><img src=\"o1.gif\">\n"
                         "<img src=\"img/o2.png\"><a href=\"files/doc.zip\">Home\n"));
  server.Serve("/p1.html", Page("<a href=\"sub/p3.html\"><a href=\"p2.html\">\n"
                                "<img src=\"o1.gif\"><img src=\"img/o3.jpg\">One\n"));
  server.Serve("/p2.html",
               Page("<a href=\"/\"><a href=\"sub/p4.html\"><img src=\"img/o2.png\">Two\n"));
  server.Serve("/sub/p3.html", Page("<a href=\"../p1.html\"><a href=\"p5.html\">\n"
                                    "<img src=\"../img/o4.gif\">Three\n"));
  server.Serve("/sub/p4.html", Page("<a href=\"p5.html\"><img src=\"i5.gif\">Four\n"));
  server.Serve("/sub/p5.html", Page("<a href=\"p6.html\"><img src=\"i6.gif\">Five\n"));
  server.Serve("/sub/p6.html", Page("Six\n"));
  server.Serve("/style.css", Response::Ok("text/css", "body { background: url(img/bg.gif) }\n"));
  for (const char* image : {"/o1.gif", "/img/o2.png", "/img/o3.jpg", "/img/o4.gif", "/sub/i5.gif",
                            "/sub/i6.gif", "/img/bg.gif"})
    server.Serve(image, Image(image));
  server.Serve("/files/doc.zip", Response::Ok("application/zip", "PK\x03\x04-a-zip"));
  return {server.Url("/")};
}

// A 404 page and image, a redirect on the site and one to the refusing port, a server error, a
// body cut short of its Content-Length, an http and an https link to the refusing port, and a
// start page there.
std::vector<std::string> Failures(Site& site) {
  TestHttpServer& server = site.server;
  server.Serve("/", Page("<a href=\"missing.html\"><a href=\"moved.html\"><a href=\"away.html\">\n"
                         "<a href=\"error.html\"><a href=\"short.html\">\n"
                         "<a href=\"" +
                         site.RefusedUrl("http", "/refused.html") + "\">\n<a href=\"" +
                         site.RefusedUrl("https", "/secure.html") + "\">\n" +
                         "<img src=\"gone.gif\"><img src=\"o1.gif\">\n"));
  server.Serve("/moved.html", Response::Redirect(server.Url("/p1.html")));
  server.Serve("/away.html", Response::Redirect(site.RefusedUrl("http", "/elsewhere.html")));
  server.Serve("/error.html", Response::Status(500, "Internal Server Error", "", "no\n"));
  server.Serve("/short.html", Script()
                                  .Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                        "Content-Length: 100\r\n\r\n<img src=\"img/o2.png\">")
                                  .Close());
  server.Serve("/p1.html", Page("<a href=\"" + site.RefusedUrl("https", "/later.html") +
                                "\"><img src=\"img/o2.png\"><a href=\"missing.html\">\n"));
  server.Serve("/o1.gif", Image("o1"));
  server.Serve("/img/o2.png", Image("o2"));
  return {site.RefusedUrl("http", "/"), server.Url("/")};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool AnyFileUnder(const Seen& seen, const std::string& folder) {
  return std::any_of(seen.files.begin(), seen.files.end(),
                     [&](const auto& file) { return file.first.starts_with(folder); });
}

bool Lists(const Seen& seen, ControlId list, const std::string& suffix) {
  const std::vector<std::string>& entries = seen.lists.at(list);
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& entry) { return entry.ends_with(suffix); });
}

const AgreementCase kCases[] = {
    {"PagesAndImagesToTheDefaultDepth",
     PagesAndImages,
     {},
     {},
     "three levels, and images stored in the site's tree",
     [](const Seen& seen) {
       return Contains(seen.log, "Recursion Level 3 of 3") &&
              seen.files.count("127.0.0.1/img/o3.jpg") == 1 && !AnyFileUnder(seen, "DOWNLOADS/");
     }},
    {"IntoDownloadsWithPageSourcesKept",
     PagesAndImages,
     {Toggle(IDC_SITE_TREE)},
     {},
     "every file in DOWNLOADS",
     [](const Seen& seen) {
       return AnyFileUnder(seen, "DOWNLOADS/") && !AnyFileUnder(seen, "127.0.0.1");
     }},
    {"FailuresWithHttpsTickedDuringTheRun",
     Failures,
     {},
     {{IDC_PAGE_LIST, 3, Toggle(IDM_FETCH_HTTPS)}},
     "the missing and refused retrievals logged, the redirect followed, and an https link "
     "tried once https was ticked",
     [](const Seen& seen) {
       return Contains(seen.log, "404 Not Found") &&
              Contains(seen.log, "Connection to 127.0.0.1 failed") &&
              Contains(seen.log, "**Discarding https://") &&
              Contains(seen.log, "Processing https://") &&
              seen.files.count("127.0.0.1/img/o2.png") == 1;
     }},
    {"OfflineCopy",
     PagesAndImages,
     {Toggle(IDM_OFFLINE_COPY)},
     {},
     "the offline copy's own tree, with the stylesheet's image",
     [](const Seen& seen) {
       return AnyFileUnder(seen, "127.0.0.1+http+") && !AnyFileUnder(seen, "127.0.0.1/") &&
              std::any_of(seen.files.begin(), seen.files.end(),
                          [](const auto& file) { return file.first.ends_with("img/bg.gif"); });
     }},
    {"BoxesChangedAsEntriesAreTaken",
     PagesAndImages,
     {},
     {{IDC_PAGE_LIST, 1, Toggle(IDC_KEEP_SOURCES)},
      {IDC_PAGE_LIST, 2, Toggle(IDC_SITE_TREE)},
      {IDC_TOKEN_LIST, 1, Toggle(IDC_KEEP_IMAGES)},
      {IDC_TOKEN_LIST, 3, Toggle(IDC_KEEP_IMAGES)},
      {IDC_PAGE_LIST, 6, Toggle(IDC_SITE_TREE)},
      {IDC_PAGE_LIST, 7, Toggle(IDC_KEEP_IMAGES)}},
     "files in the site's tree and in DOWNLOADS, and objects passed over",
     [](const Seen& seen) {
       return seen.files.count("DOWNLOADS/p1.html") == 1 &&
              seen.files.count("127.0.0.1/sub/p3.html") == 1 &&
              seen.files.count("127.0.0.1/img/o2.png") == 0 &&
              seen.files.count("127.0.0.1/sub/i5.gif") == 0 && !seen.ticks.at(IDC_KEEP_SOURCES);
     }},
    {"DepthChangedDuringTheRun",
     PagesAndImages,
     {},
     {{IDC_PAGE_LIST, 2, Depth("2")}, {IDC_PAGE_LIST, 3, Depth("9")}},
     "a page's links at level 2 left out while the depth was 2, and links at level 3 queued "
     "once it was 9",
     [](const Seen& seen) {
       return !Lists(seen, IDC_PAGE_LIST, "/sub/p3.html") &&
              Lists(seen, IDC_PAGE_LIST, "/sub/p4.html") &&
              Lists(seen, IDC_PAGE_LIST, "/sub/p5.html") && seen.texts.at(IDC_DEPTH) == "9";
     }},
    {"DepthOutOfRangeFallsBackToOne",
     PagesAndImages,
     {Depth("26")},
     {},
     "one level, and the depth field set to 1",
     [](const Seen& seen) {
       return Contains(seen.log, "defaulting to 1") && seen.texts.at(IDC_DEPTH) == "1";
     }},
};

// The run's lists, files and log, for a row that does not show what it is there for.
std::string Told(const Seen& seen) {
  std::string told;
  for (const auto& [list, entries] : seen.lists) {
    told += std::string(ControlName(list)) + ":\n";
    for (const std::string& entry : entries) told += "  " + entry + "\n";
  }
  told += "files:\n";
  for (const auto& [name, bytes] : seen.files) told += "  " + name + "\n";
  return told + "qr.log:\n" + seen.log;
}

class SurfacesAgree : public ::testing::TestWithParam<std::tuple<AgreementCase, bool>> {};

TEST_P(SurfacesAgree, OnWhatTheRunLeftToBeSeen) {
  const auto& [row, fiveAtOnce] = GetParam();
  Site site;
  const std::vector<std::string> startPages = row.serve(site);
  const Seen memory = RunOnMemorySurface(row, fiveAtOnce, site, startPages);
  EXPECT_TRUE(row.showsIt(memory)) << "the memory surface's run does not show " << row.shows << "\n"
                                   << Told(memory);
  EXPECT_TRUE(Contains(memory.log, "Ending Vask Thread")) << memory.log;
  const Seen window = RunInWindow(row, fiveAtOnce, site, startPages);
  ExpectAgreement(memory, window, /*requestsInOrder=*/!fiveAtOnce);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<AgreementCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) ? "_FiveAtOnce" : "_OneAtATime");
}

INSTANTIATE_TEST_SUITE_P(Runs, SurfacesAgree,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         CaseName);

}  // namespace
