// "Show Log": following qr.log as runs write it (a slice at a time, a log written anew, bytes
// that are not UTF-8), telling its failure lines, and the log window over a real run's log.
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBlock>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/crawler_dlg.h"
#include "app/log_failures.h"
#include "app/log_follower.h"
#include "app/log_window.h"
#include "engine/lists/list_files.h"
#include "log/activity_log.h"
#include "tests/app/modal_steps.h"
#include "tests/app/window_run_steps.h"
#include "tests/support/engine_scope.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using Lines = std::vector<std::string>;

// A line as LogMessage writes it at that level, with a fixed time.
std::string LogLine(int level, const std::string& message) {
  static const char* const kIndents[] = {"", "+---", "+-------", "+-----------"};
  return std::string("Thu Mar 06 14:05:09 1997  ") + kIndents[level] + " - " + message;
}

void Append(const std::string& bytes) {
  WriteFileBytes(kLogFileName, ReadFileBytes(kLogFileName) + bytes);
}

QStringList ViewLines(QPlainTextEdit* view) {
  QStringList lines;
  for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
    lines << block.text();
  if (lines == QStringList{""}) lines.clear();  // the empty view's one empty block
  return lines;
}

// Follows until what is on disk has been read.
void CatchUp(LogWindow& window) {
  for (int i = 0; i < 100000; ++i) {
    window.FollowNow();
    if (window.caughtUp()) return;
  }
}

}  // namespace

class LogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { dir_ = std::make_unique<ScopedTempDir>(); }
  void cleanup() {
    QVERIFY2(WaitForRunEnd(), "a crawl thread did not end");
    dir_.reset();
  }

  // Whole lines only, without their CR LF; a line still being written waits for its end.
  void theFollowerTakesWhatWasAppendedLineByLine() {
    LogFollower follower(kLogFileName);
    LogRead read = follower.Read();
    QVERIFY(read.missing);
    QVERIFY(!read.startedAnew);
    WriteFileBytes(kLogFileName, "one\r\ntwo\r\nthr");
    read = follower.Read();
    QVERIFY(!read.missing);
    QCOMPARE(read.lines, (Lines{"one", "two"}));
    QVERIFY(follower.Read().lines.empty());
    Append("ee\r\n\r\nfour\n");
    read = follower.Read();
    QCOMPARE(read.lines, (Lines{"three", "", "four"}));
    QVERIFY(!read.startedAnew);
  }

  // A log deleted (and then written anew, as the next start of a run does) or cut shorter is
  // another log: the follower says so and reads the new one from its start.
  void aLogWrittenAnewIsReadFromItsStart_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted and written anew") << "new";
    QTest::newRow("cut shorter") << "shorter";
    QTest::newRow("same length, other first bytes") << "rewritten";
  }

  void aLogWrittenAnewIsReadFromItsStart() {
    QFETCH(QString, how);
    WriteFileBytes(kLogFileName, "Thu Mar 06 14:05:09 1997   - first run\r\n");
    LogFollower follower(kLogFileName);
    QCOMPARE(follower.Read().lines, Lines{"Thu Mar 06 14:05:09 1997   - first run"});
    std::filesystem::remove(kLogFileName);
    const LogRead gone = follower.Read();
    QVERIFY(gone.missing);
    QVERIFY(gone.startedAnew);
    WriteFileBytes(kLogFileName, "Thu Mar 06 14:05:09 1997   - first run\r\n");
    follower.Read();
    if (how == "new") {
      std::filesystem::remove(kLogFileName);
      WriteFileBytes(kLogFileName, "Fri Mar 07 09:00:00 1997   - second run\r\nmore\r\n");
    } else if (how == "shorter") {
      WriteFileBytes(kLogFileName, "x\r\n");
    } else {
      WriteFileBytes(kLogFileName, "Fri Mar 07 09:00:00 1997   - other run\r\n");
    }
    const LogRead read = follower.Read();
    QVERIFY(read.startedAnew);
    QVERIFY(!read.lines.empty());
    QVERIFY(read.lines[0] != "Thu Mar 06 14:05:09 1997   - first run");
  }

  // A large log comes a slice at a time: no look reads more than its budget.
  void aLargeLogIsReadASliceAtATime() {
    std::string log;
    for (int i = 0; i < 20000; ++i)
      log += LogLine(2, "HREF Added http://h/" + std::to_string(i)) + "\r\n";
    WriteFileBytes(kLogFileName, log);
    constexpr std::size_t kBudget = 64 * 1024;
    LogFollower follower(kLogFileName, kBudget);
    std::size_t lines = 0;
    int looks = 0;
    for (;;) {
      const LogRead read = follower.Read();
      ++looks;
      std::size_t bytes = 0;
      for (const std::string& line : read.lines) bytes += line.size() + 2;
      QVERIFY(bytes <= kBudget + LogFollower::kMaxLineBytes);
      lines += read.lines.size();
      if (!read.more) break;
    }
    QCOMPARE(lines, std::size_t{20000});
    QVERIFY(looks >= int(log.size() / kBudget));
  }

  // Only a regular file is read: a FIFO under the name is not waited on, a link not followed.
  void onlyARegularFileIsRead() {
    QCOMPARE(mkfifo(kLogFileName, 0600), 0);
    LogFollower follower(kLogFileName);
    QVERIFY(follower.Read().missing);
    std::filesystem::remove(kLogFileName);
    WriteFileBytes("elsewhere.log", "secret\r\n");
    std::filesystem::create_symlink("elsewhere.log", kLogFileName);
    const LogRead read = follower.Read();
    QVERIFY(read.missing);
    QVERIFY(read.lines.empty());
  }

  void aLineLongerThanTheLimitComesInPieces() {
    WriteFileBytes(kLogFileName, std::string(LogFollower::kMaxLineBytes + 10, 'x'));
    LogFollower follower(kLogFileName);
    const LogRead read = follower.Read();
    QCOMPARE(read.lines.size(), std::size_t{1});
    QCOMPARE(read.lines[0].size(), LogFollower::kMaxLineBytes);
  }

  void failureLinesAreToldByLevelAndMessage_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failed");
    const auto row = [](const char* name, int level, const char* message, bool failed) {
      QTest::newRow(name) << QString::fromStdString(LogLine(level, message)) << failed;
    };
    row("an unsuccessful status", 3, "ERROR -- HTTP/1.0 404 Not Found.", true);
    row("a redirect", 3, "Resource Moved To...", false);
    row("a refused connection", 2, "Connection to 127.0.0.1 failed", true);
    row("a TLS failure", 2, "TLS with h failed: certificate verify failed (self-signed)", true);
    row("a reset body", 2, "Connection reset after 50 of 100 bytes", true);
    row("a body closed short", 2, "Connection closed after 50 of 100 bytes (Content-Length)", true);
    row("a receive time-out", 2, "Timed out after 60 s waiting for data from h", true);
    row("a file not written", 2, "UNABLE TO WRITE FILE - h\\a.gif: No space left on device", true);
    row("a URL not fetched", 0, "ERROR: URL must begin with http://  >>ftp://h/<<", true);
    row("storing ended", 0,
        "Files can no longer be stored here (No space left on device): the run stops", true);
    row("a body read", 2, "Read 1234 bytes", false);
    row("a body at its size limit", 2, "Body cut at the size limit of 10 bytes", false);
    row("a file kept", 2, "Not Modified, Kept h\\index.html", false);
    row("no close_notify", 2, "Connection with h ended without TLS close_notify", false);
    row("a link", 2, "HREF Added http://h/ERROR -- x", false);
    row("a retrieval begun", 1, "Processing http://h/ERROR -- x ", false);
    row("a status line at the wrong level", 2, "ERROR -- HTTP/1.0 404 Not Found.", false);
    QTest::newRow("no time stamp") << "ERROR -- HTTP/1.0 404 Not Found." << false;
    QTest::newRow("empty") << "" << false;
  }

  void failureLinesAreToldByLevelAndMessage() {
    QFETCH(QString, line);
    QFETCH(bool, failed);
    QCOMPARE(SaysRetrievalFailed(line.toStdString()), failed);
  }

  // The failures view: each failed retrieval's URL line, its level-0 details before the first
  // failure, its failure lines; nothing of the retrievals that went well.
  void theDigestPicksEachFailedRetrievalWithItsUrl() {
    const Lines log = {
        LogLine(0, "Started Vask Thread"),
        LogLine(1, "Processing http://good/ "),
        LogLine(2, "Read 10 bytes"),
        LogLine(1, "Processing http://gone/ "),
        LogLine(0, "Error -2: Unable to resolve IP address for 'gone'."),
        LogLine(0, "filladdr() failed"),
        LogLine(2, "Connection to gone failed"),
        LogLine(1, "Processing http://h/big.gif "),
        LogLine(2, "SRC Added http://h/x.gif"),
        LogLine(2, "Connection reset after 5 of 10 bytes"),
        LogLine(2, "UNABLE TO WRITE FILE - h\\big.gif: No space left on device"),
        LogLine(0, "Ending Vask Thread"),
    };
    FailureDigest digest;
    std::vector<std::size_t> shown;
    std::vector<bool> failures;
    for (std::size_t i = 0; i < log.size(); ++i)
      for (const FailureViewLine& line : digest.Take(i, log[i])) {
        QCOMPARE(line.text, log[line.number]);
        shown.push_back(line.number);
        failures.push_back(line.failure);
      }
    QCOMPARE(shown, (std::vector<std::size_t>{3, 4, 5, 6, 7, 9, 10}));
    QCOMPARE(failures, (std::vector<bool>{false, false, false, true, false, true, true}));
    QCOMPARE(digest.failedRetrievals(), 2);
  }

  // A try that failed and is made again is shown with its "Retrying" line, and counts as a failed
  // retrieval only when the last try fails as well.
  void aTryMadeAgainCountsOnlyWhenTheLastTryFails() {
    const Lines log = {
        LogLine(1, "Processing http://h/busy.html "),
        LogLine(3, "ERROR -- HTTP/1.0 503 Busy\r."),
        LogLine(2, "Retrying (2 of 3) after 1 s"),
        LogLine(2, "Read 7 bytes"),
        LogLine(1, "Processing http://h/down.html "),
        LogLine(2, "Connection to h failed"),
        LogLine(2, "Retrying (2 of 2) after 1 s"),
        LogLine(2, "Connection to h failed"),
        LogLine(1, "Processing http://h/fine.html "),
        LogLine(2, "Retrying (2 of 2) after 1 s"),  // after no failure line: not the view's
    };
    FailureDigest digest;
    std::vector<std::size_t> shown;
    std::vector<int> counted;
    for (std::size_t i = 0; i < log.size(); ++i) {
      for (const FailureViewLine& line : digest.Take(i, log[i])) shown.push_back(line.number);
      counted.push_back(digest.failedRetrievals());
    }
    QCOMPARE(shown, (std::vector<std::size_t>{0, 1, 2, 4, 5, 6, 7}));
    QCOMPARE(counted, (std::vector<int>{0, 1, 0, 0, 0, 1, 0, 1, 1, 1}));
    QVERIFY(BeginsRetry(log[2]));
    QVERIFY(!BeginsRetry(LogLine(3, "Retrying (2 of 3) after 1 s")));
  }

  // A run with "Tries" set in the Download Options: a page answered 503 and then 200 is no
  // failure, one answered 503 twice is; the window's failure line and the log window agree.
  void theLogWindowAndTheFailureLineAgreeOnTriesMadeAgain() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<a href=\"busy.html\"><a href=\"down.html\">"));
    server.ServeInTurn("/busy.html", {Response::Status(503, "Busy", "", "busy"),
                                      Response::Ok("text/html", "at last")});
    server.Serve("/down.html", Response::Status(503, "Busy", "", "busy"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    WriteFileBytes("Quorrel.conf", "[downloadOptions]\ntries=2\n");
    QSettings settings(QDir::current().filePath("Quorrel.conf"), QSettings::IniFormat);
    EngineTestScope engine;
    CCrawlerDlg window(nullptr, &settings);
    window.SetCrawlSettings(TestSettings());
    window.show();
    QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(IDC_START)), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    DeliverPendingEvents();
    QCOMPARE(server.RequestPaths(),
             (Lines{"/", "/busy.html", "/busy.html", "/down.html", "/down.html"}));
    QVERIFY2(window.ControlText(IDC_FAILURE_NOTE).starts_with("1 download failed"),
             window.ControlText(IDC_FAILURE_NOTE).c_str());

    window.OnShowLog();
    LogWindow& log = *window.logWindow();
    CatchUp(log);
    QCOMPARE(log.statusText().left(19), QString("1 failed retrieval,"));
  }

  // A real run's failures, a 404 and a refused connection (each with its URL), and a page read
  // whole: the window finds as many failed retrievals as the line beside STOP counts, and Next
  // and Previous Failure go from one failure line to the other.
  void theLogWindowFindsTheFailuresOfARealRun() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<a href=\"missing.html\">"));
    server.Serve("/missing.html", Response::NotFound());
    RefusingPort refusing;
    const std::string refusedUrl =
        "http://127.0.0.1:" + std::to_string(refusing.port()) + "/gone.html";
    WriteFileBytes(kPageListFile, server.Url("/") + "\n" + refusedUrl + "\n");
    EngineTestScope engine;
    CCrawlerDlg window;
    window.SetCrawlSettings(TestSettings());
    window.show();
    QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(IDC_START)), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    DeliverPendingEvents();
    QVERIFY(window.ControlText(IDC_FAILURE_NOTE).starts_with("2 downloads failed"));

    window.OnShowLog();
    LogWindow& log = *window.logWindow();
    QVERIFY(log.isVisible());
    CatchUp(log);
    QCOMPARE(log.statusText().left(20), QString("2 failed retrievals,"));
    QCOMPARE(log.folderText(), "qr.log in " + QDir::currentPath());
    const QStringList all = ViewLines(log.allLinesView());
    QCOMPARE(all.size(), QString::fromStdString(ReadFileBytes(kLogFileName)).count("\r\n"));

    QTest::mouseClick(log.failuresOnlyBox(), Qt::LeftButton);
    QCOMPARE(log.shownView(), log.failuresView());
    const QStringList failures = ViewLines(log.failuresView());
    QCOMPARE(failures.size(), 4);
    QVERIFY(failures[0].endsWith("Processing " + QString::fromStdString(refusedUrl) + " "));
    QVERIFY(failures[1].endsWith("Connection to 127.0.0.1 failed"));
    QVERIFY(failures[2].endsWith("Processing " +
                                 QString::fromStdString(server.Url("/missing.html")) + " "));
    QVERIFY(failures[3].contains("ERROR -- HTTP/1.0 404"));

    // In the view of every line, from the top: the first failure, the next, and back.
    QTest::mouseClick(log.failuresOnlyBox(), Qt::LeftButton);
    QTextCursor top(log.allLinesView()->document());
    log.allLinesView()->setTextCursor(top);
    const auto selected = [&log] { return log.allLinesView()->textCursor().selectedText(); };
    QTest::mouseClick(log.nextFailureButton(), Qt::LeftButton);
    QVERIFY2(selected().endsWith("Connection to 127.0.0.1 failed"), qPrintable(selected()));
    QApplication::setActiveWindow(&log);  // as the user's click in it makes it
    QTest::keyClick(log.allLinesView(), Qt::Key_F3);
    QVERIFY(selected().contains("ERROR -- HTTP/1.0 404"));
    QTest::mouseClick(log.nextFailureButton(), Qt::LeftButton);  // none after the last
    QVERIFY(selected().contains("ERROR -- HTTP/1.0 404"));
    QTest::mouseClick(log.previousFailureButton(), Qt::LeftButton);
    QVERIFY(selected().endsWith("Connection to 127.0.0.1 failed"));
  }

  // Shown, the window follows the log by itself: lines appended come up, a log written anew
  // empties the views first. Bytes that are not UTF-8 show as the lists show them.
  void theLogWindowFollowsTheLogLive() {
    LogWindow window(QDir::currentPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(
        ServeEventsUntil([&] { return window.statusText() == "No qr.log in this folder yet"; }));
    Append(LogLine(1, "Processing http://h/caf\xE9.html ") + "\r\n");
    QVERIFY(ServeEventsUntil([&] { return ViewLines(window.allLinesView()).size() == 1; }));
    QVERIFY(ViewLines(window.allLinesView())[0].endsWith(QString::fromUtf16(u"caf\u00E9.html ")));
    Append(LogLine(3, "ERROR -- HTTP/1.0 500 Oops.") + "\r\n");
    QVERIFY(ServeEventsUntil([&] { return ViewLines(window.failuresView()).size() == 2; }));
    QVERIFY(window.statusText().startsWith("1 failed retrieval,"));

    std::filesystem::remove(kLogFileName);
    WriteFileBytes(kLogFileName, LogLine(0, "Started Vask Thread") + "\r\n");
    QVERIFY(ServeEventsUntil([&] {
      return ViewLines(window.allLinesView()) ==
             QStringList{QString::fromStdString(LogLine(0, "Started Vask Thread"))};
    }));
    QVERIFY(ViewLines(window.failuresView()).isEmpty());
    QVERIFY(window.statusText().startsWith("No failed retrievals"));
  }

  // The view of every line keeps the last lines; Next Failure still finds the failures shown.
  void aLogBeyondTheViewsMaximumKeepsItsLastLines() {
    std::string log;
    const int total = LogWindow::kMaxShownLines + 1000;
    for (int i = 0; i < total; ++i) {
      log += LogLine(2, "HREF Added http://h/" + std::to_string(i)) + "\r\n";
      if (i == 10 || i == total - 10)
        log += LogLine(3, "ERROR -- HTTP/1.0 404 Not Found.") + "\r\n";
    }
    WriteFileBytes(kLogFileName, log);
    LogWindow window(QDir::currentPath(), nullptr, 4 * 1024 * 1024);
    CatchUp(window);
    QCOMPARE(window.allLinesView()->document()->blockCount(), LogWindow::kMaxShownLines);
    QVERIFY(window.statusText().contains("the last 200000 shown"));
    QVERIFY(window.statusText().startsWith("2 failed retrievals"));
    window.allLinesView()->setTextCursor(QTextCursor(window.allLinesView()->document()));
    window.NextFailure();
    QVERIFY(window.allLinesView()->textCursor().selectedText().contains("ERROR -- HTTP/1.0 404"));
    QVERIFY(window.allLinesView()->textCursor().blockNumber() > LogWindow::kMaxShownLines - 20);
    QCOMPARE(ViewLines(window.failuresView()).size(), 2);
  }

 private:
  std::unique_ptr<ScopedTempDir> dir_;
};

QTEST_MAIN(LogWindowTest)
#include "log_window_test.moc"
