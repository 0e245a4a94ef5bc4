#include "app/crawler_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

#include <atomic>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/about_dlg.h"
#include "app/add_ext_dlg.h"
#include "app/add_url_dlg.h"
#include "app/app_icon.h"
#include "app/display_text.h"
#include "app/download_options_dlg.h"
#include "app/entry_list_view.h"
#include "app/failure_note.h"
#include "app/gui_thread_surface.h"
#include "app/log_window.h"
#include "app/message_box.h"
#include "app/paint_throttle.h"
#include "app/remembered_switches.h"
#include "base/text_util.h"
#include "engine/context/crawl_observer.h"
#include "engine/context/https_retrieval.h"
#include "engine/context/stop_flag.h"
#include "engine/lists/list_files.h"
#include "engine/lists/url_entry.h"
#include "engine/run/crawl_run.h"
#include "log/activity_log.h"
#include "log/run_lock.h"
#include "serve/copy_server.h"

namespace {

// The position in this table matters as well as the identifier: the constructor finds the icon,
// which has no identifier, by using the same index in controlsInOrder().
constexpr ControlTemplate kControls[] = {
    {ControlKind::UnsortedList, IDC_PAGE_LIST, "", 5, 15, 250, 90, false},
    {ControlKind::UnsortedList, IDC_TOKEN_LIST, "", 5, 135, 250, 90, true},
    {ControlKind::StaticText, IDC_TOKEN_LABEL, StartUpText(IDC_TOKEN_LABEL), 15, 125, 160, 8,
     false},
    {ControlKind::StaticText, IDC_PAGE_LABEL, StartUpText(IDC_PAGE_LABEL), 10, 5, 165, 8, false},
    {ControlKind::StaticText, IDC_STATUS, StartUpText(IDC_STATUS), 280, 41, 55, 8, false},
    {ControlKind::StaticText, IDC_LEVEL, StartUpText(IDC_LEVEL), 370, 41, 35, 8, false},
    {ControlKind::StaticText, IDC_HREF_COUNT, StartUpText(IDC_HREF_COUNT), 310, 50, 45, 8, false},
    {ControlKind::StaticText, IDC_IMG_COUNT, StartUpText(IDC_IMG_COUNT), 360, 50, 45, 8, false},
    {ControlKind::GroupBox, kNoControlId, "Parsing Engine Status", 275, 30, 135, 55, false},
    {ControlKind::PushButton, IDC_START, StartUpText(IDC_START), 10, 230, 50, 14, true},
    {ControlKind::SortedList, IDC_EXT_LIST, "", 285, 115, 45, 45, true},
    {ControlKind::PushButton, IDC_ADD_URL, StartUpText(IDC_ADD_URL), 200, 105, 50, 14, true},
    {ControlKind::StaticText, kNoControlId, "Double Click On Web Page URL To Remove From List", 5,
     105, 174, 8, false},
    {ControlKind::PushButton, IDC_STOP, StartUpText(IDC_STOP), 135, 230, 50, 14, true},
    {ControlKind::CheckBox, IDC_KEEP_SOURCES, StartUpText(IDC_KEEP_SOURCES), 285, 165, 97, 10,
     true},
    {ControlKind::StaticText, IDC_HOST, StartUpText(IDC_HOST), 280, 60, 124, 8, false},
    {ControlKind::StaticText, IDC_OBJECT, StartUpText(IDC_OBJECT), 280, 71, 124, 8, false},
    {ControlKind::Edit, IDC_DEPTH, "", 285, 205, 25, 14, true},
    {ControlKind::StaticText, kNoControlId, "Max Recursion Depth (1-25)", 315, 210, 90, 8, false},
    {ControlKind::CheckBox, IDC_KEEP_IMAGES, StartUpText(IDC_KEEP_IMAGES), 285, 175, 57, 10, true},
    {ControlKind::CheckBox, IDC_SITE_TREE, StartUpText(IDC_SITE_TREE), 285, 185, 111, 10, true},
    {ControlKind::GroupBox, kNoControlId, "Quorrel Setup", 275, 90, 135, 135, false},
    {ControlKind::PushButton, IDC_ADD_EXT, StartUpText(IDC_ADD_EXT), 345, 120, 50, 14, true},
    {ControlKind::StaticText, kNoControlId, "Download All Objects With Extentions", 285, 105, 120,
     8, false},
    {ControlKind::StaticText, kNoControlId, "Found:", 280, 50, 23, 8, false},
    {ControlKind::Icon, kNoControlId, "", 380, 5, 18, 20, false},
    {ControlKind::PushButton, IDC_DEFAULT_EXT, StartUpText(IDC_DEFAULT_EXT), 345, 140, 50, 14,
     true},
    {ControlKind::StaticText, IDC_FAILURE_NOTE, "", 195, 233, 215, 8, false},
};

constexpr DialogTemplate kTemplate{"Quorrel", 417, 250, kControls};

// The free space beside each text the crawl rewrites, from `left` to `right` in dialog units on
// the text's own line: up to the icon, the setup group, the level text or the status group's
// frame. The two counts share their line: the image count may reach back to where the href
// count's rectangle ends.
struct TextRoomTemplate {
  int id;
  int left, right;
};

// The status text, for example, is 55 units wide in the template and ends at 335, but may grow to
// 368, just short of the level text at 370.
constexpr TextRoomTemplate kTextRooms[] = {
    {IDC_PAGE_LABEL, 10, 375}, {IDC_TOKEN_LABEL, 15, 270}, {IDC_STATUS, 280, 368},
    {IDC_LEVEL, 370, 409},     {IDC_HREF_COUNT, 310, 355}, {IDC_IMG_COUNT, 355, 409},
};

// Finds the control by a linear search and returns the first match, so it is meant for identifiers
// that occur once, not for kNoControlId.
const ControlTemplate& TemplateOf(int id) {
  for (const ControlTemplate& control : kControls)
    if (control.id == id) return control;
  return kControls[0];  // not reached: every room belongs to a control of the template
}

// Shared by every window of the process: raised on the GUI thread before a crawl thread is created
// and lowered by that thread as its last step.
std::atomic<int> g_crawlThreadsRunning{0};

// The run's failed retrievals, counted on the crawl thread as the run tells them; every call is
// passed on to `also` when there is one.
class FailureTally : public CrawlObserver {
 public:
  explicit FailureTally(CrawlObserver* also) : also_(also) {}

  void LevelBegun(unsigned level, unsigned maximumLevel) override {
    if (also_) also_->LevelBegun(level, maximumLevel);
  }
  void EntryTaken(ControlId list, int index, const std::string& url) override {
    if (also_) also_->EntryTaken(list, index, url);
  }
  void RetrievalBegun(const std::string& host, const std::string& path) override {
    if (also_) also_->RetrievalBegun(host, path);
  }
  void BodyReceived(std::size_t bytes) override {
    if (also_) also_->BodyReceived(bytes);
  }
  void RetrievalEnded(RetrievalOutcome outcome) override {
    counts.Count(outcome);
    if (also_) also_->RetrievalEnded(outcome);
  }
  void QuotaReached() override {
    if (also_) also_->QuotaReached();
  }
  void StorageFailed(int error) override {
    storageError = error;
    if (also_) also_->StorageFailed(error);
  }

  FailureCounts counts;
  int storageError = 0;

 private:
  // Borrowed and possibly null, hence the test before each call is passed on.
  CrawlObserver* also_;
};

// The check boxes and menu switches the crawl thread reads without a hand-off.
constexpr ControlId kMirroredTicks[] = {IDC_KEEP_SOURCES, IDC_KEEP_IMAGES, IDC_SITE_TREE,
                                        IDM_FETCH_HTTPS, IDM_OFFLINE_COPY};

// The index of a control in kMirroredTicks, which is also its index in ticks_: IDC_SITE_TREE gives
// 2. An unlisted control gives -1.
int MirroredTickSlot(ControlId control) {
  for (std::size_t i = 0; i < std::size(kMirroredTicks); ++i)
    if (kMirroredTicks[i] == control) return static_cast<int>(i);
  return -1;
}

// The lists the crawl thread reads and appends to without a hand-off, in sharedEntries_'s order.
constexpr ControlId kSharedLists[] = {IDC_PAGE_LIST, IDC_TOKEN_LIST, IDC_EXT_LIST};

constexpr const char* kUntrustedCertificatesCaption = "Certificates Not Trusted";
constexpr const char* kFolderNotOpenedCaption = "Cannot Open The Download Folder";
constexpr const char* kCopyNotServedCaption = "Cannot Browse The Offline Copy";
constexpr const char* kNoBrowserCaption = "Cannot Open A Browser";
constexpr const char* kStartRefusedCaption = "Cannot Start Vasking";
constexpr const char* kListNotSavedCaption = "Cannot Save The List";

// The run directory, the window's current directory, in bytes.
std::string RunDirectoryName() { return QFile::encodeName(QDir::currentPath()).toStdString(); }

// A phrase as a sentence of its own: its first letter in upper case and a full stop after it.
std::string AsSentence(std::string phrase) {
  if (!phrase.empty() && phrase[0] >= 'a' && phrase[0] <= 'z')
    phrase[0] = static_cast<char>(phrase[0] - 'a' + 'A');
  return phrase + ".";
}

constexpr const char* kSwitchesNotKeptCaption = "Cannot Keep The Switches";
constexpr const char* kDownloadOptionsNotKeptCaption = "Cannot Keep The Download Options";

// The line that names the run directory: above the status group, right of the page list, left
// of the icon, in dialog units; "Download Folder:" over the folder's path.
constexpr int kRunFolderPlace[] = {260, 13, 115, 16};
constexpr const char* kRunFolderTitle = "Download Folder:";

// The menu's texts with their access keys: the letter after "&" picks the item while the menu
// is open. Each text is the item's name with the mark put before the word given.
struct MenuText {
  const char* name;
  const char* keyWord;  // the mark goes before its first letter
};

QString WithAccessKey(const MenuText& text) {
  QString marked = QString::fromUtf8(text.name);
  const qsizetype at = marked.indexOf(QString::fromUtf8(text.keyWord));
  if (at >= 0) marked.insert(at, QLatin1Char('&'));
  return marked;
}

// A menu text without its access key's mark, as the item is named elsewhere.
QString WithoutAccessKey(QString text) {
  for (qsizetype at = 0; at < text.size(); ++at)
    if (text[at] == QLatin1Char('&')) text.remove(at, 1);  // "&&" leaves one "&"
  return text;
}

// The keys that open the menu from the keyboard, as desktops have them: the context-menu keys
// and the window-menu key.
const QKeySequence kMenuKeys[] = {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu),
                                  QKeySequence(Qt::ALT | Qt::Key_Space)};

// CustomizeWindowHint switches Qt's default title bar off, so the buttons wanted are named one by
// one; no maximize button is among them.
constexpr Qt::WindowFlags kMainWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

}  // namespace

CCrawlerDlg::CCrawlerDlg(QWidget* parent, QSettings* switches)
    : TemplateDialog(kTemplate, kMainWindowFlags, parent),
      m_icon(AppIcon()),
      switches_(switches),
      crawlSurface_(std::make_shared<GuiThreadSurface>(this, this)) {
  for (const ControlStartUp& control : kControlStartUp)
    if (QWidget* widget = Control(control.id)) widget->setEnabled(control.enabled);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().topLeft());
  for (std::size_t i = 0; i < std::size(kControls); ++i)
    if (kControls[i].kind == ControlKind::Icon) icon_ = controlsInOrder()[i];
  icon_->installEventFilter(this);
  // No button is ever the default one, not even the one with the focus: Enter is dealt with in
  // keyPressEvent.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
  const DialogUnits units(font());
  for (const TextRoomTemplate& room : kTextRooms) {
    const ControlTemplate& control = TemplateOf(room.id);
    textRooms_.try_emplace(
        room.id, *static_cast<QLabel*>(Control(room.id)),
        units.ToPixels(room.left, control.y, room.right - room.left, control.height));
  }
  BuildSystemMenu();
  ConnectHandlers();
  MirrorStates();
  RememberSwitches();
  ShowRunFolder();
  new PaintThrottle(this, [] { return CrawlThreadsRunning() > 0; });
  OnInitDialog();
}

// Crawl threads hold their own shared_ptr to the surface, so it can outlive the window. Detaching
// it first keeps them from reaching a destroyed dialog.
CCrawlerDlg::~CCrawlerDlg() { crawlSurface_->Detach(); }

int CCrawlerDlg::CrawlThreadsRunning() { return g_crawlThreadsRunning.load(); }

// Access keys: n, c, h, f, o, r, u, p, d, b, l, t and a, each once.
void CCrawlerDlg::BuildSystemMenu() {
  systemMenu_ = new QMenu(this);
  const auto add = [this](const MenuText& text) {
    return systemMenu_->addAction(WithAccessKey(text));
  };
  connect(add({"Minimize", "nimize"}), &QAction::triggered, this,
          [this] { OnSysCommand(SC_MINIMIZE); });
  connect(add({"Close", "Close"}), &QAction::triggered, this, [this] { OnSysCommand(SC_CLOSE); });
  const auto addSwitch = [&add](const char* name, const char* keyWord) {
    QAction* item = add({name, keyWord});
    item->setCheckable(true);
    item->setChecked(false);
    return item;
  };
  httpsItem_ = addSwitch(StartUpText(IDM_FETCH_HTTPS), "https");
  httpsItem_->setEnabled(StartUpOf(IDM_FETCH_HTTPS).enabled);
  fiveAtOnceItem_ = addSwitch(kFetchFiveAtOnceItem, "Five");
  offlineCopyItem_ = addSwitch(StartUpText(IDM_OFFLINE_COPY), "Offline");
  offlineCopyItem_->setEnabled(StartUpOf(IDM_OFFLINE_COPY).enabled);
  pageScriptsItem_ = addSwitch(kRunPageScriptsItem, "Run");
  updateItem_ = addSwitch(kUpdateEarlierCopyItem, "Update");
  downloadOptionsItem_ = add({kDownloadOptionsItem, "ptions"});
  downloadOptionsItem_->setCheckable(true);
  connect(downloadOptionsItem_, &QAction::triggered, this, &CCrawlerDlg::OnDownloadOptions);
  connect(add({kOpenDownloadFolderItem, "Download"}), &QAction::triggered, this,
          &CCrawlerDlg::OnOpenDownloadFolder);
  connect(add({kBrowseOfflineCopyItem, "Browse"}), &QAction::triggered, this,
          &CCrawlerDlg::OnBrowseOfflineCopy);
  connect(add({kShowLogItem, "Log"}), &QAction::triggered, this, &CCrawlerDlg::OnShowLog);
  trustItem_ = add({kTrustCertificatesItem, "Trust"});
  trustItem_->setCheckable(true);
  connect(trustItem_, &QAction::triggered, this, &CCrawlerDlg::OnTrustCertificates);
  systemMenu_->setToolTipsVisible(true);  // the trusted file's name, on its item
  systemMenu_->addSeparator();
  connect(systemMenu_->addAction(QString::fromUtf8(IDS_ABOUTBOX)), &QAction::triggered, this,
          [this] { OnSysCommand(IDM_ABOUTBOX); });
  for (const QKeySequence& keys : kMenuKeys)
    connect(new QShortcut(keys, this), &QShortcut::activated, this,
            &CCrawlerDlg::OpenMenuFromKeyboard);
}

void CCrawlerDlg::OpenMenuAtIcon() {
  systemMenu_->exec(icon_->mapToGlobal(QPoint(0, icon_->height())));
}

// Opened from the keyboard, the menu has its first item marked, so that the arrow keys and
// Enter go on from there.
void CCrawlerDlg::OpenMenuFromKeyboard() {
  if (closing_ || systemMenu_->isVisible()) return;
  systemMenu_->setActiveAction(systemMenu_->actions().constFirst());
  OpenMenuAtIcon();
}

void CCrawlerDlg::RememberSwitches() {
  const RememberedSwitches remembered(switches_);
  const std::pair<QAction*, const char*> switches[] = {
      {httpsItem_, RememberedSwitches::kFetchHttps},
      {fiveAtOnceItem_, RememberedSwitches::kFiveAtOnce},
      {offlineCopyItem_, RememberedSwitches::kOfflineCopy},
      {updateItem_, RememberedSwitches::kUpdateEarlierCopy},
      {pageScriptsItem_, RememberedSwitches::kRunPageScripts}};
  for (const auto& [item, key] : switches) {
    item->setChecked(remembered.Restored(key));
    // Connected once restored, so that restoring writes nothing.
    connect(item, &QAction::toggled, this, [this, key = key](bool on) {
      if (!RememberedSwitches(switches_).Keep(key, on)) TellSwitchesNotKept();
    });
  }
  downloadOptions_ = RestoredDownloadOptions(switches_);
  downloadOptionsItem_->setChecked(downloadOptions_.Any());
}

// Told once a window: the switch still counts for the runs started until the window closes.
void CCrawlerDlg::TellSwitchesNotKept() {
  if (toldSwitchesNotKept_) return;
  toldSwitchesNotKept_ = true;
  const std::string file =
      QFile::encodeName(RememberedSwitches(switches_).FileName()).toStdString();
  ShowMessageBox(this,
                 "The menu's switches could not be kept in " + file +
                     ": the next start of the window will not have them.",
                 kSwitchesNotKeptCaption, MessageIcon::Exclamation);
}

void CCrawlerDlg::TellDownloadOptionsNotKept() {
  const std::string file =
      QFile::encodeName(RememberedSwitches(switches_).FileName()).toStdString();
  ShowMessageBox(this,
                 "The download options could not be kept in " + file +
                     ": they count until the window closes, and the next start will not have "
                     "them.",
                 kDownloadOptionsNotKeptCaption, MessageIcon::Exclamation);
}

void CCrawlerDlg::ShowRunFolder() {
  const DialogUnits units(font());
  runFolder_ = new QLabel(this);
  runFolder_->setGeometry(units.ToPixels(kRunFolderPlace[0], kRunFolderPlace[1], kRunFolderPlace[2],
                                         kRunFolderPlace[3]));
  runFolder_->setTextFormat(Qt::PlainText);
  runFolder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const QString folder = DisplayText(RunDirectoryName());
  // The end of the path tells the folder best: it is the part kept where the whole is too long.
  const QString shown =
      runFolder_->fontMetrics().elidedText(folder, Qt::ElideLeft, runFolder_->width());
  runFolder_->setText(QString::fromUtf8(kRunFolderTitle) + "\n" + shown);
  runFolder_->setToolTip(folder);
}

void CCrawlerDlg::ConnectHandlers() {
  auto onClick = [this](int id, void (CCrawlerDlg::*handler)()) {
    connect(static_cast<QPushButton*>(Control(id)), &QPushButton::clicked, this, handler);
  };
  onClick(IDC_START, &CCrawlerDlg::OnStart);
  onClick(IDC_ADD_URL, &CCrawlerDlg::OnAddUrl);
  onClick(IDC_STOP, &CCrawlerDlg::OnStop);
  onClick(IDC_ADD_EXT, &CCrawlerDlg::OnAddExt);
  onClick(IDC_DEFAULT_EXT, &CCrawlerDlg::OnDefaultExt);
  // The index that doubleClicked carries is dropped; the handlers ask for the selected row
  // instead.
  connect(List(IDC_PAGE_LIST), &QAbstractItemView::doubleClicked, this,
          &CCrawlerDlg::OnDblclkPageList);
  connect(List(IDC_EXT_LIST), &QAbstractItemView::doubleClicked, this,
          &CCrawlerDlg::OnDblclkExtList);
}

// Prepares what the crawl thread may read directly. The arrays sharedEntries_ and ticks_ have
// fixed sizes, 3 and 5, and are filled by the position in kSharedLists and kMirroredTicks, so a
// new entry in either table needs a larger array too.
void CCrawlerDlg::MirrorStates() {
  for (std::size_t i = 0; i < std::size(kSharedLists); ++i)
    sharedEntries_[i] = &List(kSharedLists[i])->entries();
  for (std::size_t i = 0; i < std::size(kMirroredTicks); ++i) {
    std::atomic<bool>& ticked = ticks_[i];
    // Captures a reference to one array element, so each connection writes its own slot and needs
    // no lookup when it fires.
    const auto store = [&ticked](bool on) { ticked.store(on); };
    if (QAction* item = MenuItem(kMirroredTicks[i]))
      connect(item, &QAction::toggled, this, store);
    else
      connect(static_cast<QCheckBox*>(Control(kMirroredTicks[i])), &QCheckBox::toggled, this,
              store);
    // toggled reports changes alone, so the present state has to be stored once by hand.
    ticked.store(IsControlTicked(kMirroredTicks[i]));
  }
  // Parsed with the same function as GetControlUnsigned, so both ways of asking for the depth give
  // the same number for the same text.
  connect(static_cast<QLineEdit*>(Control(IDC_DEPTH)), &QLineEdit::textChanged, this,
          [this](const QString& text) { depth_.store(ParseUnsignedField(text.toStdString())); });
  depth_.store(GetControlUnsigned(IDC_DEPTH));
}

void CCrawlerDlg::OnInitDialog() {
  g_bStop = 0;
  ExchangeIntoControls();
  setWindowIcon(m_icon);
  runLock_ = std::make_shared<RunLock>();
  if (runLock_->held()) DeleteLogFile();  // a log another run holds is that run's record
  EnableControl(IDC_STOP, false);
  LoadListFromFile(*this, IDC_PAGE_LIST, kPageListFile);
  LoadListFromFile(*this, IDC_EXT_LIST, kExtListFile);
  if (ListCount(IDC_EXT_LIST) == 0) OnDefaultExt();
  ListSetHorizontalExtent(IDC_PAGE_LIST, kPageListExtentPixels);
  Control(IDC_TOKEN_LIST)->setFocus();
}

void CCrawlerDlg::ExchangeIntoControls() {
  static_cast<QCheckBox*>(Control(IDC_KEEP_SOURCES))->setChecked(m_keepSources != 0);
  static_cast<QCheckBox*>(Control(IDC_KEEP_IMAGES))->setChecked(m_keepImages != 0);
  static_cast<QCheckBox*>(Control(IDC_SITE_TREE))->setChecked(m_siteTree != 0);
  SetControlText(IDC_DEPTH, std::to_string(m_depth));
}

// The three ticks are copied before the depth is tested, so those fields are already updated when
// the result is false. On failure the depth text is selected, ready to be typed over.
bool CCrawlerDlg::ExchangeFromControls() {
  m_keepSources = IsControlTicked(IDC_KEEP_SOURCES) ? 1 : 0;
  m_keepImages = IsControlTicked(IDC_KEEP_IMAGES) ? 1 : 0;
  m_siteTree = IsControlTicked(IDC_SITE_TREE) ? 1 : 0;
  auto* depth = static_cast<QLineEdit*>(Control(IDC_DEPTH));
  if (ReadUnsignedDecimal(depth->text().toStdString(), m_depth)) return true;
  ShowMessageBox(this, "Please enter a positive integer.", "Quorrel", MessageIcon::Exclamation);
  depth->setFocus();
  depth->selectAll();
  return false;
}

void CCrawlerDlg::accept() {
  // Returning without QDialog::accept() leaves the modal loop running, and with it the window.
  if (!ExchangeFromControls()) return;
  QDialog::accept();
}

void CCrawlerDlg::done(int result) {
  if (closing_) return;  // a close asked for while the About box is shown at close
  closing_ = true;
  hide();
  if (logWindow_) logWindow_->hide();
  StopRunForClose();
  {
    CAboutDlg about;
    RunModalOver(about, this);
  }
  QDialog::done(result);
}

// The window is hidden meanwhile, so only the crawl thread's calls and timers are served.
void CCrawlerDlg::StopRunForClose() {
  if (CrawlThreadsRunning() == 0) return;
  if (IsControlEnabled(IDC_STOP)) OnStop();
  g_bStop = 1;  // also for a run that has not yet enabled STOP
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (CrawlThreadsRunning() == 0 || waited.elapsed() >= kCloseStopWaitMs) loop.quit();
  });
  poll.start(5);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CCrawlerDlg::OnSysCommand(unsigned command) {
  // The mask clears the low four bits, so 16 to 31 all give 16: 31 is 0x1F and becomes 0x10.
  // SC_MINIMIZE and SC_CLOSE have higher bits set and do not match.
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    RunModalOver(about, this);
    return;
  }
  if (command == SC_MINIMIZE) showMinimized();
  // Leads through reject() to done(), so closing from the menu shows the About box as well.
  if (command == SC_CLOSE) reject();
}

void CCrawlerDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Until the first paint the title is the template's "Quorrel".
  setWindowTitle(QString::fromUtf8(kBannerCaption));
}

void CCrawlerDlg::keyPressEvent(QKeyEvent* event) {
  // Enter presses the push button that has the focus; anywhere else it is the OK command.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad's Enter arrives with KeypadModifier set, so that one modifier is accepted for it.
  // Ctrl+Enter, for example, is not plain and goes to QDialog.
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (!enter || !plain) {
    QDialog::keyPressEvent(event);
    return;
  }
  // A check box is no QPushButton, so Enter on one counts as OK and does not toggle it.
  if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
    button->click();
  else
    accept();
}

void CCrawlerDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Keyboard) {
    OpenMenuFromKeyboard();
    return;
  }
  // Group boxes let mouse events through, so inside one childAt() finds what lies beneath.
  QWidget* child = childAt(event->pos());
  if (child && !qobject_cast<QLabel*>(child)) {
    event->ignore();
    return;
  }
  systemMenu_->exec(event->globalPos());
}

bool CCrawlerDlg::eventFilter(QObject* watched, QEvent* event) {
  // A right-button press is left alone: the context-menu event that follows it opens the menu.
  if (event->type() != QEvent::MouseButtonPress ||
      static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
    return QDialog::eventFilter(watched, event);
  OpenMenuAtIcon();
  return true;
}

void CCrawlerDlg::OnStart() {
  if (!HoldRunLock()) return;
  if (ListCount(IDC_PAGE_LIST) == 0) OnAddUrl();
  StartCrawlThread();
}

// A lock taken only now leaves qr.log alone: what is in it is the record of the run that held
// the directory, and this window's runs add to it.
bool CCrawlerDlg::HoldRunLock() {
  if (!runLock_->held()) runLock_ = std::make_shared<RunLock>();
  if (runLock_->held()) return true;
  ShowMessageBox(this, AsSentence(runLock_->Refusal(RunDirectoryName())), kStartRefusedCaption,
                 MessageIcon::Exclamation);
  return false;
}

CrawlSettings SettingsOfStartedRun(const CrawlSettings& window, bool fiveAtOnce,
                                   bool updateEarlierCopy, const DownloadOptions& options,
                                   bool runPageScripts) {
  CrawlSettings settings = window;
  ApplyDownloadOptions(options, settings);  // checked by the dialog, or restored only if they read
  if (updateEarlierCopy) settings.retrieval.updateMode = true;
  if (runPageScripts) settings.render.enabled = true;
  if (fiveAtOnce) {
    settings.fetch.jobs = kWindowJobs;
    if (settings.pacing.mode == PacingMode::Real)
      settings.pacing.mode = PacingMode::SkipFixedPauses;
  }
  return settings;
}

void CCrawlerDlg::StartCrawlThread() {
  std::shared_ptr<GuiThreadSurface> surface = crawlSurface_;
  const unsigned run = ++runsStarted_;
  ShowFailureNote({});
  ++g_crawlThreadsRunning;
  try {
    // The run holds the directory's lock too, so that it stays locked while the run goes on
    // after the window has closed.
    std::thread([surface,
                 settings = SettingsOfStartedRun(RunSettings(), fiveAtOnceItem_->isChecked(),
                                                 updateItem_->isChecked(), downloadOptions_,
                                                 pageScriptsItem_->isChecked()),
                 run, observer = runObserver_, lock = runLock_]() mutable {
      FailureTally failures(observer);
      CrawlThreadProc(surface.get(), settings, &failures);
      // Told without waiting, to the window if it is still there when the GUI thread gets to it.
      GuiThreadSurface::Post(
          surface, [run, counts = failures.counts,
                    storageError = failures.storageError](ControlSurface& window) {
            static_cast<CCrawlerDlg&>(window).OnRunEnded(run, counts, storageError);
          });
      lock.reset();  // given up before the run counts as ended
      --g_crawlThreadsRunning;
    }).detach();
  } catch (const std::system_error&) {
    --g_crawlThreadsRunning;  // the run simply does not start
  }
}

// A file the user trusts takes the place of any caFile in crawlSettings_; the other settings pass
// through unchanged.
CrawlSettings CCrawlerDlg::RunSettings() const {
  CrawlSettings settings = crawlSettings_;
  if (!trustedCertificates_.empty()) settings.tls.caFile = trustedCertificates_;
  return settings;
}

// The run ended after it enabled "Start Vasking": a later run may have been started meanwhile,
// and then the note is that run's to show.
void CCrawlerDlg::OnRunEnded(unsigned run, const FailureCounts& failures, int storageError) {
  if (run == runsStarted_) ShowFailureNote(failures, storageError);
}

void CCrawlerDlg::ShowFailureNote(const FailureCounts& failures, int storageError) {
  auto* note = static_cast<QLabel*>(Control(IDC_FAILURE_NOTE));
  if (storageError != 0) {  // what ended the run comes before what failed in it
    const QString stopped = DisplayText(StorageFailureNote(storageError));
    note->setText(stopped);
    note->setToolTip(stopped + "\n" + DisplayText(FailureNote(failures)));
    return;
  }
  const QString whole = DisplayText(FailureNote(failures));
  const bool fits = QFontMetrics(note->font()).horizontalAdvance(whole) <= note->width();
  note->setText(fits ? whole : DisplayText(ShortFailureNote(failures)));
  note->setToolTip(whole);
}

void CCrawlerDlg::OnOpenDownloadFolder() {
  const QString folder = QDir::currentPath();
  if (desktop_.openUrl && desktop_.openUrl(QUrl::fromLocalFile(folder))) return;
  ShowComplaint(this, kFolderNotOpenedCaption, QFile::encodeName(folder).toStdString(),
                MessageIcon::Exclamation);
}

void CCrawlerDlg::OnDownloadOptions() {
  CDownloadOptionsDlg dialog(downloadOptions_);
  if (RunModalOver(dialog, this) == QDialog::Accepted && dialog.m_options != downloadOptions_) {
    downloadOptions_ = dialog.m_options;
    if (!KeepDownloadOptions(switches_, downloadOptions_)) TellDownloadOptionsNotKept();
  }
  // Triggering the item ticked or unticked it; it stays ticked while an option is set.
  downloadOptionsItem_->setChecked(downloadOptions_.Any());
}

void CCrawlerDlg::OnBrowseOfflineCopy() {
  if (!copyServer_) {
    std::string error;
    copyServer_ = CopyServer::Start(QFile::encodeName(QDir::currentPath()).toStdString(), 0, error);
    if (!copyServer_) {
      ShowComplaint(this, kCopyNotServedCaption, error, MessageIcon::Exclamation);
      return;
    }
  }
  const std::string url = copyServer_->StartPageUrl();
  if (desktop_.openUrl && desktop_.openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)))
    return;
  ShowComplaint(this, kNoBrowserCaption, url, MessageIcon::Exclamation);
}

void CCrawlerDlg::OnShowLog() {
  if (!logWindow_) {
    logWindow_ = new LogWindow(QDir::currentPath(), this);
    logWindow_->setWindowIcon(m_icon);
  }
  logWindow_->show();
  logWindow_->raise();
  logWindow_->activateWindow();
}

// Tries the chosen file in a copy of the TLS settings and adopts it only when the check succeeds.
// After a cancelled choice or a refused file, the one trusted before remains in force. Runs
// already started keep the settings they were given.
void CCrawlerDlg::OnTrustCertificates() {
  const QString chosen =
      desktop_.chooseCertificateFile ? desktop_.chooseCertificateFile(this) : QString();
  if (!chosen.isEmpty()) {
    TlsSettings tls = crawlSettings_.tls;
    // Made absolute so that the stored name does not depend on the current directory, and encoded
    // as file-name bytes, not as display text.
    tls.caFile = QFile::encodeName(QFileInfo(chosen).absoluteFilePath()).toStdString();
    std::string error;
    if (CheckTlsSettings(tls, error)) {
      trustedCertificates_ = tls.caFile;
      trustItem_->setToolTip(DisplayText(trustedCertificates_));
    } else {
      ShowMessageBox(this, error, kUntrustedCertificatesCaption, MessageIcon::Exclamation);
    }
  }
  // Triggering the item ticked or unticked it; it stays ticked while a file is trusted.
  trustItem_->setChecked(!trustedCertificates_.empty());
}

// Does not wait for the thread: it raises the flag and returns, and the run ends later by itself.
void CCrawlerDlg::OnStop() {
  EnableControl(IDC_STOP, false);
  g_bStop = 1;
}

void CCrawlerDlg::OnAddUrl() {
  CAddUrlDlg dialog;
  if (RunModalOver(dialog, this) != QDialog::Accepted) return;
  std::string url = dialog.m_url;
  const UrlEntryVerdict verdict = CheckUrlEntry(url, IsControlTicked(IDM_FETCH_HTTPS));
  if (verdict != UrlEntryVerdict::Accepted) {
    ShowComplaint(this, UrlEntryComplaint(verdict), dialog.m_url, MessageIcon::None);
    return;
  }
  if (ListFindExact(IDC_PAGE_LIST, url) == -1)
    ListAdd(IDC_PAGE_LIST, url);
  else
    ShowComplaint(this, kDuplicateUrlComplaint, url, MessageIcon::Information);
  SaveList(IDC_PAGE_LIST, kPageListFile);
}

void CCrawlerDlg::OnDblclkPageList() {
  if (IsControlEnabled(IDC_STOP)) {
    ShowMessageBox(this, "You Can Only Remove Web Pages From\nThe List When The Parser Is Idle",
                   "Use The Stop Button", MessageIcon::None);
    return;
  }
  const int selected = ListGetSelection(IDC_PAGE_LIST);
  if (selected == -1) return;
  ListDelete(IDC_PAGE_LIST, selected);
  SaveList(IDC_PAGE_LIST, kPageListFile);
}

void CCrawlerDlg::OnAddExt() {
  CAddExtDlg dialog;
  if (RunModalOver(dialog, this) != QDialog::Accepted) return;
  const std::string& ext = dialog.m_ext;
  const ExtensionEntryVerdict verdict = CheckExtensionEntry(*this, ext);
  if (verdict == ExtensionEntryVerdict::Empty) return;
  if (verdict != ExtensionEntryVerdict::Accepted) {
    ShowComplaint(this, ExtensionEntryComplaint(verdict), ext, MessageIcon::Information);
    return;
  }
  ListAdd(IDC_EXT_LIST, ext);
  SaveList(IDC_EXT_LIST, kExtListFile);
}

void CCrawlerDlg::OnDblclkExtList() {
  const int selected = ListGetSelection(IDC_EXT_LIST);
  if (selected == -1) return;
  ListDelete(IDC_EXT_LIST, selected);
  SaveList(IDC_EXT_LIST, kExtListFile);
}

void CCrawlerDlg::OnDefaultExt() {
  std::error_code reason;
  if (!RestoreDefaultExtensions(*this, /*saveToFile=*/true, &reason))
    TellListNotSaved(kExtListFile, reason);
}

void CCrawlerDlg::SaveList(ControlId list, const char* fileName) {
  std::error_code reason;
  if (!SaveListToFile(*this, list, fileName, &reason)) TellListNotSaved(fileName, reason);
}

void CCrawlerDlg::TellListNotSaved(const char* fileName, const std::error_code& reason) {
  ShowMessageBox(
      this,
      std::string("The list could not be saved to ") + fileName + ": " + reason.message() + ".",
      kListNotSavedCaption, MessageIcon::Exclamation);
}

// Null for an identifier that is not a list. The list operations below rely on this to answer with
// a neutral value.
EntryListView* CCrawlerDlg::List(int id) const { return qobject_cast<EntryListView*>(Control(id)); }

// Only the two switches that have control identifiers are found here, so the engine cannot address
// the window's other menu items.
QAction* CCrawlerDlg::MenuItem(int id) const {
  if (id == IDM_FETCH_HTTPS) return httpsItem_;
  if (id == IDM_OFFLINE_COPY) return offlineCopyItem_;
  return nullptr;
}

std::string CCrawlerDlg::ControlText(int id) const {
  if (QAction* item = MenuItem(id)) return WithoutAccessKey(item->text()).toStdString();
  QWidget* control = Control(id);
  QString text;
  if (auto* label = qobject_cast<QLabel*>(control))
    text = label->text();
  else if (auto* edit = qobject_cast<QLineEdit*>(control))
    text = edit->text();
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    text = button->text();
  return text.toStdString();
}

// Touches no widget: it compares constants and returns a pointer stored when the window was made,
// which is why another thread may call it.
EntryListModel* CCrawlerDlg::SharedEntries(ControlId list) {
  for (std::size_t i = 0; i < std::size(kSharedLists); ++i)
    if (kSharedLists[i] == list) return sharedEntries_[i];
  return nullptr;
}

// No value means that the control is not mirrored, which a caller must keep apart from false, a
// box that is not ticked.
std::optional<bool> CCrawlerDlg::TickedNow(ControlId control) {
  const int slot = MirroredTickSlot(control);
  if (slot < 0) return std::nullopt;
  return ticks_[static_cast<std::size_t>(slot)].load();
}

std::optional<std::uint32_t> CCrawlerDlg::UnsignedNow(ControlId control) {
  if (control != IDC_DEPTH) return std::nullopt;
  return depth_.load();
}

// Answers from the constant table, not from the widgets, so it can be called on any thread. An
// identifier outside the table gives false.
bool CCrawlerDlg::OnlyShown(ControlId control) {
  for (const ControlTemplate& each : kControls)
    if (each.id == control) return each.kind == ControlKind::StaticText;
  return false;
}

// -1 here, as in the list operations that follow, stands for an identifier that is no list.
int CCrawlerDlg::ListAdd(ControlId list, const std::string& text) {
  EntryListView* view = List(list);
  return view ? view->entries().Add(text) : -1;
}

int CCrawlerDlg::ListFindExact(ControlId list, const std::string& text) {
  EntryListView* view = List(list);
  return view ? view->entries().FindExact(text) : -1;
}

// An unknown list counts as empty, so a loop over its entries does nothing.
int CCrawlerDlg::ListCount(ControlId list) {
  EntryListView* view = List(list);
  return view ? view->entries().Count() : 0;
}

int CCrawlerDlg::ListTextLength(ControlId list, int index) {
  EntryListView* view = List(list);
  return view ? view->entries().EntryLength(index) : -1;
}

int CCrawlerDlg::ListGetText(ControlId list, int index, std::string& text) {
  EntryListView* view = List(list);
  return view ? view->entries().CopyEntry(index, text) : -1;
}

int CCrawlerDlg::ListDelete(ControlId list, int index) {
  EntryListView* view = List(list);
  return view ? view->entries().Delete(index) : -1;
}

void CCrawlerDlg::ListReset(ControlId list) {
  if (EntryListView* view = List(list)) view->entries().Clear();
}

// Turns the view's yes or no into 0 or -1.
int CCrawlerDlg::ListSetSelection(ControlId list, int index) {
  EntryListView* view = List(list);
  return view && view->SelectRow(index) ? 0 : -1;
}

int CCrawlerDlg::ListGetSelection(ControlId list) {
  EntryListView* view = List(list);
  return view ? view->SelectedRow() : -1;
}

void CCrawlerDlg::ListSetHorizontalExtent(ControlId list, int widthPixels) {
  if (EntryListView* view = List(list)) view->SetHorizontalExtent(widthPixels);
}

// A label with a room has to be tried before the plain label case, as it is a QLabel too and would
// otherwise be set without regard to its free space. Writing the depth field emits textChanged, so
// depth_ follows by itself.
void CCrawlerDlg::SetControlText(ControlId control, const std::string& text) {
  QWidget* widget = Control(control);
  const QString shown = DisplayText(text);
  if (QAction* item = MenuItem(control)) item->setText(shown);
  if (const auto room = textRooms_.find(control); room != textRooms_.end())
    room->second.SetText(shown);
  else if (auto* label = qobject_cast<QLabel*>(widget))
    label->setText(shown);
  else if (auto* edit = qobject_cast<QLineEdit*>(widget))
    edit->setText(shown);
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(shown);
}

// Anything that is neither a menu switch nor a check box counts as not ticked.
bool CCrawlerDlg::IsControlTicked(ControlId control) {
  if (QAction* item = MenuItem(control)) return item->isChecked();
  auto* box = qobject_cast<QCheckBox*>(Control(control));
  return box && box->isChecked();
}

std::uint32_t CCrawlerDlg::GetControlUnsigned(ControlId control) {
  return ParseUnsignedField(ControlText(control));
}

// An unknown identifier is passed over without effect.
void CCrawlerDlg::EnableControl(ControlId control, bool enabled) {
  if (QAction* item = MenuItem(control)) item->setEnabled(enabled);
  if (QWidget* widget = Control(control)) widget->setEnabled(enabled);
}

// An identifier with neither a menu item nor a widget is reported as disabled.
bool CCrawlerDlg::IsControlEnabled(ControlId control) {
  if (QAction* item = MenuItem(control)) return item->isEnabled();
  QWidget* widget = Control(control);
  return widget && widget->isEnabled();
}
