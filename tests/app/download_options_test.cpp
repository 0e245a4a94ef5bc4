// "Download Options...": the dialog's fields read as the runner reads its options (the same
// values taken, the same faults refused, with the box that says why), the dialog by keyboard
// alone, the options kept in the user's settings and restored at the next start, and runs
// started with them set, as the test server and the pacing point see them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/crawler_dlg.h"
#include "app/download_options.h"
#include "app/download_options_dlg.h"
#include "cli/options.h"
#include "engine/lists/list_files.h"
#include "tests/app/menu_watch.h"
#include "tests/app/modal_steps.h"
#include "tests/app/window_run_steps.h"
#include "tests/app/window_test_scope.h"
#include "tests/support/engine_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using Paths = std::vector<std::string>;

// Settings of a user of their own, in a file of the test's folder.
std::unique_ptr<QSettings> SettingsIn(const std::filesystem::path& file) {
  return std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
}

QString Joined(const std::vector<std::string>& items) {
  QStringList joined;
  for (const std::string& item : items) joined << QString::fromStdString(item);
  return joined.join('|');
}

// The value a field's text became in a run's settings, written as the table writes it.
QString AppliedValue(int field, const CrawlSettings& settings) {
  switch (field) {
    case IDC_ACCEPT:
      return Joined(settings.scope.accept);
    case IDC_REJECT:
      return Joined(settings.scope.reject);
    case IDC_WAIT:
      return QString::number(settings.pace.wait.count());
    case IDC_LIMIT_RATE:
      return QString::number(settings.pace.limitRateBytes);
    case IDC_TRIES:
      return QString::number(settings.pace.tries);
    case IDC_USER_AGENT:
      return QString::fromStdString(settings.session.identity.userAgent.value_or("(none)"));
  }
  return QString();
}

// The same value as the runner took it from its command line.
QString RunnerValue(int field, const RunnerOptions& options) {
  CrawlSettings settings;
  settings.scope = options.scope;
  settings.pace.wait = std::chrono::milliseconds(options.waitMs);
  settings.pace.limitRateBytes = options.limitRate;
  settings.pace.tries = options.tries;
  settings.session.identity.userAgent = options.userAgent;
  return AppliedValue(field, settings);
}

const char* RunnerOption(int field) {
  switch (field) {
    case IDC_ACCEPT:
      return "--accept";
    case IDC_REJECT:
      return "--reject";
    case IDC_WAIT:
      return "--wait";
    case IDC_LIMIT_RATE:
      return "--limit-rate";
    case IDC_USER_AGENT:
      return "--user-agent";
  }
  return "--tries";
}

// Presses the key once the step that calls this has returned: OK opens a box of its own, which a
// step must not wait in.
void PressLater(QWidget* widget, Qt::Key key) {
  QTimer::singleShot(0, widget, [widget, key] { QTest::keyClick(widget, key); });
}

QLineEdit* Field(QWidget* dialog, int id) {
  return qobject_cast<QLineEdit*>(static_cast<TemplateDialog*>(dialog)->Control(id));
}

// ----- the time of a run's waits ----------------------------------------------------------------

using TimePoint = std::chrono::steady_clock::time_point;

// The waits a run asked of the pacing point, in order; its time moves on only by them, so that
// nothing is slept and nothing depends on the machine's speed. One job: every wait is the crawl
// thread's.
struct AskedWaits {
  std::mutex mutex;
  TimePoint now{};
  std::vector<std::pair<PacedWait, long long>> asked;  // milliseconds

  std::vector<long long> Of(PacedWait kind) {
    std::lock_guard lock(mutex);
    std::vector<long long> lengths;
    for (const auto& [what, length] : asked)
      if (what == kind) lengths.push_back(length);
    return lengths;
  }
};

CrawlSettings MeasuredSettings(AskedWaits& waits) {
  CrawlSettings settings = TestSettings();
  settings.pacing.now = [&waits] {
    std::lock_guard lock(waits.mutex);
    return waits.now;
  };
  settings.pacing.waitObserver = [&waits](PacedWait kind, std::chrono::microseconds length) {
    std::lock_guard lock(waits.mutex);
    waits.now += length;
    waits.asked.emplace_back(kind,
                             std::chrono::duration_cast<std::chrono::milliseconds>(length).count());
  };
  return settings;
}

}  // namespace

class DownloadOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { scope_.Begin(); }
  void cleanup() { scope_.End(); }

  void eachFieldReadsAsTheRunnerReadsItsOption_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("applied");  // the value in the run's settings; for a refusal, none
    QTest::addColumn<QString>("refusal");  // the box's text; empty when the dialog takes it
    QTest::addColumn<QString>("runnerError");  // the runner's complaint; empty when it takes it
    const QString seconds =
        "needs a number of seconds (decimals allowed; m, h, d for minutes, hours, days)";
    const QString rate = "needs bytes a second: N, NK or NM (decimals allowed)";
    const QString tries = "needs a number of tries from 1 to 1000, or 0 or inf for 1000";
    const auto taken = [](const char* name, int field, const char* typed, const char* applied) {
      QTest::newRow(name) << field << typed << applied << ""
                          << "";
    };
    const auto refused = [](const char* name, int field, const char* typed, const QString& box,
                            const QString& runner) {
      QTest::newRow(name) << field << typed << "" << box << runner;
    };
    taken("wait in seconds", IDC_WAIT, "1.5", "1500");
    taken("wait in minutes", IDC_WAIT, "2m", "120000");
    taken("wait of a tenth of a millisecond", IDC_WAIT, "0.0001", "1");
    taken("wait of a day", IDC_WAIT, "1d", "86400000");
    taken("no wait", IDC_WAIT, "0", "0");
    refused("wait not a number", IDC_WAIT, "abc", "\"Wait\" " + seconds + ", not \"abc\".",
            "option --wait " + seconds + ", not \"abc\"");
    refused("wait with an exponent", IDC_WAIT, "1e3", "\"Wait\" " + seconds + ", not \"1e3\".",
            "option --wait " + seconds + ", not \"1e3\"");
    refused("wait past a day", IDC_WAIT, "86401",
            "\"Wait\" takes at most 86400 seconds (1d), not \"86401\".",
            "option --wait takes at most 86400 seconds (1d), not \"86401\"");
    taken("rate in KiB", IDC_LIMIT_RATE, "20k", "20480");
    taken("rate with decimals", IDC_LIMIT_RATE, "2.5K", "2560");
    taken("no rate limit", IDC_LIMIT_RATE, "0", "0");
    refused("rate in GiB", IDC_LIMIT_RATE, "1G", "\"Limit Rate\" " + rate + ", not \"1G\".",
            "option --limit-rate " + rate + ", not \"1G\"");
    refused("rate past 1024M", IDC_LIMIT_RATE, "1024.5M",
            "\"Limit Rate\" takes at most 1073741824 bytes a second (1024M), not \"1024.5M\".",
            "option --limit-rate takes at most 1073741824 bytes a second (1024M), not "
            "\"1024.5M\"");
    taken("three tries", IDC_TRIES, "3", "3");
    taken("inf tries", IDC_TRIES, "INF", "1000");
    taken("0 tries", IDC_TRIES, "0", "1000");
    refused("tries past 1000", IDC_TRIES, "1001",
            "\"Tries\" takes at most 1000 tries, not \"1001\".",
            "option --tries takes at most 1000 tries, not \"1001\"");
    refused("negative tries", IDC_TRIES, "-1", "\"Tries\" " + tries + ", not \"-1\".",
            "option --tries " + tries + ", not \"-1\"");
    refused("tries with decimals", IDC_TRIES, "2.5", "\"Tries\" " + tries + ", not \"2.5\".",
            "option --tries " + tries + ", not \"2.5\"");
    taken("accept suffixes and patterns", IDC_ACCEPT, "jpg,*.png,a?c", "jpg|*.png|a?c");
    taken("accept with empty items", IDC_ACCEPT, ",jpg,,", "jpg");
    taken("blanks inside a list stay", IDC_ACCEPT, "jpg, png", "jpg| png");
    refused("accept an open bracket", IDC_ACCEPT, "*.jpg,[ab",
            "In \"Accept Files\", \"[ab\" has a '[' that no ']' closes.",
            "option --accept: \"[ab\" has a '[' that no ']' closes");
    refused("accept commas alone", IDC_ACCEPT, ",,",
            "\"Accept Files\" needs at least one suffix or pattern, not \",,\".",
            "option --accept needs at least one suffix or pattern");
    taken("reject", IDC_REJECT, "zip,.pdf", "zip|.pdf");
    taken("user agent", IDC_USER_AGENT, "Mozilla/5.0 (X11; Linux)", "Mozilla/5.0 (X11; Linux)");
    refused("reject an open bracket", IDC_REJECT, "x,[z",
            "In \"Reject Files\", \"[z\" has a '[' that no ']' closes.",
            "option --reject: \"[z\" has a '[' that no ']' closes");
  }

  // The dialog takes what the runner takes, into the same value, and refuses what it refuses, in
  // its words: the box names the field, and the dialog stays open with the field's text selected.
  void eachFieldReadsAsTheRunnerReadsItsOption() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, applied);
    QFETCH(QString, refusal);
    QFETCH(QString, runnerError);

    const ParsedCommandLine runner = ParseCommandLine({RunnerOption(field), typed.toStdString()});
    QCOMPARE(QString::fromStdString(runner.error), runnerError);
    if (runnerError.isEmpty()) QCOMPARE(RunnerValue(field, runner.options), applied);

    CDownloadOptionsDlg dialog;
    SeenBox seen;
    bool selectedAfterBox = false;
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      if (widget != &dialog) return false;
      QTest::keyClicks(Field(widget, field), typed);
      PressLater(Field(widget, field), Qt::Key_Return);  // a refusal's box opens from OK
      return true;
    });
    if (!refusal.isEmpty()) {
      steps.Then(AcceptBox(&seen));
      steps.Then([&](QWidget* widget) {
        if (widget != &dialog) return false;
        QLineEdit* edit = Field(widget, field);
        selectedAfterBox = dialog.focusWidget() == edit && edit->selectedText() == typed;
        QTest::keyClick(widget, Qt::Key_Escape);
        return true;
      });
    }
    const int result = dialog.exec();
    QVERIFY(steps.WaitDone(1000));
    if (!refusal.isEmpty()) {
      QCOMPARE(result, int(QDialog::Rejected));
      QCOMPARE(seen.caption, QString(kDownloadOptionRefusedCaption));
      QCOMPARE(seen.text, refusal);
      QCOMPARE(seen.icon, QMessageBox::Warning);
      QVERIFY(selectedAfterBox);
      QCOMPARE(dialog.m_options, DownloadOptions{});  // the options it opened with
      return;
    }
    QCOMPARE(result, int(QDialog::Accepted));
    CrawlSettings settings;
    QVERIFY(!ApplyDownloadOptions(dialog.m_options, settings));
    QCOMPARE(AppliedValue(field, settings), applied);
  }

  // Empty and blank fields are options not set; blanks at a field's ends are passed over, which
  // the command line, with no blanks around a value, does not need.
  void emptyAndBlankFieldsSetNothing() {
    DownloadOptions options;
    options.accept = "   ";
    options.wait = "\t";
    QVERIFY(!CheckDownloadOptions(options));
    CrawlSettings settings;
    ApplyDownloadOptions(options, settings);
    QVERIFY(!settings.scope.Any());
    QCOMPARE(settings.pace.wait.count(), 0);
    options.wait = " 2 ";
    options.tries = " 3";
    ApplyDownloadOptions(options, settings);
    QCOMPARE(settings.pace.wait.count(), 2000);
    QCOMPARE(settings.pace.tries, 3);
    QVERIFY(!settings.session.identity.userAgent);
  }

  // A user agent that would break its request line (pasted, or edited into the settings by hand)
  // is refused as the runner refuses it, and never restored.
  void aUserAgentWithALineBreakIsRefused() {
    DownloadOptions options;
    options.userAgent = "Agent\r\nCookie: x";
    const std::optional<DownloadOptionFault> fault = CheckDownloadOptions(options);
    QVERIFY(fault);
    QVERIFY(fault->field == DownloadOptionField::UserAgent);
    QCOMPARE(QString::fromStdString(fault->reason), QString("\"User Agent\" holds a line break."));
    const ParsedCommandLine runner = ParseCommandLine({"--user-agent", options.userAgent});
    QVERIFY(QString::fromStdString(runner.error).endsWith(" holds a line break"));
    auto settings = SettingsIn(scope_.dir() / "Quorrel.conf");
    settings->setValue("downloadOptions/userAgent", QString::fromStdString(options.userAgent));
    QCOMPARE(RestoredDownloadOptions(settings.get()).userAgent, std::string());
  }

  // From the menu by keyboard alone: Alt+Space, P; the first control has the focus; each field is
  // reached by its access key, the check boxes ticked by theirs or Space; Enter is OK. Opened
  // again it shows what it closed with, and Escape leaves the options as they were.
  void theDialogIsUsedByKeyboardAlone() {
    const std::filesystem::path file = scope_.dir() / "Quorrel.conf";
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!window.downloadOptionsItem()->isChecked());

    QString focusedAtOpening;
    QPoint openedAt;
    MenuWatch menu;
    menu.ActWhenOpen([](QMenu* open) { QTest::keyClick(open, Qt::Key_P); });
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      auto* dialog = qobject_cast<CDownloadOptionsDlg*>(widget);
      if (!dialog || QApplication::activeWindow() != dialog) return false;
      openedAt = dialog->pos();
      focusedAtOpening = QApplication::focusWidget()->objectName();
      const auto typeAt = [dialog](Qt::Key key, const char* text) {
        QTest::keyClick(dialog, key, Qt::AltModifier);
        QTest::keyClicks(QApplication::focusWidget(), text);
      };
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      typeAt(Qt::Key_A, "*.png");
      typeAt(Qt::Key_R, "*.zip");
      typeAt(Qt::Key_W, "1.5");
      typeAt(Qt::Key_L, "20k");
      typeAt(Qt::Key_T, "3");
      typeAt(Qt::Key_E, "Agent/2");
      QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);  // a click, shown before it lands
      auto* random = qobject_cast<QCheckBox*>(dialog->Control(IDC_RANDOM_WAIT));
      ServeEventsUntil([random] { return random->isChecked(); }, 1000);
      PressLater(QApplication::focusWidget(), Qt::Key_Return);
      return true;
    });
    QTest::keyClick(window.Control(IDC_TOKEN_LIST), Qt::Key_Space, Qt::AltModifier);
    QVERIFY(steps.WaitDone());
    QVERIFY(menu.opened);
    QCOMPARE(focusedAtOpening, QString("control%1").arg(IDC_NO_PARENT));
    QCOMPARE(openedAt, window.mapToGlobal(QPoint(0, 0)));
    DownloadOptions expected{true, "*.png", "*.zip", "1.5", true, "20k", "3", "Agent/2"};
    QCOMPARE(window.downloadOptions(), expected);
    QVERIFY(window.downloadOptionsItem()->isChecked());

    QString shownWait;
    bool shownNoParent = false;
    ModalSteps again;
    again.Then([&](QWidget* widget) {
      auto* dialog = qobject_cast<CDownloadOptionsDlg*>(widget);
      if (!dialog || QApplication::activeWindow() != dialog) return false;
      shownWait = Field(dialog, IDC_WAIT)->text();
      shownNoParent = qobject_cast<QCheckBox*>(dialog->Control(IDC_NO_PARENT))->isChecked();
      QTest::keyClick(dialog, Qt::Key_W, Qt::AltModifier);
      QTest::keyClicks(QApplication::focusWidget(), "9");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      return true;
    });
    window.downloadOptionsItem()->trigger();
    QVERIFY(again.WaitDone());
    QCOMPARE(shownWait, QString("1.5"));
    QVERIFY(shownNoParent);
    QCOMPARE(window.downloadOptions(), expected);
    QVERIFY(window.downloadOptionsItem()->isChecked());  // the trigger's own toggle undone
  }

  // A new user: every option off and nothing written, also after OK with nothing changed. Set,
  // they are written at OK and restored by the next window; Cancel writes nothing; cleared, they
  // are off at the next start.
  void theOptionsAreKeptAndRestoredAtTheNextStart() {
    const std::filesystem::path file = scope_.dir() / "settings" / "Quorrel.conf";
    const DownloadOptions set{true, "*.png", "", "2", false, "", "inf", "Agent/2"};
    {
      auto settings = SettingsIn(file);
      CCrawlerDlg window(nullptr, settings.get());
      QCOMPARE(window.downloadOptions(), DownloadOptions{});
      Answer(window, DownloadOptions{}, Qt::Key_Return);
      QVERIFY(!std::filesystem::exists(file));
      Answer(window, set, Qt::Key_Return);
    }
    const std::string written = ReadFileBytes(file);
    QVERIFY2(written.find("[downloadOptions]") != std::string::npos, written.c_str());
    QVERIFY(written.find("noParent=true") != std::string::npos);
    QVERIFY(written.find("wait=2") != std::string::npos);
    QVERIFY(written.find("tries=inf") != std::string::npos);
    QVERIFY(written.find("userAgent=Agent/2") != std::string::npos);
    {
      auto settings = SettingsIn(file);
      CCrawlerDlg window(nullptr, settings.get());
      QCOMPARE(window.downloadOptions(), set);
      QVERIFY(window.downloadOptionsItem()->isChecked());
      QCOMPARE(
          SettingsOfStartedRun(TestSettings(), false, false, window.downloadOptions()).scope.accept,
          std::vector<std::string>{"*.png"});
      DownloadOptions other;
      other.accept = "*.gif";
      Answer(window, other, Qt::Key_Escape);
      QCOMPARE(ReadFileBytes(file), written);
      Answer(window, DownloadOptions{}, Qt::Key_Return);
      QVERIFY(!window.downloadOptionsItem()->isChecked());
    }
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    QCOMPARE(window.downloadOptions(), DownloadOptions{});
    QVERIFY(!window.downloadOptionsItem()->isChecked());
  }

  void whatDoesNotReadIsRestoredAsOff_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("a wait that is no number") << "wait=abc";
    QTest::newRow("too many tries") << "tries=5000";
    QTest::newRow("an open bracket") << "accept=[ab";
    QTest::newRow("a list of several values") << "reject=zip, pdf";
    QTest::newRow("a switch that is no boolean") << "noParent=yes";
  }

  // A value written by hand that does not read leaves its option off; the others stay.
  void whatDoesNotReadIsRestoredAsOff() {
    QFETCH(QString, line);
    const std::filesystem::path file = scope_.dir() / "Quorrel.conf";
    WriteFileBytes(file, "[downloadOptions]\nlimitRate=1k\n" + line.toStdString() + "\n");
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    DownloadOptions expected;
    expected.limitRate = "1k";
    QCOMPARE(window.downloadOptions(), expected);
  }

  // Settings that cannot be written (a directory stands where the file would be) are told; the
  // options still count for this window's runs.
  void optionsThatCannotBeKeptAreTold() {
    const std::filesystem::path file = scope_.dir() / "Quorrel.conf";
    std::filesystem::create_directory(file);
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    window.show();
    SeenBox seen;
    DownloadOptions noParent;
    noParent.noParent = true;
    Answer(window, noParent, Qt::Key_Return, &seen);
    QCOMPARE(seen.caption, QString("Cannot Keep The Download Options"));
    QCOMPARE(seen.text, "The download options could not be kept in " +
                            QString::fromStdString(file.string()) +
                            ": they count until the window closes, and the next start will not "
                            "have them.");
    QVERIFY(window.downloadOptions().noParent);
  }

  // The options go into the started run as the five-at-once switch does; its fixed pauses are
  // left out, the waits asked for stay.
  void theOptionsGoIntoTheStartedRunBesideTheSwitches() {
    const DownloadOptions options{true, "jpg", "zip", "1.5", true, "20k", "3", "Agent/2"};
    const CrawlSettings window;
    const CrawlSettings run = SettingsOfStartedRun(window, true, true, options);
    QCOMPARE(run.fetch.jobs, kWindowJobs);
    QVERIFY(run.pacing.mode == PacingMode::SkipFixedPauses);
    QVERIFY(run.retrieval.updateMode);
    QVERIFY(run.scope.noParent);
    QCOMPARE(run.scope.accept, std::vector<std::string>{"jpg"});
    QCOMPARE(run.scope.reject, std::vector<std::string>{"zip"});
    QCOMPARE(run.pace.wait.count(), 1500);
    QVERIFY(run.pace.randomWait);
    QCOMPARE(run.pace.limitRateBytes, 20480);
    QCOMPARE(run.pace.tries, 3);
    QCOMPARE(run.session.identity.userAgent, std::optional<std::string>("Agent/2"));
    // Nothing set, nothing changed: the settings are the window's own.
    const CrawlSettings plain = SettingsOfStartedRun(window, false, false, DownloadOptions{});
    QVERIFY(!plain.scope.Any());
    QCOMPARE(plain.pace.wait.count(), 0);
    QCOMPARE(plain.pace.tries, 1);
    QCOMPARE(plain.pace.limitRateBytes, 0);
    QVERIFY(!plain.session.identity.userAgent);
  }

  // The user agent kept from before names the program in every request of the run; with none
  // kept, requests name Quorrel as ever.
  void theUserAgentIsSentInPlaceOfQuorrels() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<a href=\"a.html\">a</a>"));
    server.Serve("/a.html", Response::Ok("text/html", "a"));
    for (const bool kept : {true, false}) {
      const std::size_t before = server.Requests().size();
      const Paths got = RunWindow(server, "/", kept ? "userAgent=Agent/2 (test)" : "");
      QCOMPARE(got, (Paths{"/", "/a.html"}));
      const std::string line =
          kept ? "\r\nUser-Agent: Agent/2 (test)\r\n" : "\r\nUser-Agent: Quorrel 1.0 Beta\r\n";
      const std::vector<RecordedRequest> requests = server.Requests();
      for (std::size_t i = before; i < requests.size(); ++i)
        QVERIFY2(requests[i].raw.find(line) != std::string::npos, requests[i].raw.c_str());
    }
  }

  void aRunStartedWithOptionsSet_data() {
    QTest::addColumn<QString>("kept");  // the settings file's [downloadOptions] lines
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("requests");
    const auto row = [](const char* name, const char* kept, const char* start,
                        const QStringList& requests) {
      QTest::newRow(name) << kept << start << requests;
    };
    // Level 1 takes the start page and the image it shows, level 2 the pages it links and the
    // folders of those links.
    row("nothing set", "", "/docs/v2/",
        {"/docs/v2/", "/docs/v2/shot.gif", "/docs/intro.html", "/docs/", "/docs/v2/guide.html",
         "/top.html", "/"});
    row("stay below the start folder", "noParent=true", "/docs/v2/",
        {"/docs/v2/", "/docs/v2/shot.gif", "/docs/v2/guide.html"});
    row("reject a pattern", "reject=*.gif", "/docs/v2/",
        {"/docs/v2/", "/docs/intro.html", "/docs/", "/docs/v2/guide.html", "/top.html", "/"});
    // Pages whose names -A refuses are still read for their links (and not stored).
    row("accept a pattern", "accept=*.png", "/docs/v2/",
        {"/docs/v2/", "/docs/intro.html", "/docs/", "/docs/v2/guide.html", "/top.html", "/"});
    row("tries", "tries=2", "/busy.html", {"/busy.html", "/busy.html"});
  }

  // Start with options kept from before: the test server sees what they let the run ask for.
  void aRunStartedWithOptionsSet() {
    QFETCH(QString, kept);
    QFETCH(QString, start);
    QFETCH(QStringList, requests);
    TestHttpServer server;
    server.Serve("/docs/v2/", Response::Ok("text/html",
                                           "<a href=\"../intro.html\"><a href=\"guide.html\">"
                                           "<a href=\"/top.html\"><img src=\"shot.gif\">"));
    server.Serve("/docs/v2/guide.html", Response::Ok("text/html", "guide"));
    server.Serve("/docs/v2/shot.gif", Response::Ok("image/gif", "GIF89a"));
    server.ServeInTurn("/busy.html", {Response::Status(503, "Busy", "", "busy"),
                                      Response::Ok("text/html", "at last")});
    const Paths got = RunWindow(server, start.toStdString(), kept.toStdString());
    QStringList asked;
    for (const std::string& path : got) asked << QString::fromStdString(path);
    QCOMPARE(asked, requests);
  }

  // A wait asked of the pacing point before every request but the first; with the random wait,
  // each 0.5 to 1.5 times it; with a rate limit, waits for the bytes that came too soon.
  void theRunsPaceIsAskedOfThePacingPoint() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<a href=\"a.html\"><a href=\"b.html\">"));
    server.Serve("/a.html", Response::Ok("text/html", std::string(4096, 'a')));
    {
      AskedWaits waits;
      RunWindow(server, "/", "wait=1.5", MeasuredSettings(waits));
      QCOMPARE(waits.Of(PacedWait::BetweenRetrievals), (std::vector<long long>{1500, 1500}));
      QVERIFY(waits.Of(PacedWait::RateLimit).empty());
    }
    {
      AskedWaits waits;
      RunWindow(server, "/", "wait=2\nrandomWait=true", MeasuredSettings(waits));
      const std::vector<long long> lengths = waits.Of(PacedWait::BetweenRetrievals);
      QCOMPARE(lengths.size(), std::size_t{2});
      for (long long length : lengths)
        QVERIFY2(length >= 1000 && length <= 3000, qPrintable(QString::number(length)));
    }
    {
      AskedWaits waits;
      RunWindow(server, "/", "limitRate=1k", MeasuredSettings(waits));
      QVERIFY(waits.Of(PacedWait::BetweenRetrievals).empty());
      const std::vector<long long> lengths = waits.Of(PacedWait::RateLimit);
      long long total = 0;
      for (long long length : lengths) total += length;
      QVERIFY2(total >= 3000, qPrintable(QString::number(total)));  // about 4 KiB at 1 KiB/s
    }
  }

 private:
  // Opens "Download Options..." from the window's menu, puts `options` into its fields and
  // presses `key`; with `seen`, reads the box that follows.
  void Answer(CCrawlerDlg& window, const DownloadOptions& options, Qt::Key key,
              SeenBox* seen = nullptr) {
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      auto* dialog = qobject_cast<CDownloadOptionsDlg*>(widget);
      if (!dialog) return false;
      qobject_cast<QCheckBox*>(dialog->Control(IDC_NO_PARENT))->setChecked(options.noParent);
      qobject_cast<QCheckBox*>(dialog->Control(IDC_RANDOM_WAIT))->setChecked(options.randomWait);
      const std::pair<int, const std::string*> texts[] = {
          {IDC_ACCEPT, &options.accept}, {IDC_REJECT, &options.reject},
          {IDC_WAIT, &options.wait},     {IDC_LIMIT_RATE, &options.limitRate},
          {IDC_TRIES, &options.tries},   {IDC_USER_AGENT, &options.userAgent}};
      for (const auto& [id, text] : texts)
        Field(dialog, id)->setText(QString::fromStdString(*text));
      PressLater(dialog->Control(IDC_NO_PARENT), key);
      return true;
    });
    if (seen) steps.Then(AcceptBox(seen));
    window.downloadOptionsItem()->trigger();
    QVERIFY(steps.WaitDone());
  }

  // A run from `start` on the server, started with the Start button of a window whose user kept
  // the options `kept`; the paths the server was asked for.
  Paths RunWindow(TestHttpServer& server, const std::string& start, const std::string& kept,
                  const CrawlSettings& settings = TestSettings()) {
    ScopedTempDir runDir;
    EngineTestScope engine;
    WriteFileBytes(kPageListFile, server.Url(start) + "\n");
    WriteFileBytes("Quorrel.conf", "[downloadOptions]\n" + kept + "\n");
    auto kept_settings = SettingsIn(runDir.path() / "Quorrel.conf");
    CCrawlerDlg window(nullptr, kept_settings.get());
    window.SetCrawlSettings(settings);
    window.SetControlText(IDC_DEPTH, "2");
    window.show();
    const std::size_t before = server.RequestPaths().size();
    QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(IDC_START)), Qt::LeftButton);
    if (!WaitForRunEnd()) return {"the run did not end"};
    DeliverPendingEvents();
    const Paths all = server.RequestPaths();
    return Paths(all.begin() + static_cast<long>(before), all.end());
  }

  WindowTestScope scope_;
};

QTEST_MAIN(DownloadOptionsTest)
#include "download_options_test.moc"
