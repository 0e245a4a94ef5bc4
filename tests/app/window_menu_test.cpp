// The main window's menu from the keyboard (Shift+F10, the Menu key, Alt+Space) and the access
// keys of its items; its four switches kept in the user's settings and restored at the next
// start; the line that names the run directory.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/crawler_dlg.h"
#include "app/log_window.h"
#include "app/remembered_switches.h"
#include "engine/lists/list_files.h"
#include "log/activity_log.h"
#include "tests/app/menu_watch.h"
#include "tests/app/modal_steps.h"
#include "tests/app/window_run_steps.h"
#include "tests/app/window_test_scope.h"
#include "tests/support/engine_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Settings of a user of their own, in a file of the test's folder.
std::unique_ptr<QSettings> SettingsIn(const std::filesystem::path& file) {
  return std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
}

}  // namespace

class WindowMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { scope_.Begin(); }
  void cleanup() { scope_.End(); }

  void theMenuOpensFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("focus");  // the control with the focus when the key is pressed
    QTest::newRow("Shift+F10 in the object list")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier) << int(IDC_TOKEN_LIST);
    QTest::newRow("the Menu key in the object list")
        << int(Qt::Key_Menu) << int(Qt::NoModifier) << int(IDC_TOKEN_LIST);
    QTest::newRow("Alt+Space in the object list")
        << int(Qt::Key_Space) << int(Qt::AltModifier) << int(IDC_TOKEN_LIST);
    QTest::newRow("Shift+F10 on a button")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier) << int(IDC_START);
    QTest::newRow("the Menu key in the depth field")
        << int(Qt::Key_Menu) << int(Qt::NoModifier) << int(IDC_DEPTH);
    QTest::newRow("Alt+Space in the depth field")
        << int(Qt::Key_Space) << int(Qt::AltModifier) << int(IDC_DEPTH);
  }

  // Opened from the keyboard, below the icon, with its first item marked; the depth field's text
  // is left as it was.
  void theMenuOpensFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, focus);
    CCrawlerDlg window;
    ShowActive(window);
    QWidget* focused = window.Control(focus);
    focused->setFocus(Qt::TabFocusReason);
    QPoint openedAt;
    MenuWatch watch;
    watch.ActWhenOpen([&](QMenu* menu) { openedAt = menu->pos(); });
    QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(ServeEventsUntil([&] { return watch.opened; }));
    QCOMPARE(watch.active, QString("Mi&nimize"));
    // Where a click on the icon opens it.
    QLabel* icon = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
      if (!label->pixmap().isNull()) icon = label;
    QPoint clickedAt;
    MenuWatch clicked;
    clicked.ActWhenOpen([&](QMenu* menu) { clickedAt = menu->pos(); });
    QTest::mouseClick(icon, Qt::LeftButton);
    QVERIFY(clicked.opened);
    QCOMPARE(openedAt, clickedAt);
    QCOMPARE(openedAt.y(), icon->mapToGlobal(QPoint(0, icon->height())).y());
    QCOMPARE(window.ControlText(IDC_DEPTH), std::string("3"));
    QVERIFY(window.isVisible());
  }

  // A keyboard context-menu event (as some platforms make of the Menu key) opens it the same way.
  void aKeyboardContextMenuEventOpensTheMenu() {
    CCrawlerDlg window;
    ShowActive(window);
    QWidget* list = window.Control(IDC_EXT_LIST);
    MenuWatch watch;
    watch.ActWhenOpen([](QMenu*) {});
    QContextMenuEvent event(QContextMenuEvent::Keyboard, list->rect().center(),
                            list->mapToGlobal(list->rect().center()));
    QApplication::sendEvent(list, &event);
    QVERIFY(watch.opened);
  }

  // Every item has an access key of its own, and pressing it in the open menu picks the item.
  void eachItemHasAnAccessKeyOfItsOwn() {
    CCrawlerDlg window;
    QStringList keys;
    for (QAction* item : window.systemMenu()->actions()) {
      if (item->isSeparator()) continue;
      const QKeySequence key = QKeySequence::mnemonic(item->text());
      QVERIFY2(!key.isEmpty(), qPrintable(item->text() + " has no access key"));
      QVERIFY2(!keys.contains(key.toString()), qPrintable(item->text() + " repeats a key"));
      keys << key.toString();
    }
    QCOMPARE(keys.size(), 13);
    // The names stay the items' names: the engine and the surfaces read them so.
    QCOMPARE(window.ControlText(IDM_FETCH_HTTPS), std::string("Fetch https:// Pages"));
    QCOMPARE(window.ControlText(IDM_OFFLINE_COPY), std::string("Make An Offline Copy"));

    // The menu is opened as the icon opens it: the keys that open it are the test above's. The
    // test's platform may leave a closed menu the active window, which the window's own
    // shortcuts then do not answer; a window manager would give the window back.
    ShowActive(window);
    const std::pair<Qt::Key, QAction*> picks[] = {{Qt::Key_O, window.offlineCopyItem()},
                                                  {Qt::Key_F, window.fiveAtOnceItem()},
                                                  {Qt::Key_H, window.httpsItem()},
                                                  {Qt::Key_U, window.updateItem()},
                                                  {Qt::Key_R, window.pageScriptsItem()}};
    for (const auto& [key, item] : picks) {
      MenuWatch watch;
      watch.ActWhenOpen([key = key](QMenu* menu) { QTest::keyClick(menu, key); });
      window.OpenMenuAtIcon();
      QVERIFY(watch.opened);
      QVERIFY2(item->isChecked(), qPrintable(item->text()));
    }
    QVERIFY(window.IsControlTicked(IDM_OFFLINE_COPY));
    QVERIFY(window.IsControlTicked(IDM_FETCH_HTTPS));

    // "Show Log" by its key.
    MenuWatch watch;
    watch.ActWhenOpen([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_L); });
    window.OpenMenuAtIcon();
    QVERIFY(watch.opened);
    QVERIFY(
        ServeEventsUntil([&] { return window.logWindow() && window.logWindow()->isVisible(); }));
  }

  // A new user: every switch off, as the window always started, and nothing written.
  void aNewUserStartsWithEverySwitchOffAndNothingWritten() {
    const std::filesystem::path file = scope_.dir() / "settings" / "Quorrel.conf";
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    for (QAction* item : {window.httpsItem(), window.fiveAtOnceItem(), window.offlineCopyItem(),
                          window.updateItem(), window.pageScriptsItem()})
      QVERIFY(!item->isChecked());
    QVERIFY(!window.IsControlTicked(IDM_FETCH_HTTPS));
    QVERIFY(!window.IsControlTicked(IDM_OFFLINE_COPY));
    settings->sync();
    QVERIFY(!std::filesystem::exists(file));
  }

  // Each switch ticked or unticked is written at once; the next window restores them, and the
  // engine's reads (on the crawl thread too) see them from the start.
  void theSwitchesAreKeptAndRestoredAtTheNextStart() {
    const std::filesystem::path file = scope_.dir() / "Quorrel.conf";
    {
      auto settings = SettingsIn(file);
      CCrawlerDlg window(nullptr, settings.get());
      window.offlineCopyItem()->trigger();
      window.fiveAtOnceItem()->trigger();
      window.httpsItem()->trigger();
      window.httpsItem()->trigger();  // and off again
      window.pageScriptsItem()->trigger();
    }
    const std::string written = ReadFileBytes(file);
    QVERIFY2(written.find("offlineCopy=true") != std::string::npos, written.c_str());
    QVERIFY(written.find("fiveAtOnce=true") != std::string::npos);
    QVERIFY(written.find("fetchHttps=false") != std::string::npos);
    QVERIFY(written.find("runPageScripts=true") != std::string::npos);

    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    QVERIFY(window.offlineCopyItem()->isChecked());
    QVERIFY(window.fiveAtOnceItem()->isChecked());
    QVERIFY(!window.httpsItem()->isChecked());
    QVERIFY(!window.updateItem()->isChecked());
    QVERIFY(window.pageScriptsItem()->isChecked());
    bool offlineOnCrawlThread = false;
    RunOnWorker(
        [&] { offlineOnCrawlThread = window.CrawlSurface().IsControlTicked(IDM_OFFLINE_COPY); });
    QVERIFY(offlineOnCrawlThread);
    // Restoring wrote nothing.
    QCOMPARE(ReadFileBytes(file), written);
  }

  // A restored "Make An Offline Copy" makes the run an offline copy, as a ticked one does.
  void aRestoredSwitchCountsForTheFirstRun() {
    TestHttpServer server;
    server.Serve("/", Response::Ok("text/html", "<img src='/o1.gif'>"));
    server.Serve("/o1.gif", Response::Ok("image/gif", "GIF89a1"));
    WriteFileBytes(kPageListFile, server.Url("/") + "\n");
    const std::filesystem::path file = scope_.dir() / "Quorrel.conf";
    WriteFileBytes(file, "[switches]\nofflineCopy=true\n");
    EngineTestScope engine;
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    window.SetCrawlSettings(TestSettings());
    window.show();
    QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(IDC_START)), Qt::LeftButton);
    QVERIFY(WaitForRunEnd());
    QCOMPARE(server.RequestPaths(), (std::vector<std::string>{"/robots.txt", "/", "/o1.gif"}));
  }

  void aValueThatIsNoBooleanReadsAsOff_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("a word") << "banana";
    QTest::newRow("a number") << "1";
    QTest::newRow("empty") << "";
  }

  void aValueThatIsNoBooleanReadsAsOff() {
    QFETCH(QString, value);
    const std::filesystem::path file = scope_.dir() / "Quorrel.conf";
    WriteFileBytes(file, "[switches]\nupdateEarlierCopy=" + value.toStdString() + "\n");
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    QVERIFY(!window.updateItem()->isChecked());
  }

  // Settings that cannot be written (a directory stands where the file would be) are told once;
  // the switch still counts for this window's runs.
  void settingsThatCannotBeWrittenAreToldOnce() {
    const std::filesystem::path file = scope_.dir() / "Quorrel.conf";
    std::filesystem::create_directory(file);
    auto settings = SettingsIn(file);
    CCrawlerDlg window(nullptr, settings.get());
    window.show();
    SeenBox seen;
    ModalSteps steps;
    steps.Then(AcceptBox(&seen));
    window.offlineCopyItem()->trigger();
    QVERIFY(steps.WaitDone());
    QCOMPARE(seen.caption, QString("Cannot Keep The Switches"));
    QCOMPARE(seen.text, "The menu's switches could not be kept in " +
                            QString::fromStdString(file.string()) +
                            ": the next start of the window will not have them.");
    QVERIFY(window.IsControlTicked(IDM_OFFLINE_COPY));
    window.fiveAtOnceItem()->trigger();  // no second box
    DeliverPendingEvents();
    QVERIFY(window.fiveAtOnceItem()->isChecked());
  }

  // The program's own settings: organisation and application "Quorrel", where the desktop keeps
  // a user's settings (here Qt's test location, never the user's own).
  void theProgramKeepsItsSettingsWhereTheDesktopKeepsAUsersSettings() {
    QStandardPaths::setTestModeEnabled(true);
    const std::unique_ptr<QSettings> settings = UserSettings();
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        "/Quorrel/Quorrel.conf";
    QStandardPaths::setTestModeEnabled(false);
    QCOMPARE(settings->fileName(), expected);
    QCOMPARE(settings->format(), QSettings::NativeFormat);
    QCOMPARE(settings->scope(), QSettings::UserScope);
  }

  // The run directory shows above the status group, its end where the whole does not fit, and
  // whole in the tool tip; the line covers no control of the window.
  void theRunDirectoryIsShown() {
    std::filesystem::path deep = scope_.dir();
    for (int i = 0; i < 6; ++i) deep /= "a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    CCrawlerDlg window;
    QLabel* line = window.runFolderLabel();
    const QString folder = QString::fromStdString(deep.string());
    QCOMPARE(line->toolTip(), folder);
    const QStringList shown = line->text().split('\n');
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QString("Download Folder:"));
    QVERIFY2(shown[1].startsWith(QChar(0x2026)), qPrintable(shown[1]));
    QVERIFY(folder.endsWith(shown[1].mid(1)));
    QVERIFY(line->fontMetrics().horizontalAdvance(shown[1]) <= line->width());
    for (QWidget* control : window.controlsInOrder())
      QVERIFY2(!control->geometry().intersects(line->geometry()),
               control->metaObject()->className());
    QVERIFY(window.rect().contains(line->geometry()));
    std::filesystem::current_path(scope_.dir());
  }

 private:
  WindowTestScope scope_;
};

QTEST_MAIN(WindowMenuTest)
#include "window_menu_test.moc"
