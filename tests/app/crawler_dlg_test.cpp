// The main window: its start-up state and layout, the page and extension list handlers with the
// files they write, the OK and Cancel commands, its own menu and its commands, and whole crawl
// runs against the loopback test server with the note of their failures.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/about_dlg.h"
#include "app/add_ext_dlg.h"
#include "app/add_url_dlg.h"
#include "app/crawler_dlg.h"
#include "app/entry_list_view.h"
#include "app/failure_note.h"
#include "app/gui_thread_surface.h"
#include "engine/context/crawl_observer.h"
#include "engine/context/stop_flag.h"
#include "engine/lists/list_files.h"
#include "engine/run/crawl_run.h"
#include "log/activity_log.h"
#include "log/run_lock.h"
#include "serve/copy_server.h"
#include "tests/app/focus_walk.h"
#include "tests/app/modal_steps.h"
#include "tests/app/window_run_steps.h"
#include "tests/app/window_test_scope.h"
#include "tests/support/engine_scope.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls_server.h"

// Drives the main window as a user would and checks what it shows, what it writes to its directory
// and what the test servers were asked for. A case writes its list files before it builds the
// window, because the constructor loads them; run settings, observers and hooks are set before
// Start is clicked. The crawl runs on a thread of its own and calls back into this one, so waiting
// has to serve events. Dialogs block the call that opens them, so their answers are queued in a
// ModalSteps beforehand. Cases share the current directory, the log in it and g_bStop, which the
// test scope brackets.
extern char** environ;

namespace {

using Entries = std::vector<std::string>;

// The order matters as much as the contents, since tests compare whole lists. A prefix sorts
// before the longer name, so ".htm" stands before ".html" and ".z" before ".zip".
const Entries kSortedDefaults = {".arc", ".au",  ".avi", ".gif", ".htm", ".html", ".jpeg", ".jpg",
                                 ".mid", ".mov", ".png", ".wav", ".xbm", ".z",    ".zip"};

// Builds the bytes a saved list file should hold: each entry followed by a bare "\n", the last one
// too. No entries give an empty string, so {".au", ".pdf"} becomes ".au\n.pdf\n".
std::string Lines(const Entries& entries) {
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

// Takes dialog units, as the window's template does, and converts them with the dialog font. A
// point given this way hits the same spot whatever pixel size the font has; callers that need just
// a point pass a size of 1 by 1 and take the top left corner.
QRect Place(int x, int y, int width, int height) {
  return DialogUnits(DialogFont()).ToPixels(x, y, width, height);
}

// The cast gives nullptr for a control of another kind, and the callers use the result unchecked,
// so pass only the ids of the page, token and extension lists.
EntryListView* View(CCrawlerDlg& window, int id) {
  return qobject_cast<EntryListView*>(window.Control(id));
}

// Reads the entries behind the view, not its rows. Rows reach the view in batches, so this is
// right straight after a change, when the view may still lag behind.
Entries EntriesOf(CCrawlerDlg& window, int id) { return View(window, id)->entries().Entries(); }

QPushButton* Button(CCrawlerDlg& window, int id) {
  return qobject_cast<QPushButton*>(window.Control(id));
}

// Double-clicks through the viewport, where the view receives its mouse input. It first serves
// events until the view has as many rows as there are entries; before that a new row has no
// rectangle to click on.
void DoubleClickEntry(CCrawlerDlg& window, int id, int row) {
  EntryListView* view = View(window, id);
  // Rows appended a moment ago reach the view in the next batch.
  ServeEventsUntil([view] { return view->model()->rowCount() == view->entries().Count(); });
  const QModelIndex index = view->entries().index(row);
  // visualRect is relative to the visible part, so a row scrolled out of sight would give a centre
  // outside the viewport and the clicks would miss it.
  view->scrollTo(index);
  // The first click of a double-click, then the second one.
  const QPoint center = view->visualRect(index).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, center);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, center);
}

// Ends the run and delivers what its thread posted to the window as it ended.
bool WaitForRunEndAndItsNote() {
  const bool ended = WaitForRunEnd();
  // The failure note arrives as an event posted to the window, so the end of the run alone does
  // not mean that the label is up to date. Checks of the note need this call and not the plain
  // WaitForRunEnd.
  DeliverPendingEvents();
  return ended;
}

// What a user does while bodies come in: act(path, bytes) runs on the GUI thread for each chunk
// stored, before the run goes on with the next, with the path of the retrieval it belongs to.
class ChunkWatch : public CrawlObserver {
 public:
  // The object passed as gui decides the thread that act runs on, so act may touch widgets
  // directly. In the tests it is the window itself, which has to outlive the run.
  ChunkWatch(QObject& gui, std::function<void(const std::string&, std::size_t)> act)
      : gui_(gui), act_(std::move(act)) {}

  // Only remembers the path. BodyReceived is given no path of its own, so a chunk is credited to
  // the retrieval begun last, which holds as long as retrievals do not overlap.
  void RetrievalBegun(const std::string&, const std::string& path) override { path_ = path; }
  void BodyReceived(std::size_t bytes) override {
    // The crawl thread stands still until act returns. That makes the capture by reference and the
    // unlocked use of path_ sound, and it means that a box changed in act is changed before the
    // next chunk is handled.
    RunOnGuiThreadAndWait(gui_, [&] { act_(path_, bytes); });
  }

 private:
  QObject& gui_;
  std::function<void(const std::string&, std::size_t)> act_;
  std::string path_;
};

// Calls see(event) for every event sent to the watched object, before it gets it.
class EventWatch : public QObject {
 public:
  // Qt drops an event filter when the filter object is destroyed, so a watch needs no explicit
  // removal at the end of its scope.
  EventWatch(QObject* watched, std::function<void(QEvent*)> see) : see_(std::move(see)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    see_(event);
    // False lets the event go on to the watched object; returning true would swallow it and the
    // button under test would never change.
    return false;
  }

 private:
  std::function<void(QEvent*)> see_;
};

QLabel* FailureNoteLabel(CCrawlerDlg& window) {
  return qobject_cast<QLabel*>(window.Control(IDC_FAILURE_NOTE));
}

// The menu item of that name, whatever its access key.
QAction* MenuItem(CCrawlerDlg& window, const char* text) {
  // Drops the "&" marks from the item's text before comparing, so "Open &Download Folder" is found
  // as "Open Download Folder". A change of access key therefore does not disturb the callers,
  // while a change of wording does.
  for (QAction* action : window.systemMenu()->actions())
    if (QString(action->text()).remove('&') == QString::fromUtf8(text)) return action;
  // The callers trigger the result at once without a check, so the name they pass has to be one
  // that the menu holds.
  return nullptr;
}

// The desktop as the window's hooks see it: the file the user would pick and whether a file
// manager would open a folder, with what the window asked for.
struct FakeDesktop {
  QString chosenFile;  // empty: the user cancels
  bool opens = true;
  int choices = 0;
  std::vector<QUrl> opened;

  // Both hooks hold a pointer to this object and read its fields when they are called. A test can
  // thus change chosenFile or opens after the hooks were set, but the object must stay where it is
  // for as long as the window may call them.
  DesktopHooks Hooks() {
    return {[this](QWidget*) {
              ++choices;
              return chosenFile;
            },
            [this](const QUrl& url) {
              opened.push_back(url);
              return opens;
            }};
  }
};

// The body of a GET on a connection of its own to 127.0.0.1:port.
std::string HttpGetBody(std::uint16_t port, const std::string& target) {
  // Blocks the calling thread and serves no Qt events, so it can get an answer only from a server
  // that does not depend on this thread's event loop. Close-on-exec keeps the socket out of any
  // process spawned meanwhile.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  const std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
  // The request counts as sent only if it went out whole. A failed connection or a short send
  // leaves the answer empty, and the function then returns an empty string. MSG_NOSIGNAL turns a
  // closed peer into an error where SIGPIPE would end the test program.
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    // Reads until recv gives 0 or an error. The request is HTTP/1.0 without keep-alive, so the
    // server's close marks the end of the body and no Content-Length has to be read.
    char block[4096];
    for (ssize_t got; (got = ::recv(socket, block, sizeof block, 0)) > 0;)
      answer.append(block, static_cast<std::size_t>(got));
  }
  ::close(socket);
  // The body starts after the first blank line, four bytes past the position found. The status
  // line is not looked at, so an error page's body would come back like any other; callers compare
  // the text.
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// A page served after a pause, so that a run over many of them stays busy for a while.
Script SlowPage(int pauseMs) {
  // The answer carries no Content-Length, so its body ends where the connection does. The pause
  // comes before the first byte, which keeps the run waiting for the whole of it.
  return Script().Pause(pauseMs).Send(
      "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>a page</p>");
}

// "/" links to `count` slow pages p0.html, p1.html, ...
void ServeSlowSite(TestHttpServer& server, int count, int pauseMs) {
  // The links are relative, so name.substr(1) turns "/p0.html" into "p0.html" for the index while
  // the server is given the full path. A count of 40 makes 41 requests for a run that reaches its
  // end, the index included.
  std::string index;
  for (int i = 0; i < count; ++i) {
    const std::string name = "/p" + std::to_string(i) + ".html";
    index += "<a href=\"" + name.substr(1) + "\">";
    server.Serve(name, SlowPage(pauseMs));
  }
  server.Serve("/", Response::Ok("text/html", index));
}

// The window's own menu, read while it is open and then closed.
struct SeenMenu {
  QStringList items;
  bool opened = false;
};

// Has to be called before the menu is opened, because the click that opens it returns only once
// the menu has closed. The timer looks every 5 ms for an open popup, notes its items and closes
// it. seen must live until that has happened.
void CloseMenuWhenOpen(SeenMenu* seen) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, seen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    seen->opened = true;
    // A separator has no text worth comparing, so it is noted as "-"; the expected list writes it
    // the same way.
    for (QAction* action : menu->actions())
      seen->items << (action->isSeparator() ? QString("-") : action->text());
    menu->close();
    // The timer is still inside its own timeout signal here, so it is left to the event loop to
    // delete.
    timer->deleteLater();
  });
  timer->start();
}

// How quorrel-vask, run in the current directory, ended: its exit status (-1 when it did not
// exit by itself in time) and its stderr.
struct RunnerEnd {
  // Stays -1 when the pipe or the spawn failed, when the process was killed after the wait, or
  // when a signal ended it.
  int status = -1;
  std::string err;
};

// The child inherits the current directory, and that is what puts the runner in the window's
// directory. The call blocks this thread until the child has gone, so no events of an open window
// are served meanwhile.
RunnerEnd RunRunnerHere(const std::vector<std::string>& arguments) {
  RunnerEnd end;
  int errPipe[2];
  // Both ends are close-on-exec, so the child keeps only the copy that dup2 makes as its stderr. A
  // second write end left open in the child could hold back the end of file that the loop below
  // waits for.
  if (pipe2(errPipe, O_CLOEXEC) != 0) return end;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<std::string> all = {QUORREL_VASK_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // posix_spawn wants a null-terminated array of char pointers. These point into the strings of
  // `all`, which must therefore not be changed or resized between here and the spawn.
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, QUORREL_VASK_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write end has to go before reading starts, or read would never report the end
  // of file even after the child has exited.
  close(errPipe[1]);
  // posix_spawn returns the error number itself and does not set errno. There is no child to wait
  // for in this case, so only the read end is left to close.
  if (spawned != 0) {
    close(errPipe[0]);
    return end;
  }
  // Read to the end of stderr, which comes as the process ends; the bound only ends a test
  // that has gone wrong.
  pollfd polled = {errPipe[0], POLLIN, 0};
  char buffer[4096];
  bool ended = false;
  // The 60 seconds count anew for each wait, so a child that keeps writing is not cut off. A poll
  // that times out or fails leaves ended false, which leads to the kill below. An interrupted read
  // is tried again; any other read error ends the loop like an end of file.
  while (!ended && poll(&polled, 1, 60000) == 1) {
    const ssize_t got = read(errPipe[0], buffer, sizeof buffer);
    if (got > 0)
      end.err.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
      ended = true;
  }
  close(errPipe[0]);
  // Without the kill, waitpid would go on waiting for a child that hangs. The wait itself is
  // needed in both cases, to collect the status and leave no zombie behind.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a process that closed its stderr by itself and then exited normally reports its status.
  if (ended && WIFEXITED(status)) end.status = WEXITSTATUS(status);
  return end;
}

// The refusal of a directory that this process holds, as the runner and the window word it.
std::string InUseByThisProcess() {
  // Kept without a capital and without a full stop, because the two users frame it differently:
  // the runner puts "quorrel-vask: " before it, the window begins it with a capital and ends it
  // with a full stop. The process number is this test's own, since the lock is held here.
  return "the directory " + std::filesystem::current_path().string() +
         " is in use by another run (process " + std::to_string(getpid()) + ")";
}

// What the user does that saves a list.
enum class ListChange { AddUrl, RemoveUrl, AddExt, RemoveExt, DefaultExt, StartUp };

}  // namespace

// The private slots are the test cases: QTest calls each one, takes its rows from the slot of the
// same name ending in _data, and calls init and cleanup around each row. So rows do not see one
// another's files.
class CrawlerDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { scope_.Begin(); }
  void cleanup() { scope_.End(); }

  void withoutListFilesTheWindowOpensWithAnEmptyLogAndTheDefaultExtensions() {
    // Written before the window is built, to show that opening a window removes the log of earlier
    // runs. The same goes for the stop flag set next: left at 1, it would stand for a stop that
    // nobody asked of this window.
    WriteFileBytes("qr.log", "an old log\r\n");
    g_bStop = 1;
    CCrawlerDlg window;
    QCOMPARE(g_bStop.load(), 0);
    QVERIFY(!std::filesystem::exists(kLogFileName));

    // The controls' texts, ticks and enabled states are the surface cases'
    // (window_surface_test).
    for (ControlId id : {IDC_START, IDC_ADD_URL, IDC_STOP, IDC_ADD_EXT, IDC_DEFAULT_EXT})
      QVERIFY(!Button(window, id)->isDefault());

    QCOMPARE(window.ListCount(IDC_PAGE_LIST), 0);
    QCOMPARE(window.ListCount(IDC_TOKEN_LIST), 0);
    // With no extension file the window restores the defaults and saves them at once. A missing
    // page list is treated otherwise: the list stays empty and no file appears.
    QCOMPARE(EntriesOf(window, IDC_EXT_LIST), kSortedDefaults);
    QCOMPARE(ReadFileBytes(kExtListFile), Lines(kSortedDefaults));
    QVERIFY(!std::filesystem::exists(kPageListFile));
    QCOMPARE(View(window, IDC_PAGE_LIST)->HorizontalExtent(), 512);
    QCOMPARE(View(window, IDC_TOKEN_LIST)->HorizontalExtent(), 0);
    // Before the window is first painted its caption is the short name; the banner checked further
    // down replaces it.
    QCOMPARE(window.windowTitle(), QString("Quorrel"));

    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The token list has the focus at the start, so Enter pressed in a fresh window is the OK
    // command and presses no button.
    QCOMPARE(QApplication::focusWidget(), window.Control(IDC_TOKEN_LIST));
    for (ControlId id : {IDC_START, IDC_ADD_URL, IDC_STOP, IDC_ADD_EXT, IDC_DEFAULT_EXT})
      QVERIFY(!Button(window, id)->isDefault());
    // From the first paint on the caption is the banner.
    QTRY_COMPARE(window.windowTitle(), QString(kBannerCaption));
    QVERIFY(window.windowTitle().startsWith("Quorrel Beta Version 1.0"));
  }

  void listsComeBackFromTheirFiles() {
    // Mixes the line ends on purpose: "\r\n" loses its "\r", the empty line stays an entry of its
    // own, and the last line counts without a line end. That makes three entries, the middle one
    // empty.
    WriteFileBytes(kPageListFile, "http://b.example/\r\n\nhttp://a.example/x.html");
    WriteFileBytes(kExtListFile, ".zip\n.PDF\n.au\n");
    CCrawlerDlg window;
    QCOMPARE(EntriesOf(window, IDC_PAGE_LIST),
             (Entries{"http://b.example/", "", "http://a.example/x.html"}));
    // Pages keep the order of their file while extensions are sorted on loading, without regard to
    // case: in byte order ".PDF" would come before ".au".
    QCOMPARE(EntriesOf(window, IDC_EXT_LIST), (Entries{".au", ".PDF", ".zip"}));
    // Loading writes nothing back.
    QCOMPARE(ReadFileBytes(kExtListFile), std::string(".zip\n.PDF\n.au\n"));
    QCOMPARE(ReadFileBytes(kPageListFile),
             std::string("http://b.example/\r\n\nhttp://a.example/x.html"));
  }

  void theWindowCannotBeResizedOrMaximizedAndOpensAtTheScreensCorner() {
    CCrawlerDlg window;
    // Equal minimum and maximum sizes are what stops a resize; the missing maximize button alone
    // would not.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
  }

  // The window's layout and Tab order are its template's (dialogs_test). The page list is no
  // tab stop but takes the focus when clicked.
  void thePageListTakesTheFocusOnlyByAClick() {
    CCrawlerDlg window;
    QCOMPARE(window.Control(IDC_PAGE_LIST)->focusPolicy(), Qt::ClickFocus);
  }

  void theWindowMenuEndsWithAbout() {
    CCrawlerDlg window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The order is part of the check, and other cases rely on it: Close is taken as the item at
    // index 1 and About as the last one. A new item belongs between those two.
    const QStringList expected{"Mi&nimize",
                               "&Close",
                               "Fetch &https:// Pages",
                               "Fetch Without Pauses, &Five At Once",
                               "Make An &Offline Copy",
                               "&Run Page Scripts",
                               "&Update An Earlier Copy",
                               "Download O&ptions...",
                               "Open &Download Folder",
                               "&Browse The Offline Copy",
                               "Show &Log",
                               "&Trust Certificates From File...",
                               "-",
                               "&About Quorrel..."};
    for (QAction* action : window.systemMenu()->actions()) QVERIFY(action->isEnabled());
    QVERIFY(window.trustItem()->isCheckable());
    QVERIFY(!window.trustItem()->isChecked());

    SeenMenu byRightClick;
    CloseMenuWhenOpen(&byRightClick);
    // The point has to lie on bare window background, outside any control. If the layout changes
    // so that something covers it, pick another one.
    const QPoint background = Place(265, 240, 1, 1).topLeft();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, background,
                                 window.mapToGlobal(background));
    // Hands the event straight to the window, so only its own handler is tested here; the path
    // through the window system has a case of its own. The call returns once the menu has closed,
    // so the notes can be checked on the next line.
    QApplication::sendEvent(&window, &rightClick);
    QVERIFY(byRightClick.opened);
    QCOMPARE(byRightClick.items, expected);

    SeenMenu byIcon;
    CloseMenuWhenOpen(&byIcon);
    QLabel* icon = nullptr;
    // The icon has no name to look for, so it is recognised as the label that carries a pixmap.
    for (QLabel* label : window.findChildren<QLabel*>())
      if (!label->pixmap().isNull()) icon = label;
    QTest::mouseClick(icon, Qt::LeftButton);
    QVERIFY(byIcon.opened);
    QCOMPARE(byIcon.items, expected);

    // About shows the About box; the window stays open.
    ModalSteps steps;
    // A step is offered the dialogs as they open and answers false for one that is not its own,
    // which keeps it waiting. It is queued before the trigger, because the trigger does not return
    // while the About box is up.
    steps.Then([](QWidget* widget) {
      if (!qobject_cast<CAboutDlg*>(widget)) return false;
      QTest::keyClick(widget, Qt::Key_Return);
      return true;
    });
    window.systemMenu()->actions().last()->trigger();
    QVERIFY(steps.WaitDone());
    QVERIFY(window.isVisible());
  }

  // Clicks through the window system, which turns a right-button press into a context-menu
  // event as well: each click on the icon, and a right-click inside a group box, opens the menu
  // once.
  void eachClickOpensTheMenuOnce() {
    CCrawlerDlg window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel* icon = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
      if (!label->pixmap().isNull()) icon = label;
    int opened = 0;
    QTimer closer;
    // Stays active for the whole case and closes any menu it finds, counting them. Unlike
    // CloseMenuWhenOpen it does not stop at the first, so a second menu would raise the count to
    // 2.
    connect(&closer, &QTimer::timeout, [&opened] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        ++opened;
        menu->close();
      }
    });
    closer.start(5);
    const QPoint inGroupBox = Place(400, 95, 1, 1).topLeft();
    // The points are in the window's coordinates, since the clicks go to the native window and not
    // to a widget.
    const std::pair<Qt::MouseButton, QPoint> clicks[] = {
        {Qt::LeftButton, icon->geometry().center()},
        {Qt::RightButton, icon->geometry().center()},
        {Qt::RightButton, inGroupBox}};
    for (const auto& [button, at] : clicks) {
      opened = 0;
      // The overload for a QWindow sends the click in at the window-system level, where a right
      // press also yields a context-menu event. A click sent to a widget would not show a menu
      // opening twice.
      QTest::mouseClick(window.windowHandle(), button, {}, at);
      DeliverPendingEvents();  // a second menu would open here
      QCOMPARE(opened, 1);
    }
  }

  void theHttpsItemIsUntickedAtEveryStartAndReadLikeACheckBox() {
    std::string files;
    for (int start = 0; start < 2; ++start) {
      CCrawlerDlg window;
      // Listed after the window is built, because building it writes the default extensions. What
      // differs at the end could then come only from ticking the item or closing the window.
      files = ListTree(scope_.dir());
      QAction* item = window.httpsItem();
      QVERIFY(item->isCheckable());
      QVERIFY(!item->isChecked());
      QVERIFY(!window.IsControlTicked(IDM_FETCH_HTTPS));
      // The first pass leaves the item ticked as its window closes, so the second pass shows that
      // a new window does not take the tick over.
      item->trigger();
      QVERIFY(window.IsControlTicked(IDM_FETCH_HTTPS));
    }
    QCOMPARE(ListTree(scope_.dir()), files);  // nothing stored
  }

  // The item is the window's own: never stored, unticked at every start, and what it does goes
  // into the settings of the run that Start begins.
  void theFiveAtOnceItemIsUntickedAtEveryStartAndSetsTheStartedRun() {
    std::string files;
    for (int start = 0; start < 2; ++start) {
      CCrawlerDlg window;
      files = ListTree(scope_.dir());
      QAction* item = window.fiveAtOnceItem();
      QVERIFY(item->isCheckable());
      QVERIFY(!item->isChecked());
      item->trigger();
      QVERIFY(item->isChecked());
    }
    QCOMPARE(ListTree(scope_.dir()), files);

    const CrawlSettings window;  // real pauses, one job
    // Unticked, the settings handed in come back with their one job and their real pauses.
    const CrawlSettings unticked = SettingsOfStartedRun(window, false);
    QCOMPARE(unticked.fetch.jobs, 1);
    QVERIFY(unticked.pacing.mode == PacingMode::Real);
    // Ticked, the run gets five jobs, drops the fixed pauses and keeps its connections open
    // between requests.
    const CrawlSettings ticked = SettingsOfStartedRun(window, true);
    QCOMPARE(ticked.fetch.jobs, 5);
    QVERIFY(ticked.pacing.mode == PacingMode::SkipFixedPauses);
    QVERIFY(KeepsConnections(ticked.fetch));
    // Settings that already wait for nothing stay that way: the item must not turn NoWaits back
    // into SkipFixedPauses.
    QVERIFY(SettingsOfStartedRun(TestSettings(), true).pacing.mode == PacingMode::NoWaits);
  }

  void theOfflineCopyItemIsUntickedAtEveryStartAndReadLikeACheckBox() {
    std::string files;
    for (int start = 0; start < 2; ++start) {
      CCrawlerDlg window;
      files = ListTree(scope_.dir());
      QAction* item = window.offlineCopyItem();
      QVERIFY(item->isCheckable());
      QVERIFY(!item->isChecked());
      QVERIFY(!window.IsControlTicked(IDM_OFFLINE_COPY));
      item->trigger();
      QVERIFY(window.IsControlTicked(IDM_OFFLINE_COPY));
      // The two menu items are read by their own ids, so ticking one leaves the other as it was.
      QVERIFY(!window.IsControlTicked(IDM_FETCH_HTTPS));
    }
    QCOMPARE(ListTree(scope_.dir()), files);  // nothing stored
  }

  // "Update An Earlier Copy" likewise: never stored, unticked at every start, and what it does
  // goes into the settings of the run that Start begins.
  void theUpdateItemIsUntickedAtEveryStartAndSetsTheStartedRun() {
    std::string files;
    for (int start = 0; start < 2; ++start) {
      CCrawlerDlg window;
      files = ListTree(scope_.dir());
      QAction* item = window.updateItem();
      QCOMPARE(item->text(), QString("&Update An Earlier Copy"));
      QVERIFY(item->isCheckable());
      QVERIFY(!item->isChecked());
      item->trigger();
      QVERIFY(item->isChecked());
    }
    QCOMPARE(ListTree(scope_.dir()), files);

    const CrawlSettings window;
    QVERIFY(!SettingsOfStartedRun(window, false).retrieval.updateMode);
    // Shows the two arguments apart: five at once is ticked here and the update is not, so a
    // mix-up of the two would turn update mode on.
    QVERIFY(!SettingsOfStartedRun(window, true, false).retrieval.updateMode);
    const CrawlSettings update = SettingsOfStartedRun(window, false, true);
    QVERIFY(update.retrieval.updateMode);
    QCOMPARE(update.fetch.jobs, 1);  // the two items are apart
    QVERIFY(update.pacing.mode == PacingMode::Real);
    const CrawlSettings both = SettingsOfStartedRun(window, true, true);
    QVERIFY(both.retrieval.updateMode);
    QCOMPARE(both.fetch.jobs, 5);
  }

  // "Run Page Scripts" beside "Make An Offline Copy" goes into the settings of the run that Start
  // begins, apart from the other items.
  void thePageScriptsItemSetsTheStartedRun() {
    CCrawlerDlg window;
    QCOMPARE(window.pageScriptsItem()->text(), QString("&Run Page Scripts"));
    QVERIFY(window.pageScriptsItem()->isCheckable());
    const QList<QAction*> items = window.systemMenu()->actions();
    // Fixes the item's place directly below "Make An Offline Copy" by position, not by text.
    QCOMPARE(items.indexOf(window.pageScriptsItem()), items.indexOf(window.offlineCopyItem()) + 1);
    const CrawlSettings settings;
    // The other two items are ticked here, and neither of them may switch page scripts on.
    QVERIFY(!SettingsOfStartedRun(settings, true, true).render.enabled);
    const CrawlSettings rendering = SettingsOfStartedRun(settings, false, false, {}, true);
    QVERIFY(rendering.render.enabled);
    QVERIFY(!rendering.retrieval.updateMode);
    QCOMPARE(rendering.fetch.jobs, 1);
  }

  // Start reads the item: a run started with it ticked sends If-Modified-Since for the file
  // there from before and keeps it on a 304.
  void aRunStartedWithTheUpdateItemTickedKeepsWhatDidNotChange() {
    TestHttpServer server;
    server.Serve("/", Response::Status(304, "Not Modified", "Server: test\r\n"));
    // Moves the case into a directory of its own, so it has to come before the files below, which
    // are written by relative names.
    ScopedTempDir runDir;
    EngineTestScope engine;
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    std::filesystem::create_directories("127.0.0.1");
    // The file has to be there before the run: its presence is what makes the run ask with
    // If-Modified-Since. The server answers 304 without a body, so the content "kept" can only be
    // what stood there before.
    WriteFileBytes("127.0.0.1/index.html", "kept");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.updateItem()->trigger();
    window.show();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    QCOMPARE(ReadFileBytes("127.0.0.1/index.html"), std::string("kept"));
    // The log writes the stored name with a backslash, although the file on disk lies under a
    // slash.
    QVERIFY(ReadFileBytes(kLogFileName).find("Not Modified, Kept 127.0.0.1\\index.html") !=
            std::string::npos);
    QCOMPARE(server.Requests().size(), std::size_t{1});
    QVERIFY(server.Requests()[0].raw.find("\r\nIf-Modified-Since: ") != std::string::npos);
  }

  void addUrlTakesHttpsOnlyWhileTheItemIsTicked_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");     // empty: nothing stored
    QTest::addColumn<QString>("complaint");  // caption of the refusal box; empty for none
    QTest::newRow("unticked") << false << "https://h.example"
                              << ""
                              << "Error: URL's must begin with 'http://'";
    QTest::newRow("ticked") << true << "https://h.example"
                            << "https://h.example/"
                            << "";
    QTest::newRow("ticked, no server") << true << "https://"
                                       << ""
                                       << "Error: URL's must have a server name";
  }

  void addUrlTakesHttpsOnlyWhileTheItemIsTicked() {
    QFETCH(bool, ticked);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, complaint);
    CCrawlerDlg window;
    window.show();
    window.httpsItem()->setChecked(ticked);
    SeenBox seen;
    ModalSteps steps;
    steps.Then(TypeInto<CAddUrlDlg>(typed));
    // The step is queued only when a refusal is expected. Queued without one it would never be
    // met, and WaitDone would report a failure.
    if (!complaint.isEmpty()) steps.Then(AcceptBox(&seen));
    window.OnAddUrl();
    QVERIFY(steps.WaitDone());
    // With no box shown, seen keeps its empty caption, which equals the empty complaint. So this
    // line also checks that a stored URL brings up no box.
    QCOMPARE(seen.caption, complaint);
    QCOMPARE(EntriesOf(window, IDC_PAGE_LIST),
             stored.isEmpty() ? Entries{} : Entries{stored.toStdString()});
  }

  void addUrlStoresTheTypedUrlOrRefusesItWithItsComplaint_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");     // empty: nothing stored
    QTest::addColumn<QString>("complaint");  // caption of the refusal box; empty for none
    const QString notHttp = "Error: URL's must begin with 'http://'";
    QTest::newRow("a host alone gets a slash") << "http://www.example.com"
                                               << "http://www.example.com/"
                                               << "";
    // The slash goes after the port, as the URL has no path yet; one with a path, as in the next
    // row, is left as it is, capitals included.
    QTest::newRow("a port without path gets a slash") << "http://h.example:8080"
                                                      << "http://h.example:8080/"
                                                      << "";
    QTest::newRow("a path is kept as typed") << "http://h.example/A/b.HTML"
                                             << "http://h.example/A/b.HTML"
                                             << "";
    QTest::newRow("shttp is accepted") << "shttp://h.example/"
                                       << "shttp://h.example/"
                                       << "";
    // Blanks before the scheme do not make the URL invalid and are not trimmed, so they end up in
    // the list and its file. Blanks alone are refused further down, because no scheme follows
    // them.
    QTest::newRow("leading blanks are kept") << "  http://h.example/"
                                             << "  http://h.example/"
                                             << "";
    // The scheme is compared with regard to case, so capitals are refused just as another scheme
    // is.
    QTest::newRow("capital scheme") << "HTTP://h.example/"
                                    << "" << notHttp;
    QTest::newRow("another scheme") << "ftp://h.example/"
                                    << "" << notHttp;
    QTest::newRow("empty") << ""
                           << "" << notHttp;
    QTest::newRow("blank") << "   "
                           << "" << notHttp;
    QTest::newRow("no server") << "http://"
                               << ""
                               << "Error: URL's must have a server name";
  }

  void addUrlStoresTheTypedUrlOrRefusesItWithItsComplaint() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, complaint);
    CCrawlerDlg window;
    window.show();
    SeenBox seen;
    ModalSteps steps;
    steps.Then(TypeInto<CAddUrlDlg>(typed));
    if (!complaint.isEmpty()) steps.Then(AcceptBox(&seen));
    QTest::mouseClick(Button(window, IDC_ADD_URL), Qt::LeftButton);
    QVERIFY(steps.WaitDone());
    if (complaint.isEmpty()) {
      QCOMPARE(EntriesOf(window, IDC_PAGE_LIST), Entries{stored.toStdString()});
      QCOMPARE(ReadFileBytes(kPageListFile), stored.toStdString() + "\n");
      return;
    }
    // The complaint is the body's text as well as the caption, with what was typed below it.
    QCOMPARE(seen.caption, complaint);
    QCOMPARE(seen.text, complaint);
    QCOMPARE(seen.details, typed);
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(window.ListCount(IDC_PAGE_LIST), 0);
    // The file did not exist before, so its absence shows that a refusal returns before anything
    // is saved.
    QVERIFY(!std::filesystem::exists(kPageListFile));
  }

  void aDuplicateUrlIsReportedAndSavedAgainAndACancelChangesNothing() {
    WriteFileBytes(kPageListFile, "http://h.example/\r\n");
    CCrawlerDlg window;
    window.show();
    SeenBox seen;
    ModalSteps steps;
    steps.Then(TypeInto<CAddUrlDlg>("http://H.EXAMPLE")).Then(AcceptBox(&seen));
    window.OnAddUrl();
    QVERIFY(steps.WaitDone());
    QCOMPARE(seen.caption, QString("Duplicate URL Entered"));
    QCOMPARE(seen.text, QString("Duplicate URL Entered"));
    QCOMPARE(seen.details, QString("http://H.EXAMPLE/"));
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(EntriesOf(window, IDC_PAGE_LIST), Entries{"http://h.example/"});
    // The file began with "\r\n" and now has "\n"; that change is the evidence that it was saved
    // though no entry was added.
    QCOMPARE(ReadFileBytes(kPageListFile), std::string("http://h.example/\n"));  // written again

    // The field shows "http://" again, and a cancelled entry changes and writes nothing.
    std::filesystem::remove(kPageListFile);
    QString shown;
    ModalSteps again;
    again.Then(TypeInto<CAddUrlDlg>("http://other.example/", Qt::Key_Escape, true, &shown));
    window.OnAddUrl();
    QVERIFY(again.WaitDone());
    QCOMPARE(shown, QString("http://"));
    QCOMPARE(window.ListCount(IDC_PAGE_LIST), 1);
    QVERIFY(!std::filesystem::exists(kPageListFile));
  }

  void aDoubleClickRemovesAPageOnlyWhileNoRunIsBusy() {
    WriteFileBytes(kPageListFile, "http://a.example/\nhttp://b.example/\nhttp://c.example/\n");
    CCrawlerDlg window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // No run is going on here. The window judges by whether STOP is enabled, so enabling it is
    // enough to have the removal refused.
    window.EnableControl(IDC_STOP, true);  // what a busy run shows
    std::filesystem::remove(kPageListFile);
    SeenBox seen;
    ModalSteps steps;
    steps.Then(AcceptBox(&seen));
    DoubleClickEntry(window, IDC_PAGE_LIST, 1);
    QVERIFY(steps.WaitDone());
    QCOMPARE(seen.caption, QString("Use The Stop Button"));
    QCOMPARE(seen.text,
             QString("You Can Only Remove Web Pages From\nThe List When The Parser Is Idle"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(window.ListCount(IDC_PAGE_LIST), 3);
    QVERIFY(!std::filesystem::exists(kPageListFile));

    window.EnableControl(IDC_STOP, false);
    DoubleClickEntry(window, IDC_PAGE_LIST, 1);
    // With STOP disabled, the same double-click on row 1 removes the middle page without a
    // question and saves the two that are left.
    QCOMPARE(EntriesOf(window, IDC_PAGE_LIST), (Entries{"http://a.example/", "http://c.example/"}));
    QCOMPARE(ReadFileBytes(kPageListFile), std::string("http://a.example/\nhttp://c.example/\n"));
  }

  void addExtStoresTheExtensionAtItsSortedPlaceOrRefusesIt_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("complaint");  // empty: added (or ignored when typed is empty)
    QTest::addColumn<QString>("boxText");
    QTest::newRow("added at its sorted place") << ".pdf"
                                               << ""
                                               << "";
    QTest::newRow("a dot alone") << "."
                                 << ""
                                 << "";
    QTest::newRow("empty is ignored") << ""
                                      << ""
                                      << "";
    QTest::newRow("no leading dot") << "pdf"
                                    << "Error: File extentions must begin with a '.'"
                                    << "pdf";
    // The box shows ".gif" for a typed ".GIF": the extension is put in small letters before it is
    // compared with the list, so capitals cannot slip in a duplicate.
    QTest::newRow("duplicate, typed in capitals") << ".GIF"
                                                  << "Duplicate Extention Entered"
                                                  << ".gif";
  }

  void addExtStoresTheExtensionAtItsSortedPlaceOrRefusesIt() {
    QFETCH(QString, typed);
    QFETCH(QString, complaint);
    QFETCH(QString, boxText);
    CCrawlerDlg window;
    window.show();
    // The constructor has just saved the defaults. With the file gone, its presence later tells a
    // save from none.
    std::filesystem::remove(kExtListFile);
    SeenBox seen;
    ModalSteps steps;
    steps.Then(TypeInto<CAddExtDlg>(typed));
    if (!complaint.isEmpty()) steps.Then(AcceptBox(&seen));
    QTest::mouseClick(Button(window, IDC_ADD_EXT), Qt::LeftButton);
    QVERIFY(steps.WaitDone());
    // An empty entry is in this branch although it has no complaint: it is ignored, so seen stays
    // blank and the list and file are as for a refusal.
    if (!complaint.isEmpty() || typed.isEmpty()) {
      QCOMPARE(seen.caption, complaint);
      QCOMPARE(seen.text, complaint);
      QCOMPARE(seen.details, boxText);
      if (!complaint.isEmpty()) QCOMPARE(seen.icon, QMessageBox::Information);
      QCOMPARE(EntriesOf(window, IDC_EXT_LIST), kSortedDefaults);
      QVERIFY(!std::filesystem::exists(kExtListFile));
      return;
    }
    Entries expected = kSortedDefaults;
    expected.push_back(typed.toStdString());
    // A sort by bytes agrees with the window's order here because all these names are in small
    // letters. ".pdf" lands between ".mov" and ".png", and "." alone comes first.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(EntriesOf(window, IDC_EXT_LIST), expected);
    QCOMPARE(ReadFileBytes(kExtListFile), Lines(expected));
  }

  void aDoubleClickRemovesAnExtensionAndDefaultExtnsRestoresTheDefaults() {
    WriteFileBytes(kExtListFile, ".au\n.gif\n.pdf\n");
    CCrawlerDlg window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.EnableControl(IDC_STOP, true);  // removing an extension is allowed during a run
    // Row 1 is ".gif". Unlike a page, an extension may go while STOP is enabled, so no box is
    // expected and none is queued.
    DoubleClickEntry(window, IDC_EXT_LIST, 1);
    QCOMPARE(EntriesOf(window, IDC_EXT_LIST), (Entries{".au", ".pdf"}));
    QCOMPARE(ReadFileBytes(kExtListFile), std::string(".au\n.pdf\n"));

    QTest::mouseClick(Button(window, IDC_DEFAULT_EXT), Qt::LeftButton);
    // Restoring replaces the list and does not merge into it: ".pdf", added by the user, is gone
    // afterwards.
    QCOMPARE(EntriesOf(window, IDC_EXT_LIST), kSortedDefaults);
    QCOMPARE(ReadFileBytes(kExtListFile), Lines(kSortedDefaults));
  }

  // A save that fails (here a directory stands under the list file's name, as a full disk
  // would fail it) is told in a box with the file and the reason; the window keeps the change
  // and what stood under the name stays.
  void aListSaveThatFailsIsToldWithItsFileAndReason_data() {
    // The enum travels through the data table as an int, which QTest can store as it is, and is
    // cast back in the test.
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("list");
    QTest::addColumn<QStringList>("entries");  // the list in the window afterwards
    QStringList defaults;
    for (const std::string& extension : kSortedDefaults)
      defaults << QString::fromStdString(extension);
    QTest::newRow("adding a URL") << int(ListChange::AddUrl) << kPageListFile << int(IDC_PAGE_LIST)
                                  << QStringList{"http://a.example/", "http://b.example/",
                                                 "http://c.example/"};
    QTest::newRow("removing a URL") << int(ListChange::RemoveUrl) << kPageListFile
                                    << int(IDC_PAGE_LIST) << QStringList{"http://b.example/"};
    QTest::newRow("adding an extension")
        << int(ListChange::AddExt) << kExtListFile << int(IDC_EXT_LIST)
        << QStringList{".gif", ".pdf", ".zip"};
    QTest::newRow("removing an extension")
        << int(ListChange::RemoveExt) << kExtListFile << int(IDC_EXT_LIST) << QStringList{".zip"};
    QTest::newRow("restoring the defaults")
        << int(ListChange::DefaultExt) << kExtListFile << int(IDC_EXT_LIST) << defaults;
    QTest::newRow("restoring the defaults at start-up")
        << int(ListChange::StartUp) << kExtListFile << int(IDC_EXT_LIST) << defaults;
  }

  void aListSaveThatFailsIsToldWithItsFileAndReason() {
    QFETCH(int, change);
    QFETCH(QString, file);
    QFETCH(int, list);
    QFETCH(QStringList, entries);
    const std::string fileName = file.toStdString();
    WriteFileBytes(kPageListFile, "http://a.example/\nhttp://b.example/\n");
    WriteFileBytes(kExtListFile, ".gif\n.zip\n");
    // Puts an empty directory under the list's file name, so that opening the file for writing
    // fails with "Is a directory". Unlike a taken-away permission, this also fails for a
    // privileged user.
    const auto standInTheWay = [&fileName] {
      std::filesystem::remove(fileName);
      std::filesystem::create_directory(fileName);
    };
    SeenBox seen;
    ModalSteps steps;
    std::unique_ptr<CCrawlerDlg> window;
    // At start-up the box appears inside the constructor, so both the directory and the step must
    // be ready before the window is made. In the other cases the window first loads its list and
    // only then is the file replaced.
    if (ListChange(change) == ListChange::StartUp) {
      standInTheWay();  // no list to load: the defaults are restored and saved
      steps.Then(AcceptBox(&seen));
      window = std::make_unique<CCrawlerDlg>();
    } else {
      window = std::make_unique<CCrawlerDlg>();
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window.get()));
      standInTheWay();
    }
    switch (ListChange(change)) {
      case ListChange::AddUrl:
        steps.Then(TypeInto<CAddUrlDlg>("http://c.example/")).Then(AcceptBox(&seen));
        QTest::mouseClick(Button(*window, IDC_ADD_URL), Qt::LeftButton);
        break;
      case ListChange::RemoveUrl:
        // The page list allows the removal because no run has been started and STOP is disabled;
        // the box expected here is the one about the failed save.
        steps.Then(AcceptBox(&seen));
        DoubleClickEntry(*window, IDC_PAGE_LIST, 0);
        break;
      case ListChange::AddExt:
        steps.Then(TypeInto<CAddExtDlg>(".pdf")).Then(AcceptBox(&seen));
        QTest::mouseClick(Button(*window, IDC_ADD_EXT), Qt::LeftButton);
        break;
      case ListChange::RemoveExt:
        steps.Then(AcceptBox(&seen));
        DoubleClickEntry(*window, IDC_EXT_LIST, 0);
        break;
      case ListChange::DefaultExt:
        steps.Then(AcceptBox(&seen));
        QTest::mouseClick(Button(*window, IDC_DEFAULT_EXT), Qt::LeftButton);
        break;
      case ListChange::StartUp:
        break;
    }
    QVERIFY(steps.WaitDone());
    QCOMPARE(seen.caption, QString("Cannot Save The List"));
    // The reason is the system's own text for the error, placed after the file's name.
    QCOMPARE(seen.text, "The list could not be saved to " + file + ": Is a directory.");
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QStringList shown;
    for (const std::string& entry : EntriesOf(*window, list))
      shown << QString::fromStdString(entry);
    QCOMPARE(shown, entries);
    QVERIFY(std::filesystem::is_directory(fileName));
    // The directory is still there and still empty, so the failed save has neither replaced it nor
    // left a file inside it.
    QVERIFY(std::filesystem::is_empty(fileName));
  }

  void enterIsTheOkCommandAndKeepsTheWindowOpenForADepthThatIsNoNumber_data() {
    QTest::addColumn<QString>("depth");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("read");
    QTest::newRow("a number") << "7" << true << 7u;
    QTest::newRow("blanks and tabs around") << " \t12 " << true << 12u;
    QTest::newRow("zero") << "0" << true << 0u;
    // The depth is a 32-bit unsigned number: 4294967295 is the largest that fits, and one more is
    // refused, not wrapped to 0. "-1" is refused as well and does not become a large number. The
    // last column has no meaning in the refused rows.
    QTest::newRow("the largest") << "4294967295" << true << 4294967295u;
    QTest::newRow("letters") << "abc" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("minus sign") << "-1" << false << 0u;
    QTest::newRow("a number and a word") << "3 levels" << false << 0u;
    QTest::newRow("too large") << "4294967296" << false << 0u;
  }

  // Enter with the focus in a list is the OK command.
  void enterIsTheOkCommandAndKeepsTheWindowOpenForADepthThatIsNoNumber() {
    QFETCH(QString, depth);
    QFETCH(bool, valid);
    QFETCH(uint, read);
    CCrawlerDlg window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.SetControlText(IDC_DEPTH, depth.toStdString());
    // Unticked so that m_keepImages has to come out as 0, which shows that OK reads the check
    // boxes together with the depth.
    qobject_cast<QCheckBox*>(window.Control(IDC_KEEP_IMAGES))->setChecked(false);
    SeenBox seen;
    ModalSteps steps;
    // For a refused depth the box is the first step and the About box waits as the second; that
    // second step is met only after the corrected depth is entered further down.
    if (!valid) steps.Then(AcceptBox(&seen));
    steps.Then([](QWidget* widget) {
      if (!qobject_cast<CAboutDlg*>(widget)) return false;
      static_cast<QDialog*>(widget)->accept();
      return true;
    });
    QTest::keyClick(window.Control(IDC_TOKEN_LIST), Qt::Key_Return);
    if (valid) {
      QVERIFY(steps.WaitDone());
      QVERIFY(!window.isVisible());
      QCOMPARE(window.result(), int(QDialog::Accepted));
      QCOMPARE(window.m_depth, read);
      QCOMPARE(window.m_keepImages, 0);
      return;
    }
    QTRY_VERIFY(seen.caption.size() > 0);
    QCOMPARE(seen.text, QString("Please enter a positive integer."));
    QVERIFY(window.isVisible());
    // After the refusal the focus is in the depth field with its whole text selected, so the next
    // thing typed replaces the bad value.
    QCOMPARE(window.focusWidget(), window.Control(IDC_DEPTH));
    QCOMPARE(qobject_cast<QLineEdit*>(window.Control(IDC_DEPTH))->selectedText(), depth);
    window.SetControlText(IDC_DEPTH, "5");
    // The same command works from the depth field too. Now the window closes and the About step
    // left in the queue is met.
    QTest::keyClick(window.Control(IDC_DEPTH), Qt::Key_Return);
    QVERIFY(steps.WaitDone());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.m_depth, 5u);
  }

  void enterPressesTheFocusedButton() {
    CCrawlerDlg window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Emptied first, so that the defaults can be in the list again only if Enter pressed the
    // button.
    window.ListReset(IDC_EXT_LIST);
    QPushButton* restore = Button(window, IDC_DEFAULT_EXT);
    restore->setFocus();
    QTest::keyClick(restore, Qt::Key_Return);
    QCOMPARE(EntriesOf(window, IDC_EXT_LIST), kSortedDefaults);
    QVERIFY(window.isVisible());
    // Qt tends to make a focused button the default one, which would then take Enter from the
    // lists; none may have become that after the press.
    for (ControlId id : {IDC_START, IDC_ADD_URL, IDC_STOP, IDC_ADD_EXT, IDC_DEFAULT_EXT})
      QVERIFY(!Button(window, id)->isDefault());
  }

  void cancelClosesWithoutReadingTheDepth() {
    CCrawlerDlg window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.SetControlText(IDC_DEPTH, "abc");
    bool aboutWhileHidden = false;
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      if (!qobject_cast<CAboutDlg*>(widget)) return false;
      // Noted inside the step, because only then is the About box open; afterwards the window
      // would be hidden in any case.
      aboutWhileHidden = !window.isVisible();
      static_cast<QDialog*>(widget)->accept();
      return true;
    });
    QTest::keyClick(window.Control(IDC_DEPTH), Qt::Key_Escape);
    QVERIFY(steps.WaitDone());
    QVERIFY(aboutWhileHidden);
    QCOMPARE(window.result(), int(QDialog::Rejected));
    // 3 is the depth that a new window starts with. The "abc" in the field would have brought up
    // the refusal box if Cancel had read it.
    QCOMPARE(window.m_depth, 3u);
  }

  void theCloseBoxAndTheMenuCloseShowAboutOnce() {
    for (bool byMenu : {false, true}) {
      CCrawlerDlg window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      int aboutBoxes = 0;
      ModalSteps steps;
      steps.Then([&](QWidget* widget) {
        if (!qobject_cast<CAboutDlg*>(widget)) return false;
        ++aboutBoxes;
        // Asks to close while the About box of the first request is still open; the second request
        // must neither open another box nor change the result.
        window.reject();  // asked again while the window is closing: changes nothing
        static_cast<QDialog*>(widget)->accept();
        return true;
      });
      if (byMenu)
        window.systemMenu()->actions().at(1)->trigger();
      else
        window.close();
      QVERIFY(steps.WaitDone());
      DeliverPendingEvents();  // a second About box would open here
      QCOMPARE(aboutBoxes, 1);
      QVERIFY(!window.isVisible());
      QCOMPARE(window.result(), int(QDialog::Rejected));
    }
  }

  // What the crawl thread shows waits for the next interval, but never past the next call that
  // waits for the GUI thread: a run's "Stopped" is up before "Start Vasking" is enabled. Left
  // alone, the latest of each text and selection is shown within the interval.
  void whatTheCrawlThreadShowsComesUpInTheOrderOfItsCalls() {
    CCrawlerDlg window;
    GuiThreadSurface& surface = window.CrawlSurface();
    window.EnableControl(IDC_START, false);
    window.ListAdd(IDC_PAGE_LIST, "http://a/");
    window.ListAdd(IDC_PAGE_LIST, "http://b/");
    std::string statusAtEnable;
    // The text is read at the moment the button changes, from inside the event. Reading it after
    // the worker is done would find "Stopped" even if the order had been wrong.
    EventWatch watch(Button(window, IDC_START), [&](QEvent* event) {
      if (event->type() == QEvent::EnabledChange) statusAtEnable = window.ControlText(IDC_STATUS);
    });
    RunOnWorker([&] {
      surface.SetControlText(IDC_STATUS, "Parse");
      surface.ListGetSelection(IDC_PAGE_LIST);  // waits, so "Parse" is shown: an interval begins
      // Within the interval now running, "Get URL" is replaced by "Stopped" before it is shown.
      // EnableControl waits for this thread, so the pending text has to be put up before the
      // button changes.
      surface.SetControlText(IDC_STATUS, "Get URL");
      surface.SetControlText(IDC_STATUS, "Stopped");
      surface.EnableControl(IDC_START, true);
    });
    QCOMPARE(statusAtEnable, std::string("Stopped"));

    int answer = 0;
    RunOnWorker([&] {
      surface.SetControlText(IDC_LEVEL, "Level 1/3");
      surface.SetControlText(IDC_LEVEL, "Level 2/3");
      surface.ListSetSelection(IDC_PAGE_LIST, 0);
      answer = surface.ListSetSelection(IDC_PAGE_LIST, 1);
    });
    QCOMPARE(answer, 0);
    // No waiting call follows the last selection, so the interval's own timer has to show it.
    // Serving events gives it the chance.
    QVERIFY(ServeEventsUntil([&] {
      return window.ControlText(IDC_LEVEL) == "Level 2/3" &&
             window.ListGetSelection(IDC_PAGE_LIST) == 1;
    }));
  }

  // A box changed while a body comes in counts from the body's next chunk: "Save In Directory
  // Tree By Site" unticked once an image's first chunk is stored sends the rest to DOWNLOADS.
  void aBoxChangedDuringABodyCountsFromItsNextChunk() {
    TestHttpServer server;
    std::string image = "GIF89a";
    // The running numbers make the content differ along its length, so a chunk that was lost,
    // repeated or put in the wrong file changes the comparison.
    for (int i = 0; image.size() < 5000; ++i) image += std::to_string(i);
    server.Serve("/", Response::Ok("text/html", "<img src=\"o1.gif\">"));
    server.Serve("/o1.gif", Response::Ok("image/gif", image));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CrawlSettings settings = TestSettings();
    // Small reads make the image of at least 5000 bytes arrive in several chunks; read in one
    // piece, there would be no next chunk for the box to act on.
    settings.retrieval.receiveSize = 1000;
    CCrawlerDlg window;
    window.SetCrawlSettings(settings);
    std::size_t firstChunk = 0;
    ChunkWatch user(window, [&](const std::string& path, std::size_t bytes) {
      // Acts once, on the image's first chunk. The chunks of the page come through here as well
      // and must not trigger it.
      if (path != "/o1.gif" || firstChunk != 0) return;
      firstChunk = bytes;
      qobject_cast<QCheckBox*>(window.Control(IDC_SITE_TREE))->setChecked(false);
    });
    window.SetRunObserver(&user);
    window.show();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    // Both parts have to have something in them, or the two comparisons below would prove nothing
    // about the switch.
    QVERIFY(firstChunk > 0 && firstChunk < image.size());
    QCOMPARE(ReadFileBytes("127.0.0.1/o1.gif"), image.substr(0, firstChunk));
    QCOMPARE(ReadFileBytes("DOWNLOADS/o1.gif"), image.substr(firstChunk));
  }

  // A Latin-1 "é" in a status text (the lists show their entries the same way: entry_list_test).
  void bytesThatAreNotUtf8ShowAsWindows1252InTheStatusTexts() {
    CCrawlerDlg window;
    // The byte 0x80 tells the two encodings apart: it is the euro sign in Windows-1252 and a
    // control character in Latin-1. 0xE9 is "é" in both, and the sequence is not valid UTF-8.
    window.SetControlText(IDC_OBJECT, "/caf\xE9\x80.html");
    QCOMPARE(qobject_cast<QLabel*>(window.Control(IDC_OBJECT))->text(),
             QString::fromUtf16(u"/caf\u00E9\u20AC.html"));
  }

  void aWholeCrawlFillsTheListsAndStatus() {
    TestHttpServer server;
    // Pages go into the page list and images into the token list. The chain from "/" over p2.html
    // to p3.html needs the three levels that the window allows by default, which is why the level
    // ends at 3/3.
    server.Serve("/", Response::Ok("text/html",
                                   "<a href=\"p2.html\"><img src=\"o1.gif\"><img src=\"o2.gif\">"));
    server.Serve("/p2.html", Response::Ok("text/html", "<a href=\"p3.html\">"));
    server.Serve("/p3.html", Response::Ok("text/html", "the end"));
    server.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    server.Serve("/o2.gif", Response::Ok("image/gif", "GIF89a2"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    QCOMPARE(EntriesOf(window, IDC_PAGE_LIST),
             (Entries{server.Url("/"), server.Url("/p2.html"), server.Url("/p3.html")}));
    QCOMPARE(EntriesOf(window, IDC_TOKEN_LIST),
             (Entries{server.Url("/o1.gif"), server.Url("/o2.gif")}));
    QCOMPARE(window.ControlText(IDC_STATUS), std::string("Stopped"));
    QCOMPARE(window.ControlText(IDC_LEVEL), std::string("Level 3/3"));
    QVERIFY(window.ControlText(IDC_HREF_COUNT).ends_with(" Href"));
    QVERIFY(window.ControlText(IDC_IMG_COUNT).ends_with(" Img Src"));
    QCOMPARE(window.ControlText(IDC_HOST), server.host());
    QVERIFY(window.IsControlEnabled(IDC_START));
    QVERIFY(window.IsControlEnabled(IDC_ADD_URL));
    QVERIFY(!window.IsControlEnabled(IDC_STOP));
    QVERIFY(ReadFileBytes(kLogFileName).find("Ending Vask Thread") != std::string::npos);
    // The images found on a page are fetched before the next page is, hence o1.gif and o2.gif
    // stand before p2.html.
    QCOMPARE(server.RequestPaths(), (Entries{"/", "/o1.gif", "/o2.gif", "/p2.html", "/p3.html"}));
    // The run's discoveries are not saved by the run.
    QCOMPARE(ReadFileBytes(kPageListFile), server.Url("/") + "\n");
  }

  void aCrawlFetchesHttpsPagesOnlyWhileTheItemIsTicked() {
    // The window trusts the system's certificates; the test CA is trusted for its runs here.
    WriteCertificatePem(scope_.dir() / "ca.pem", TestCertificates::Get().ca.certificate);
    CrawlSettings settings = TestSettings();
    settings.tls = {(scope_.dir() / "ca.pem").string(), true};
    TestTlsServer server(TestCertificates::Get().good);
    server.Serve("/", Response::Ok("text/html", "<img src=\"o1.gif\">"));
    server.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(settings);
    window.show();

    // With the item unticked, the https page from the list file is turned down in the log before
    // any connection is made. It stays in the list, so the second Start takes it again.
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    QVERIFY(ReadFileBytes(kLogFileName)
                .find("ERROR: URL must begin with http://  >>" + server.Url("/") + "<<") !=
            std::string::npos);
    QCOMPARE(server.ConnectionCount(), 0u);

    window.httpsItem()->trigger();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    QCOMPARE(server.RequestPaths(), (Entries{"/", "/o1.gif"}));
    QCOMPARE(EntriesOf(window, IDC_TOKEN_LIST), Entries{server.Url("/o1.gif")});
    QCOMPARE(ReadFileBytes("127.0.0.1/o1.gif"), std::string("GIF89a1"));
  }

  // A crawl with "Fetch Without Pauses, Five At Once" ticked stores and logs what one with it
  // unticked does, while the user changes the three check boxes during the run: each change
  // made as an entry is taken counts from that entry on, whatever was fetched ahead.
  void aCrawlFiveAtOnceDoesWhatOneAtATimeDoesWithBoxesChangedDuringIt() {
    TestHttpServer server;
    std::string index;
    for (int i = 1; i <= 6; ++i) {
      const std::string n = std::to_string(i);
      index += "<a href=\"p" + n + ".html\"><img src=\"o" + n + ".gif\">";
      server.Serve("/p" + n + ".html",
                   Response::Ok("text/html", "<a href=\"q/q" + n + ".html\"><img src=\"q/i" + n +
                                                 ".gif\">\nPage " + n + "\n"));
      // These pages link back to p1.html, which is already listed, so the runs also meet a page
      // they know.
      server.Serve("/q/q" + n + ".html", Response::Ok("text/html", "<a href=\"../p1.html\">\n"));
      server.Serve("/o" + n + ".gif", Response::Ok("image/gif", "GIF89a-o" + n));
      server.Serve("/q/i" + n + ".gif", Response::Ok("image/gif", "GIF89a-i" + n));
    }
    server.Serve("/", Response::Ok("text/html", index));

    struct Run {
      std::string log;
      std::map<std::string, std::string> files;
    };
    // Gives each run its own directory, engine scope and window, and resets the clock to the same
    // second. Otherwise times in the log would differ and the two logs could not be compared byte
    // for byte.
    const auto crawl = [&](bool fiveAtOnce) {
      Run run;
      ScopedTempDir runDir;
      g_comparedRunClock = 1100000000;
      EngineTestScope engine(ComparedRunClock);
      WriteFileBytes(kPageListFile, server.Url("/") + "\n");
      CCrawlerDlg window;
      window.SetCrawlSettings(TestSettings());
      if (fiveAtOnce) window.fiveAtOnceItem()->trigger();
      const auto toggle = [&window](int id) {
        auto* box = qobject_cast<QCheckBox*>(window.Control(id));
        box->setChecked(!box->isChecked());
      };
      // Changes are tied to entry numbers, not to time or requests, so both runs get them at the
      // same points however far the second one has fetched ahead.
      ActAsEntriesAreTaken user(window, [&](ControlId list, int entry) {
        if (list == IDC_PAGE_LIST) {
          // Sources are switched at page entry 2 and back at entry 5, where the site tree is
          // switched off until entry 9. Pages are thus handled under several combinations of the
          // two boxes.
          if (entry == 2) toggle(IDC_KEEP_SOURCES);
          if (entry == 5) toggle(IDC_KEEP_SOURCES), toggle(IDC_SITE_TREE);
          if (entry == 9) toggle(IDC_SITE_TREE);
        } else if (entry == 1 || entry == 3 || entry == 8) {
          // The box is ticked at the start, so entries 1 and 2 are left out, 3 to 7 are stored,
          // and from 8 on they are left out again. That is why o2.gif must be missing below and
          // o4.gif there.
          toggle(IDC_KEEP_IMAGES);
        }
      });
      window.SetRunObserver(&user);
      window.show();
      QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
      // On failure QVERIFY returns without a value, which does not fit a lambda that returns a
      // Run. The small lambda around it takes that return.
      [&] { QVERIFY(WaitForRunEnd()); }();
      run.log = ReadFileBytes(kLogFileName);
      for (const auto& entry : std::filesystem::recursive_directory_iterator(runDir.path())) {
        const std::string name = std::filesystem::relative(entry.path(), runDir.path()).string();
        // The log is compared on its own, and the page list file was written by the test.
        // Directories are noted too, so an extra empty one would show.
        if (name != kLogFileName && name != kPageListFile)
          run.files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "<directory>";
      }
      return run;
    };
    const Run one = crawl(false);
    const Run five = crawl(true);
    QVERIFY(one.files.size() > 10);
    // Some went into DOWNLOADS while the site tree was unticked, some objects were left out.
    QVERIFY(std::any_of(one.files.begin(), one.files.end(),
                        [](const auto& file) { return file.first.starts_with("DOWNLOADS/"); }));
    QVERIFY(one.files.count("127.0.0.1/o2.gif") == 0);
    QVERIFY(one.files.count("127.0.0.1/o4.gif") == 1);
    // Compared before the logs: a difference in files says more directly what went wrong than one
    // in a long log text.
    QVERIFY(one.files == five.files);
    QCOMPARE(five.log, one.log);
  }

  // The item is read as the run starts: ticked, the run makes an offline copy, with its own
  // tree, robots.txt asked for and the page's link converted.
  void aCrawlMakesAnOfflineCopyWhileTheItemIsTicked() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<img src='/o1.gif'>"));
    server.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    window.offlineCopyItem()->trigger();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    // Only an offline copy asks for robots.txt, before the first page; the ordinary crawl of the
    // whole-crawl case does not.
    QCOMPARE(server.RequestPaths(), (Entries{"/robots.txt", "/", "/o1.gif"}));
    const std::string origin = "127.0.0.1+http+" + std::to_string(server.port());
    QCOMPARE(ReadFileBytes(origin + "/index.html"), std::string("<img src='o1.gif'>"));
    QCOMPARE(ReadFileBytes(origin + "/o1.gif"), std::string("GIF89a1"));
    QVERIFY(!std::filesystem::exists("127.0.0.1"));
  }

  void startWithAnEmptyPageListAsksForAUrlFirst() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "nothing more"));
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    ModalSteps steps;
    // The URL is typed without its final slash, so the entry also goes through the same completion
    // as one from the Add URL button.
    steps.Then(TypeInto<CAddUrlDlg>(QString::fromStdString(server.Url(""))));
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(steps.WaitDone());
    QVERIFY(WaitForRunEnd());
    QCOMPARE(EntriesOf(window, IDC_PAGE_LIST), Entries{server.Url("/")});
    QCOMPARE(ReadFileBytes(kPageListFile), server.Url("/") + "\n");
    QCOMPARE(server.RequestPaths(), Entries{"/"});

    // Cancelled: the run starts all the same and takes nothing.
    window.ListDelete(IDC_PAGE_LIST, 0);
    ModalSteps cancelled;
    cancelled.Then(PressEscape<CAddUrlDlg>());
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(cancelled.WaitDone());
    QVERIFY(WaitForRunEnd());
    QVERIFY(ReadFileBytes(kLogFileName).find("Started Vask Thread") != std::string::npos);
    QCOMPARE(server.RequestPaths().size(), 1u);
    QCOMPARE(window.ControlText(IDC_STATUS), std::string("Stopped"));
  }

  // Another run holds the directory as the window opens: the window leaves its qr.log alone and
  // Start refuses with the reason, starting nothing, until that run has given the directory up;
  // the run Start then begins adds to the log. From then on the window holds the directory.
  void startIsRefusedWhileAnotherRunHoldsTheDirectory() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<p>one page</p>"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    const std::string otherLog = "the other run's log\r\n";
    WriteFileBytes(kLogFileName, otherLog);
    // The lock is taken by this same process and still keeps the window out, so no second process
    // is needed. It has to be held before the window is built, as the window tries for it on
    // opening.
    auto other = std::make_unique<RunLock>();
    QVERIFY(other->held());
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    // A window that holds the directory clears the log when it opens; this one does not hold it
    // and must leave the file alone.
    QCOMPARE(ReadFileBytes(kLogFileName), otherLog);

    SeenBox seen;
    ModalSteps steps;
    steps.Then(AcceptBox(&seen));
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(steps.WaitDone());
    QCOMPARE(seen.caption, QString("Cannot Start Vasking"));
    std::string sentence = InUseByThisProcess() + ".";
    // The window begins the sentence with a capital.
    sentence[0] = 'T';
    QCOMPARE(seen.text, QString::fromStdString(sentence));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(CCrawlerDlg::CrawlThreadsRunning(), 0);
    QVERIFY(window.IsControlEnabled(IDC_START));
    QVERIFY(!window.IsControlEnabled(IDC_STOP));
    QVERIFY(server.RequestPaths().empty());
    QCOMPARE(ReadFileBytes(kLogFileName), otherLog);

    other.reset();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    QCOMPARE(server.RequestPaths(), Entries{"/"});
    const std::string log = ReadFileBytes(kLogFileName);
    // Start gets the lock now, but the log is still not cleared: the other run's text comes first
    // and the new run's lines follow.
    QVERIFY(log.starts_with(otherLog));
    QVERIFY(log.find("Started Vask Thread") != std::string::npos);
    // A lock tried for now fails although the run has ended, since the window keeps the directory
    // until it closes.
    QVERIFY(!RunLock().held());
  }

  // The runner started in the window's directory is refused at once and leaves the window's log
  // as it was; once the window has closed it runs there.
  void aRunnerInTheWindowsDirectoryIsRefusedAndLeavesItsLogAlone() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<p>one page</p>"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    auto window = std::make_unique<CCrawlerDlg>();
    window->SetCrawlSettings(TestSettings());
    window->show();
    QTest::mouseClick(Button(*window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    const std::string log = ReadFileBytes(kLogFileName);
    QVERIFY(log.find("Ending Vask Thread") != std::string::npos);

    // No run is going on any more; the open window alone is enough for the runner to be turned
    // away, with exit status 2 and a single line on stderr.
    const RunnerEnd refused = RunRunnerHere({"--no-pauses"});
    QCOMPARE(refused.status, 2);
    QCOMPARE(refused.err, "quorrel-vask: " + InUseByThisProcess() + "\n");
    QCOMPARE(ReadFileBytes(kLogFileName), log);
    // The one request is the window's own, so the refused runner has not contacted the server.
    QCOMPARE(server.RequestPaths().size(), 1u);

    // Closing the window gives up the lock, and the runner then reads the same page list file and
    // makes the second request.
    window.reset();
    const RunnerEnd ran = RunRunnerHere({"--no-pauses", "-q"});
    QCOMPARE(ran.status, 0);
    QCOMPARE(server.RequestPaths().size(), 2u);
  }

  void stopDisablesItselfAtOnceAndEndsTheRun() {
    TestHttpServer server;
    // Forty pages with 50 ms each come to two seconds of waiting in all, which leaves time to
    // press STOP after the third request.
    ServeSlowSite(server, 40, 50);
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(ServeEventsUntil([&] { return server.RequestPaths().size() >= 3; }, 10000));
    QVERIFY(window.IsControlEnabled(IDC_STOP));
    QVERIFY(!window.IsControlEnabled(IDC_START));
    QVERIFY(!window.IsControlEnabled(IDC_ADD_URL));
    QTest::mouseClick(Button(window, IDC_STOP), Qt::LeftButton);
    // Checked right after the click, before any events are served, so it is the click that
    // disables the button and not the end of the run.
    QVERIFY(!window.IsControlEnabled(IDC_STOP));
    QVERIFY(WaitForRunEnd());
    // Fewer than the 41 requests of a full run, so the stop has cut it short.
    QVERIFY(server.RequestPaths().size() < 41u);
    QVERIFY(ReadFileBytes(kLogFileName).find("User Pressed Stop Button") != std::string::npos);
    // The flag is cleared again by the time the run has ended, so the next Start does not begin
    // already stopped.
    QCOMPARE(g_bStop.load(), 0);
    QVERIFY(window.IsControlEnabled(IDC_START));
    QCOMPARE(window.ControlText(IDC_STATUS), std::string("Stopped"));
  }

  void theRunGoesOnWhileAMessageBoxIsOpen() {
    TestHttpServer server;
    ServeSlowSite(server, 40, 20);
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(ServeEventsUntil([&] { return server.RequestPaths().size() >= 2; }, 10000));

    // The duplicate-extension box stays open until the run has fetched three more pages.
    std::size_t atOpen = 0;
    bool grewWhileOpen = false;
    QTimer poll;
    ModalSteps steps;
    // ".gif" is one of the defaults, so the entry leads to the duplicate box. The second step does
    // not close it at once but hands that over to the timer.
    steps.Then(TypeInto<CAddExtDlg>(".gif")).Then([&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box) return false;
      atOpen = server.RequestPaths().size();
      QElapsedTimer open;
      open.start();
      // With the box as context object the connection ends when the box is destroyed, so the timer
      // cannot touch it afterwards. After 8 seconds the box is closed anyway, which makes a
      // stalled run fail the check and not hang the test.
      connect(&poll, &QTimer::timeout, box, [&, box, open] {
        grewWhileOpen = server.RequestPaths().size() >= atOpen + 3;
        if (grewWhileOpen || open.elapsed() > 8000) box->accept();
      });
      poll.start(5);
      return true;
    });
    QTest::mouseClick(Button(window, IDC_ADD_EXT), Qt::LeftButton);
    QVERIFY(steps.WaitDone());
    QVERIFY(grewWhileOpen);
    QTest::mouseClick(Button(window, IDC_STOP), Qt::LeftButton);
  }

  // Closing presses STOP first: by the time the About box shows, the run has ended, its log
  // ends with its closing lines, and the image it was receiving is stored as far as it came and
  // marked as cut (its modification time the start of 1970).
  void closingDuringARunStopsItBeforeTheAboutBox() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<img src=\"big.gif\">"));
    // Promises 100000 bytes, sends a few and then says nothing, so the run is surely in the middle
    // of this body when the window closes. Only the stop can get it out of there.
    server.Serve("/big.gif", Script()
                                 .Send("HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n"
                                       "Content-Length: 100000\r\n\r\nGIF89a-first-bytes")
                                 .StaySilent());
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    auto window = std::make_unique<CCrawlerDlg>();
    window->SetCrawlSettings(TestSettings());
    std::atomic<bool> receiving{false};
    ChunkWatch user(*window, [&](const std::string& path, std::size_t) {
      if (path == "/big.gif") receiving = true;
    });
    window->SetRunObserver(&user);
    window->show();
    QTest::mouseClick(Button(*window, IDC_START), Qt::LeftButton);
    // Waits until the first bytes have been stored; closing sooner might find no file to check.
    QVERIFY(ServeEventsUntil([&] { return receiving.load(); }));

    int runsAtAbout = -1;
    std::string logAtAbout;
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      if (!qobject_cast<CAboutDlg*>(widget)) return false;
      // Read while the About box is open, since what counts is the state at that moment. The value
      // -1 set above would show that the box never came.
      runsAtAbout = CCrawlerDlg::CrawlThreadsRunning();
      logAtAbout = ReadFileBytes(kLogFileName);
      static_cast<QDialog*>(widget)->accept();
      return true;
    });
    window->reject();
    QVERIFY(steps.WaitDone());
    QCOMPARE(runsAtAbout, 0);
    QVERIFY2(logAtAbout.find("User Pressed Stop Button\r\n") != std::string::npos,
             logAtAbout.c_str());
    QVERIFY(logAtAbout.ends_with("Ending Vask Thread\r\n"));
    QCOMPARE(ReadFileBytes("127.0.0.1/big.gif"), std::string("GIF89a-first-bytes"));
    // The start of 1970 on the system clock, converted to the file clock, whose own zero may be
    // another date.
    QCOMPARE(std::filesystem::last_write_time("127.0.0.1/big.gif"),
             std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds{}));
    QCOMPARE(g_bStop.load(), 0);
  }

  // A run that does not reach its end within the wait (here held in a pause) is left to go on
  // while the About box shows, as before; it still ends by itself, stopped.
  void closingWaitsForAStoppedRunOnlySoLong() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<p>one page</p>"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    std::atomic<bool> inPause{false};
    std::atomic<bool> release{false};
    CrawlSettings settings = TestSettings();
    // Runs on the crawl thread and holds it: wait(false) blocks for as long as release is false.
    // The stop flag cannot interrupt this, so the window's wait has to run out.
    settings.pacing.pauseObserver = [&](int) {
      inPause = true;
      release.wait(false);
    };
    auto window = std::make_unique<CCrawlerDlg>();
    window->SetCrawlSettings(settings);
    window->show();
    QTest::mouseClick(Button(*window, IDC_START), Qt::LeftButton);
    QVERIFY(ServeEventsUntil([&] { return inPause.load(); }));

    int runsAtAbout = -1;
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      if (!qobject_cast<CAboutDlg*>(widget)) return false;
      runsAtAbout = CCrawlerDlg::CrawlThreadsRunning();
      // The value must be set before the notification, because a woken wait looks at it again and
      // would go on sleeping if it were still false.
      release = true;
      release.notify_all();
      static_cast<QDialog*>(widget)->accept();
      return true;
    });
    window->reject();
    QVERIFY(steps.WaitDone());
    // One run is still alive as the box opens, so closing did not wait for it without limit.
    QCOMPARE(runsAtAbout, 1);
    // The window goes first and the run ends after it, which shows that the run can finish without
    // its window.
    window.reset();  // destroyed while the run is still under way
    QVERIFY(WaitForRunEnd());
    const std::string log = ReadFileBytes(kLogFileName);
    QVERIFY(log.find("User Pressed Stop Button") != std::string::npos);
    // The pause that held the run comes before its first fetch, and the stop was noticed after it,
    // so nothing was requested.
    QVERIFY(server.RequestPaths().empty());
  }

  void theFailureNoteCountsEachClassMet_data() {
    QTest::addColumn<int>("network");
    QTest::addColumn<int>("certificate");
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("other");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shortNote");
    QTest::newRow("none") << 0 << 0 << 0 << 0 << ""
                          << "";
    QTest::newRow("one") << 0 << 0 << 1 << 0
                         << "1 download failed (1 server): the reasons are in qr.log"
                         << "1 download failed: the reasons are in qr.log";
    // The total is the sum, 4 + 3 + 2 + 1 = 10, and the classes appear in a fixed order. In the
    // row before, only the class that occurred is named and "download" is singular.
    QTest::newRow("every class")
        << 4 << 3 << 2 << 1
        << "10 downloads failed (4 network, 3 certificate, 2 server, 1 other): the reasons are "
           "in qr.log"
        << "10 downloads failed: the reasons are in qr.log";
  }

  void theFailureNoteCountsEachClassMet() {
    QFETCH(int, network);
    QFETCH(int, certificate);
    QFETCH(int, server);
    QFETCH(int, other);
    QFETCH(QString, note);
    QFETCH(QString, shortNote);
    const FailureCounts failures{network, certificate, server, other};
    QCOMPARE(QString::fromStdString(FailureNote(failures)), note);
    QCOMPARE(QString::fromStdString(ShortFailureNote(failures)), shortNote);
  }

  // A 401 or 407 not answered is a class of its own, as its exit status is the runner's 6.
  void theFailureNoteNamesLoginFailures() {
    // The four values are network, certificate, server and other; login is set by name. The sum is
    // 1 + 2 + 3 = 6, login is named between network and server, and the two classes at 0 are left
    // out.
    FailureCounts failures{1, 0, 2, 0};
    failures.login = 3;
    QCOMPARE(
        QString::fromStdString(FailureNote(failures)),
        QString("6 downloads failed (1 network, 3 login, 2 server): the reasons are in qr.log"));
  }

  void aRunWithFailuresSaysHowManyFailedBesideStop_data() {
    QTest::addColumn<bool>("everyClass");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("whole");  // the tool tip
    // This line fits beside STOP, so the label and the tool tip are the same.
    const QString twoFailed = "2 downloads failed (1 network, 1 server): the reasons are in qr.log";
    QTest::newRow("a 404 and a refused port") << false << twoFailed << twoFailed;
    // The whole line is wider than the room beside STOP: the classes are left to the tool tip.
    QTest::newRow("every class")
        << true << "4 downloads failed: the reasons are in qr.log"
        << "4 downloads failed (1 network, 1 certificate, 1 server, 1 other): the reasons are in "
           "qr.log";
  }

  void aRunWithFailuresSaysHowManyFailedBesideStop() {
    QFETCH(bool, everyClass);
    QFETCH(QString, shown);
    QFETCH(QString, whole);
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<a href=\"missing.html\"><img src=\"o1.gif\">"));
    server.Serve("/missing.html", Response::NotFound());
    server.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    RefusingPort refusing;
    TestTlsServer untrusted(TestCertificates::Get().good);
    untrusted.Serve("/", Response::Ok("text/html", "never read"));
    // Each address fails in its own class: missing.html with a 404 counts as server and the
    // refused port as network. The row with every class adds an untrusted certificate and an ftp
    // address, which counts as other.
    std::string pages = server.Url("/") + "\n" +
                        "http://127.0.0.1:" + std::to_string(refusing.port()) + "/gone.html\n";
    if (everyClass) pages += untrusted.Url("/") + "\nftp://127.0.0.1/file.txt\n";
    WriteFileBytes(kPageListFile, pages);
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    // Without this the TLS page would be turned down for its scheme, and its certificate would
    // never be checked.
    window.httpsItem()->setChecked(everyClass);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEndAndItsNote());
    // The engine's own texts are as they always are at the end of a run.
    QCOMPARE(window.ControlText(IDC_STATUS), std::string("Stopped"));
    QCOMPARE(server.RequestPaths(), (Entries{"/", "/o1.gif", "/missing.html"}));
    QLabel* note = FailureNoteLabel(window);
    QCOMPARE(note->text(), shown);
    QCOMPARE(note->toolTip(), whole);
    QVERIFY(note->isVisible());
    // Measures the text with the label's own font, so a note that is cut off fails here even if
    // its wording is right.
    QVERIFY(QFontMetrics(note->font()).horizontalAdvance(note->text()) <= note->width());
    QVERIFY(window.rect().contains(note->geometry()));
    // Nothing else is written, and the log has the reasons.
    const std::string log = ReadFileBytes(kLogFileName);
    QVERIFY(log.find("failed") != std::string::npos);
    // Neither the failures nor the pages found are written back to the list file.
    QCOMPARE(ReadFileBytes(kPageListFile), pages);
  }

  void aNewRunClearsTheFailureNote() {
    TestHttpServer server;
    server.Serve("/", Response::NotFound());
    server.Serve("/ok.html", Response::Ok("text/html", "fine"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEndAndItsNote());
    QCOMPARE(FailureNoteLabel(window)->text(),
             QString("1 download failed (1 server): the reasons are in qr.log"));

    // Cleared as the next run starts (the run cannot end before this thread serves it), and
    // left empty by a run in which nothing failed.
    window.ListDelete(IDC_PAGE_LIST, 0);
    window.ListAdd(IDC_PAGE_LIST, server.Url("/ok.html"));
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(CCrawlerDlg::CrawlThreadsRunning() > 0);
    QCOMPARE(FailureNoteLabel(window)->text(), QString());
    QVERIFY(WaitForRunEndAndItsNote());
    QCOMPARE(server.RequestPaths(), (Entries{"/", "/ok.html"}));
    QCOMPARE(FailureNoteLabel(window)->text(), QString());
    QCOMPARE(FailureNoteLabel(window)->toolTip(), QString());
  }

  void openDownloadFolderOpensTheRunDirectoryOrSaysItCouldNot() {
    CCrawlerDlg window;
    window.show();
    FakeDesktop desktop;
    window.SetDesktopHooks(desktop.Hooks());
    MenuItem(window, kOpenDownloadFolderItem)->trigger();
    QCOMPARE(desktop.opened.size(), 1u);
    const QUrl url = desktop.opened[0];
    QVERIFY(url.isLocalFile());
    QCOMPARE(std::filesystem::path(url.toLocalFile().toStdString()), scope_.dir());
    // The folder is the current directory, which in these tests is the scope's own; the line
    // before compares it as a path, this one as the exact URL.
    QCOMPARE(url, QUrl::fromLocalFile(QDir::currentPath()));

    // Takes effect without setting the hooks again, as they read the field when called. From here
    // the file manager counts as failing.
    desktop.opens = false;
    SeenBox seen;
    ModalSteps steps;
    steps.Then(AcceptBox(&seen));
    MenuItem(window, kOpenDownloadFolderItem)->trigger();
    QVERIFY(steps.WaitDone());
    QCOMPARE(desktop.opened.size(), 2u);
    QCOMPARE(seen.caption, QString("Cannot Open The Download Folder"));
    QCOMPARE(seen.text, QString("Cannot Open The Download Folder"));
    QCOMPARE(seen.details, QDir::currentPath());
    QCOMPARE(seen.icon, QMessageBox::Warning);
  }

  // The run directory is served on loopback, and the browser opened on the copy's start page
  // there; the server is started once and kept; without a browser the URL is shown.
  void browseTheOfflineCopyServesTheRunDirectory() {
    CCrawlerDlg window;
    window.show();
    FakeDesktop desktop;
    window.SetDesktopHooks(desktop.Hooks());
    std::filesystem::create_directories("h+http+8080");
    WriteFileBytes("h+http+8080/index.html", "<p>home</p>");
    // Written after the window is built, because opening the window removes an earlier qr.log. The
    // start page to open is taken from this line of the log.
    WriteFileBytes("qr.log", "- Offline Copy Start Page: h+http+8080/index.html\r\n");
    MenuItem(window, kBrowseOfflineCopyItem)->trigger();
    QVERIFY(window.copyServer());
    const std::string port = std::to_string(window.copyServer()->port());
    QCOMPARE(desktop.opened.size(), 1u);
    QCOMPARE(desktop.opened[0].toString(),
             QString::fromStdString("http://127.0.0.1:" + port + "/h+http+8080/index.html"));
    // A real request, made to the port the window reports, shows that the server answers with the
    // file and not just that a URL was put together.
    QCOMPARE(
        QString::fromStdString(HttpGetBody(window.copyServer()->port(), "/h+http+8080/index.html")),
        QString("<p>home</p>"));

    desktop.opens = false;
    SeenBox seen;
    ModalSteps steps;
    steps.Then(AcceptBox(&seen));
    // The browser is asked again and fails this time, so the URL goes into the box where the user
    // can copy it. The port being the same shows that no second server was started.
    MenuItem(window, kBrowseOfflineCopyItem)->trigger();
    QVERIFY(steps.WaitDone());
    QCOMPARE(desktop.opened.size(), 2u);
    QCOMPARE(std::to_string(window.copyServer()->port()), port);  // the same server
    QCOMPARE(seen.caption, QString("Cannot Open A Browser"));
    QCOMPARE(seen.details,
             QString::fromStdString("http://127.0.0.1:" + port + "/h+http+8080/index.html"));
  }

  void trustCertificatesChecksTheFileWhenItIsChosen_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");  // written to the file unless null
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the test CA") << "ca.pem" << QByteArray() << true;
    QTest::newRow("missing") << "missing.pem" << QByteArray() << false;
    QTest::newRow("not PEM") << "notes.pem" << QByteArray("no certificate here\n") << false;
    // An empty but non-null array, so the file is created with no bytes. The null arrays of the
    // first two rows create nothing: ca.pem is written by the test itself and missing.pem stays
    // missing.
    QTest::newRow("empty") << "empty.pem" << QByteArray("") << false;
  }

  // A refused file changes nothing: neither the tick nor the file trusted before it.
  void trustCertificatesChecksTheFileWhenItIsChosen() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, trusted);
    const std::filesystem::path caFile = scope_.dir() / "ca.pem";
    WriteCertificatePem(caFile, TestCertificates::Get().ca.certificate);
    if (!bytes.isNull()) WriteFileBytes(scope_.dir() / file.toStdString(), bytes.toStdString());
    CCrawlerDlg window;
    window.show();
    FakeDesktop desktop;
    window.SetDesktopHooks(desktop.Hooks());

    // Cancelled: nothing trusted, nothing ticked.
    window.trustItem()->trigger();
    QCOMPARE(desktop.choices, 1);
    QCOMPARE(window.trustedCertificates(), std::string());
    QVERIFY(!window.trustItem()->isChecked());

    // Chosen by a name relative to the window's directory, trusted by its absolute path.
    desktop.chosenFile = file;
    SeenBox seen;
    ModalSteps steps;
    if (!trusted) steps.Then(AcceptBox(&seen));
    window.trustItem()->trigger();
    QVERIFY(steps.WaitDone());
    // The window turns the chosen name into a full path, so the trusted file stays the same one if
    // the current directory changes.
    const std::string absolute = (scope_.dir() / file.toStdString()).string();
    if (trusted) {
      QCOMPARE(window.trustedCertificates(), absolute);
      QVERIFY(window.trustItem()->isChecked());
      QCOMPARE(window.trustItem()->toolTip(), QString::fromStdString(absolute));
      // Chosen again and cancelled: still trusted.
      desktop.chosenFile.clear();
      window.trustItem()->trigger();
      QCOMPARE(window.trustedCertificates(), absolute);
      QVERIFY(window.trustItem()->isChecked());
      return;
    }
    QCOMPARE(seen.caption, QString("Certificates Not Trusted"));
    // Only the beginning is compared, as the reason after the colon differs between a missing
    // file, one without certificates and an empty one.
    QVERIFY2(seen.text.startsWith(
                 QString::fromStdString("cannot read CA certificates from " + absolute + ": ")),
             qPrintable(seen.text));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(window.trustedCertificates(), std::string());
    QVERIFY(!window.trustItem()->isChecked());

    // After a good file, a bad one leaves the good one trusted.
    desktop.chosenFile = "ca.pem";
    window.trustItem()->trigger();
    desktop.chosenFile = file;
    ModalSteps again;
    // The box only has to be closed here; its text was checked above, so nothing is noted.
    again.Then(AcceptBox(nullptr));
    window.trustItem()->trigger();
    QVERIFY(again.WaitDone());
    // The path and the tick are both still those of ca.pem: the new file is checked before either
    // of them is touched.
    QCOMPARE(window.trustedCertificates(), caFile.string());
    QVERIFY(window.trustItem()->isChecked());
  }

  // Without the file the handshake fails its check and the note says so; once the file is
  // trusted the same run stores the site.
  void runsStartedAfterTrustingAFileTrustItsCertificates() {
    WriteCertificatePem(scope_.dir() / "ca.pem", TestCertificates::Get().ca.certificate);
    TestTlsServer server(TestCertificates::Get().good);
    server.Serve("/", Response::Ok("text/html", "<img src=\"o1.gif\">"));
    server.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.httpsItem()->setChecked(true);
    FakeDesktop desktop;
    window.SetDesktopHooks(desktop.Hooks());
    window.show();

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEndAndItsNote());
    // The handshake fails before any request is sent, so the server has seen no path at all, and
    // the failure counts as one of certificate.
    QCOMPARE(server.RequestPaths(), Entries{});
    QCOMPARE(FailureNoteLabel(window)->text(),
             QString("1 download failed (1 certificate): the reasons are in qr.log"));
    QVERIFY(ReadFileBytes(kLogFileName).find("certificate verify failed") != std::string::npos);

    desktop.chosenFile = "ca.pem";
    // Trusted between two runs of the same window: the setting is taken up when the next Start
    // builds its run, with no need for a new window.
    window.trustItem()->trigger();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForRunEndAndItsNote());
    QCOMPARE(server.RequestPaths(), (Entries{"/", "/o1.gif"}));
    QCOMPARE(ReadFileBytes("127.0.0.1/o1.gif"), std::string("GIF89a1"));
    QCOMPARE(FailureNoteLabel(window)->text(), QString());
  }

  // OpenSSL reads the file SSL_CERT_FILE names in place of the system's bundle, for the window's
  // runs as for any program.
  void theWindowTrustsTheFileSslCertFileNames() {
    const std::filesystem::path caFile = scope_.dir() / "ca.pem";
    WriteCertificatePem(caFile, TestCertificates::Get().ca.certificate);
    TestTlsServer server(TestCertificates::Get().good);
    server.Serve("/", Response::Ok("text/html", "trusted"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.httpsItem()->setChecked(true);
    window.show();
    const QByteArray before = qgetenv("SSL_CERT_FILE");
    // Asked separately, because a variable that is set but empty has to be put back as empty and
    // not removed.
    const bool wasSet = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    // Set after the window is built and just before Start, so it is the run that has to pick it
    // up.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(caFile.string()));
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    // The result is kept and checked only after the environment is restored. A failing QVERIFY
    // returns at once and would leave the variable set for the cases that follow.
    const bool ended = WaitForRunEndAndItsNote();
    if (wasSet)
      qputenv("SSL_CERT_FILE", before);
    else
      qunsetenv("SSL_CERT_FILE");
    QVERIFY(ended);
    QCOMPARE(server.RequestPaths(), Entries{"/"});
    QCOMPARE(FailureNoteLabel(window)->text(), QString());
  }

 private:
  // One object for all cases; init and cleanup begin and end it around each, so nothing in a case
  // should use its directory outside that span.
  WindowTestScope scope_;
};

// Provides main with a QApplication, which the widgets need. The class has Q_OBJECT inside a
// source file, so the generated .moc has to be included after it.
QTEST_MAIN(CrawlerDlgTest)
#include "crawler_dlg_test.moc"
