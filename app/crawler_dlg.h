#pragma once

#include <QIcon>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "app/desktop_hooks.h"
#include "app/dialog_template.h"
#include "app/download_options.h"
#include "app/gui_thread_surface.h"
#include "app/text_room.h"
#include "engine/context/crawl_settings.h"
#include "engine/context/retrieval_outcome.h"
#include "engine/surface/control_surface.h"
#include "engine/surface/start_up_state.h"

class CopyServer;
class CrawlObserver;
class EntryListModel;
class EntryListView;
class LogWindow;
class QAction;
class QLabel;
class QMenu;
class QSettings;
class RunLock;

inline constexpr unsigned IDM_ABOUTBOX = 16;
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr const char* IDS_ABOUTBOX = "&About Quorrel...";

// The line beside "STOP !" that tells how many retrievals of the last run failed: empty until
// a run with failures has ended, and emptied when a run starts. The window's own text, which the
// engine never reaches.
inline constexpr int IDC_FAILURE_NOTE = 1030;

// The window's menu items that are commands.
inline constexpr const char* kDownloadOptionsItem = "Download Options...";
inline constexpr const char* kOpenDownloadFolderItem = "Open Download Folder";
inline constexpr const char* kBrowseOfflineCopyItem = "Browse The Offline Copy";
inline constexpr const char* kShowLogItem = "Show Log";
inline constexpr const char* kTrustCertificatesItem = "Trust Certificates From File...";

// How long closing the window waits for a run it has stopped to reach its end, so that qr.log
// gets the run's closing lines and the file in flight is settled as cut.
inline constexpr int kCloseStopWaitMs = 500;

// The width in pixels over which the page list can be scrolled sideways.
inline constexpr int kPageListExtentPixels = 512;

// The checkable item of the window's menu that fetches with kWindowJobs retrievals at once and
// leaves the fixed pauses out, for the runs started while it is ticked. Kept in the user's
// settings like the menu's other switches; the engine never reads it: it is the window's, and
// goes into the settings of the run that Start begins.
inline constexpr const char* kFetchFiveAtOnceItem = "Fetch Without Pauses, Five At Once";
inline constexpr int kWindowJobs = 5;

// The checkable item of the window's menu that runs in update mode (RetrievalSettings::
// updateMode): files there from an earlier run are asked for only if they changed. Like the item
// above, kept in the user's settings and read when Start is clicked.
inline constexpr const char* kUpdateEarlierCopyItem = "Update An Earlier Copy";

// The checkable item beside "Make An Offline Copy" that renders the copy's pages with their
// scripts run (RenderSettings::enabled, the runner's --render); it counts only for a run that
// makes an offline copy. Kept in the user's settings and read when Start is clicked.
inline constexpr const char* kRunPageScriptsItem = "Run Page Scripts";

// The settings of a run that Start begins: the window's own, with kWindowJobs retrievals at
// once and the fixed pauses left out when "Fetch Without Pauses, Five At Once" is ticked (a
// run that waits for nothing at all goes on waiting for nothing), in update mode when "Update
// An Earlier Copy" is, with the scope and pace of the "Download Options..." set
// (ApplyDownloadOptions; the waits they ask for are no fixed pauses and stay with five at once),
// and with the copy's pages rendered when "Run Page Scripts" is.
CrawlSettings SettingsOfStartedRun(const CrawlSettings& window, bool fiveAtOnce,
                                   bool updateEarlierCopy = false,
                                   const DownloadOptions& options = {},
                                   bool runPageScripts = false);

// The caption shown from the first paint on.
inline constexpr const char* kBannerCaption =
    "Quorrel Beta Version 1.0 - a web site downloader by The Quorrel developers";

// The main window. Its controls are the crawl's queues, settings and status display: the
// control-surface operations act on them directly and must be called on the GUI thread. The
// crawl thread is given CrawlSurface() instead, which has no effect once this window is
// destroyed. It reads and appends to the lists, and reads the check boxes, the menu's two
// switches and the depth, without waiting for the GUI thread (AnyThreadControls: the window
// stores each tick and the depth's number the moment they change); texts and selections it sets
// are shown at the next interval; everything else is handed over to the GUI thread.
class CCrawlerDlg : public TemplateDialog, public ControlSurface, public AnyThreadControls {
  Q_OBJECT

 public:
  // `switches` are the user's settings, where the menu's four switches ("Fetch https:// Pages",
  // "Fetch Without Pauses, Five At Once", "Make An Offline Copy", "Update An Earlier Copy") are
  // restored from as the window opens and kept whenever one is ticked or unticked, and the
  // Download Options likewise, kept at the dialog's OK; without them (tests, the bench) every
  // switch starts unticked, every option off, and nothing is kept.
  explicit CCrawlerDlg(QWidget* parent = nullptr, QSettings* switches = nullptr);
  ~CCrawlerDlg() override;

  // Crawl threads that have been started and not yet returned, in this process.
  static int CrawlThreadsRunning();

  // Start-up state, focus on the object list. Run by the constructor. Takes the run
  // directory's lock before it deletes qr.log, and leaves the log alone when another run holds
  // the directory.
  void OnInitDialog();

  // "Start Vasking": refused with a message box, and no run started, while another run holds
  // the directory.
  void OnStart();
  void OnStop();
  void OnAddUrl();
  void OnDblclkPageList();
  void OnAddExt();
  void OnDblclkExtList();
  void OnDefaultExt();
  // IDM_ABOUTBOX (and every command up to 31) shows the About box; SC_MINIMIZE and SC_CLOSE act
  // as their names say.
  void OnSysCommand(unsigned command);

  // "Open Download Folder": the run directory, which is the window's current directory, in the
  // desktop's file manager; a message box when nothing could open it.
  void OnOpenDownloadFolder();
  // "Download Options...": the dialog over the window, opened with the options the window holds;
  // after OK they are the window's for every run started from now on, and kept in the user's
  // settings when they changed (a message box when those cannot be written). The item is ticked
  // while any option is set.
  void OnDownloadOptions();
  const DownloadOptions& downloadOptions() const { return downloadOptions_; }
  // "Browse The Offline Copy": the run directory served on 127.0.0.1 (serve/copy_server.h, on
  // a port the system picks, started at the first call and kept to the window's end) and the
  // desktop's browser opened on the copy's start page there, where a copy's search pages,
  // module scripts and SVG sprites work as online; a message box when the server cannot start
  // (with the reason) or no browser could be opened (with the URL to open by hand).
  void OnBrowseOfflineCopy();
  CopyServer* copyServer() const { return copyServer_.get(); }
  // "Show Log": the log window onto the run directory's qr.log, made at the first call and
  // brought to the front at each.
  void OnShowLog();
  LogWindow* logWindow() const { return logWindow_; }
  // "Trust Certificates From File...": a PEM file whose certificates the https retrievals of
  // every run started from now on trust as well as the system's, until the window closes. The
  // file is tried at once: one that cannot be used is refused in a message box with the reason
  // and changes nothing.
  void OnTrustCertificates();

  // The window's own menu in place of a system menu: Minimize, Close, the checkable items
  // "Fetch https:// Pages" (IDM_FETCH_HTTPS), "Fetch Without Pauses, Five At Once", "Make An
  // Offline Copy" (IDM_OFFLINE_COPY), "Run Page Scripts" and "Update An Earlier Copy", the
  // commands "Download Options..." (ticked while an option is set), "Open Download Folder",
  // "Browse The Offline Copy", "Show Log" and "Trust Certificates From File..." (ticked while a
  // file is trusted), a separator and the About item; each with an access key of its own. Shown
  // by a right-click
  // on the background, by a click on the icon, and from the keyboard by Shift+F10, the Menu key
  // and Alt+Space, below the icon.
  void OpenMenuAtIcon();
  QMenu* systemMenu() const { return systemMenu_; }
  QAction* httpsItem() const { return httpsItem_; }
  QAction* fiveAtOnceItem() const { return fiveAtOnceItem_; }
  QAction* updateItem() const { return updateItem_; }
  QAction* offlineCopyItem() const { return offlineCopyItem_; }
  QAction* pageScriptsItem() const { return pageScriptsItem_; }
  QAction* trustItem() const { return trustItem_; }
  QAction* downloadOptionsItem() const { return downloadOptionsItem_; }
  // The file trusted through "Trust Certificates From File...", as an absolute path in bytes;
  // empty while none is.
  const std::string& trustedCertificates() const { return trustedCertificates_; }

  // The text a static text, edit field, button, check box or the menu item shows, as UTF-8; a
  // menu item's without the mark of its access key.
  std::string ControlText(int id) const;
  // The line above the status group that names the run directory; its tool tip has the whole
  // path where the line shows only its end.
  QLabel* runFolderLabel() const { return runFolder_; }
  GuiThreadSurface& CrawlSurface() { return *crawlSurface_; }

  // The settings each run started from now on is handed. The window's own are the defaults:
  // real pauses, the default time-outs, the system's trusted certificates; tests and the bench
  // give others.
  void SetCrawlSettings(const CrawlSettings& settings) { crawlSettings_ = settings; }
  // An observer that every run started from now on tells as well, on its crawl thread; null for
  // none. For tests and the bench; it must outlive those runs.
  void SetRunObserver(CrawlObserver* observer) { runObserver_ = observer; }
  // How the window picks a file and opens a folder: the desktop's own unless a test hands
  // others.
  void SetDesktopHooks(DesktopHooks hooks) { desktop_ = std::move(hooks); }

  // The OK command: reads the ticks and the depth, then closes; an invalid depth keeps the
  // window open with "Please enter a positive integer.".
  void accept() override;
  // Every close, by OK or Cancel: hides the window, presses STOP while a run is under way and
  // waits for it to end (kCloseStopWaitMs at most), then shows the About box before the window
  // closes for good.
  void done(int result) override;

  int ListAdd(ControlId list, const std::string& text) override;
  int ListFindExact(ControlId list, const std::string& text) override;
  int ListCount(ControlId list) override;
  int ListTextLength(ControlId list, int index) override;
  int ListGetText(ControlId list, int index, std::string& text) override;
  int ListDelete(ControlId list, int index) override;
  void ListReset(ControlId list) override;
  int ListSetSelection(ControlId list, int index) override;
  int ListGetSelection(ControlId list) override;
  void ListSetHorizontalExtent(ControlId list, int widthPixels) override;
  void SetControlText(ControlId control, const std::string& text) override;
  bool IsControlTicked(ControlId control) override;
  std::uint32_t GetControlUnsigned(ControlId control) override;
  void EnableControl(ControlId control, bool enabled) override;
  bool IsControlEnabled(ControlId control) override;

  // Any thread.
  EntryListModel* SharedEntries(ControlId list) override;
  std::optional<bool> TickedNow(ControlId control) override;
  std::optional<std::uint32_t> UnsignedNow(ControlId control) override;
  bool OnlyShown(ControlId control) override;

  // Exchanged with the controls at start-up and on the OK command.
  int m_keepSources = StartUpOf(IDC_KEEP_SOURCES).ticked ? 1 : 0;
  std::uint32_t m_depth = kStartUpDepth;
  int m_keepImages = StartUpOf(IDC_KEEP_IMAGES).ticked ? 1 : 0;
  int m_siteTree = StartUpOf(IDC_SITE_TREE).ticked ? 1 : 0;
  QIcon m_icon;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildSystemMenu();
  // The menu's four switches from the user's settings, and from then on kept there.
  void RememberSwitches();
  void TellSwitchesNotKept();
  void TellDownloadOptionsNotKept();
  void OpenMenuFromKeyboard();
  void ShowRunFolder();
  // STOP, pressed for a run under way, and its end served until it comes or kCloseStopWaitMs
  // have passed.
  void StopRunForClose();
  void ConnectHandlers();
  // Keeps the ticks and the depth that TickedNow and UnsignedNow answer with as the controls
  // change.
  void MirrorStates();
  // Moves the four fields into the controls.
  void ExchangeIntoControls();
  // Moves the controls into the fields; false (after telling the user) for an invalid depth.
  bool ExchangeFromControls();
  // Whether the window holds the run directory's lock, taking it first if it does not; a
  // message box with the reason when another run holds it or it cannot be taken.
  bool HoldRunLock();
  void StartCrawlThread();
  // Saves the list to its file; a save that fails is told in a message box, with the file's
  // name and the system's reason (the list in the window keeps the change).
  void SaveList(ControlId list, const char* fileName);
  void TellListNotSaved(const char* fileName, const std::error_code& reason);
  // The settings of a run started now: the window's, with the file the user trusts.
  CrawlSettings RunSettings() const;
  // Run number `run` has ended with these failures: shown when it is the last run started.
  void OnRunEnded(unsigned run, const FailureCounts& failures, int storageError = 0);
  void ShowFailureNote(const FailureCounts& failures, int storageError = 0);
  EntryListView* List(int id) const;
  // The checkable menu item that stands for a control id, or null.
  QAction* MenuItem(int id) const;

  QMenu* systemMenu_ = nullptr;
  QAction* httpsItem_ = nullptr;        // read and set like a check box, as IDM_FETCH_HTTPS
  QAction* offlineCopyItem_ = nullptr;  // likewise, as IDM_OFFLINE_COPY
  QAction* trustItem_ = nullptr;        // ticked while trustedCertificates_ names a file
  QAction* fiveAtOnceItem_ = nullptr;
  QAction* updateItem_ = nullptr;
  QAction* pageScriptsItem_ = nullptr;
  QAction* downloadOptionsItem_ = nullptr;  // ticked while downloadOptions_ has one set
  QWidget* icon_ = nullptr;
  QLabel* runFolder_ = nullptr;
  LogWindow* logWindow_ = nullptr;
  QSettings* switches_ = nullptr;
  bool toldSwitchesNotKept_ = false;
  // The lists' entries, by list, for the crawl thread; set once, when the window is made.
  std::array<EntryListModel*, 3> sharedEntries_{};
  // The ticks of kMirroredTicks, in its order, and the depth field's number.
  std::array<std::atomic<bool>, 5> ticks_{};
  std::atomic<std::uint32_t> depth_{0};
  std::shared_ptr<GuiThreadSurface> crawlSurface_;
  // The run directory's lock (log/run_lock.h), taken when the window opens and kept for its
  // life; tried again at each Start while another run holds it. Each run shares it until it ends.
  std::shared_ptr<RunLock> runLock_;
  CrawlSettings crawlSettings_;
  CrawlObserver* runObserver_ = nullptr;
  DesktopHooks desktop_ = SystemDesktopHooks();
  std::unique_ptr<CopyServer> copyServer_;  // "Browse The Offline Copy", once started
  std::string trustedCertificates_;
  DownloadOptions downloadOptions_;
  unsigned runsStarted_ = 0;
  // The texts the crawl rewrites, by identifier.
  std::map<int, TextRoom> textRooms_;
  bool closing_ = false;
};
