/*
 * Shows a log in two text views, one for all lines and one for what the digest picks out as
 * failures, and keeps both current from a timer. Each tick runs FollowNow, which reads a slice
 * through the follower, empties both views if the log began anew, appends the new text and starts
 * the timer again while the window is visible. Failure lines are remembered by their number since
 * the view was last emptied, because the view of all lines drops its oldest blocks. Next and
 * Previous turn these numbers back into blocks through Dropped.
 */
#include "app/log_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/display_text.h"
#include "log/activity_log.h"

namespace {

// Failure lines in red and bold, in whichever view they stand.
class FailureHighlighter : public QSyntaxHighlighter {
 public:
  explicit FailureHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    failure_.setForeground(QColor(0xB0, 0x00, 0x00));
    failure_.setFontWeight(QFont::Bold);
  }

 protected:
  // The shown text keeps the log's ASCII where it was, so its UTF-8 is read as the log's bytes.
  void highlightBlock(const QString& text) override {
    if (SaysRetrievalFailed(text.toUtf8().toStdString()))
      setFormat(0, static_cast<int>(text.size()), failure_);
  }

 private:
  QTextCharFormat failure_;
};

QPlainTextEdit* MakeView(QWidget* parent, int maximumLines) {
  auto* view = new QPlainTextEdit(parent);
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setUndoRedoEnabled(false);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setMaximumBlockCount(maximumLines);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The document is the highlighter's parent and deletes it, so no pointer is kept.
  new FailureHighlighter(view->document());
  return view;
}

// A line as the views show it: DisplayText's characters, without the carriage returns that
// stand inside some lines (a status line keeps the CR that ended it), which would break it in two.
QString Shown(const std::string& line) {
  QString shown = DisplayText(line);
  // One log line has to be one block, since Dropped and SelectLine count blocks as lines.
  shown.remove(QLatin1Char('\r'));
  return shown;
}

QString Counted(std::size_t count, const char* one, const char* many) {
  return QString::number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void LogWindow::FollowedView::Clear() {
  edit->clear();
  failureLines.clear();
  appended = 0;
}

// `lines` has to be the number of lines in `text`, because Dropped compares the running total with
// the document's blocks.
void LogWindow::FollowedView::Append(const QString& text, int lines) {
  // Appended to an empty view, the text would come after the empty block the view starts with.
  if (appended == 0)
    edit->setPlainText(text);
  else
    edit->appendPlainText(text);
  appended += lines;
}

long long LogWindow::FollowedView::Dropped() const {
  // With 200500 lines appended and 200000 blocks kept, 500 were dropped. An emptied document still
  // has one block, so without the test for 0 the answer would be -1.
  return appended == 0 ? 0 : appended - edit->document()->blockCount();
}

long long LogWindow::FollowedView::CurrentLine() const {
  return edit->textCursor().blockNumber() + Dropped();
}

void LogWindow::FollowedView::SelectLine(long long line) {
  const QTextBlock block = edit->document()->findBlockByNumber(static_cast<int>(line - Dropped()));
  // A line that has been dropped has no block, and the cursor then stays where it is.
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  // The selection stays within one block, so CurrentLine gives this line afterwards, and
  // NextFailure sees that it was already visited.
  edit->setTextCursor(cursor);
  edit->centerCursor();
}

LogWindow::LogWindow(const QString& directory, QWidget* parent, std::size_t budgetBytes)
    : QDialog(parent),
      directory_(directory),
      follower_(QFile::encodeName(QDir(directory).filePath(kLogFileName)).toStdString(),
                budgetBytes) {
  setWindowTitle(QStringLiteral("Quorrel Log - qr.log"));
  setWindowFlag(Qt::WindowMinMaxButtonsHint);
  folder_ = new QLabel(
      QStringLiteral("qr.log in ") + DisplayText(QFile::encodeName(directory).toStdString()), this);
  folder_->setTextFormat(Qt::PlainText);
  folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  allView_.edit = MakeView(this, kMaxShownLines);
  // A maximum of 0 means no limit, so Dropped stays 0 for this view.
  failureView_.edit = MakeView(this, 0);
  views_ = new QStackedWidget(this);
  // The order fixes the indexes the check box switches between: 0 for all lines, 1 for failures.
  views_->addWidget(allView_.edit);
  views_->addWidget(failureView_.edit);
  failuresOnly_ = new QCheckBox(QStringLiteral("&Failures Only"), this);
  previous_ = new QPushButton(QStringLiteral("&Previous Failure"), this);
  next_ = new QPushButton(QStringLiteral("&Next Failure"), this);
  status_ = new QLabel(this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // Push buttons in a dialog are auto-default, so Enter could otherwise press one of them.
  for (QPushButton* button : {previous_, next_, close}) button->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(failuresOnly_);
  buttons->addWidget(previous_);
  buttons->addWidget(next_);
  buttons->addWidget(status_, 1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(folder_);
  layout->addWidget(views_, 1);
  layout->addLayout(buttons);
  resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 32);

  connect(failuresOnly_, &QCheckBox::toggled, this, [this](bool on) {
    views_->setCurrentIndex(on ? 1 : 0);
    shownView()->setFocus();
  });
  connect(next_, &QPushButton::clicked, this, &LogWindow::NextFailure);
  connect(previous_, &QPushButton::clicked, this, &LogWindow::PreviousFailure);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this,
          &LogWindow::NextFailure);
  connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
          &LogWindow::PreviousFailure);
  timer_ = new QTimer(this);
  // FollowNow sets the next wait itself once its slice is shown, so looks never pile up.
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &LogWindow::FollowNow);
  setFocusProxy(allView_.edit);
  ShowStatus();
}

QPlainTextEdit* LogWindow::shownView() const {
  return failuresOnly_->isChecked() ? failureView_.edit : allView_.edit;
}

LogWindow::FollowedView& LogWindow::ShownFollowedView() {
  return failuresOnly_->isChecked() ? failureView_ : allView_;
}

QString LogWindow::statusText() const { return status_->text(); }
QString LogWindow::folderText() const { return folder_->text(); }

void LogWindow::StartAnew() {
  allView_.Clear();
  failureView_.Clear();
  // The digest and the line count restart with the views, as Take is given line numbers that count
  // from 0 in the new log.
  digest_ = FailureDigest();
  linesRead_ = 0;
}

void LogWindow::FollowNow() {
  const LogRead read = follower_.Read();
  // This has to come before the slice's lines are numbered, since it sets both `appended` totals
  // to 0.
  if (read.startedAnew) StartAnew();
  missing_ = read.missing;
  caughtUp_ = !read.more;
  if (!read.lines.empty()) {
    QStringList all;
    QStringList failures;
    int failureLines = 0;
    for (const std::string& line : read.lines) {
      all << Shown(line);
      // `appended` grows only in Append below, so after 100 lines the third line of a slice gets
      // number 100 + 3 - 1 = 102.
      if (SaysRetrievalFailed(line))
        allView_.failureLines.push_back(allView_.appended + static_cast<long long>(all.size()) - 1);
      // One log line may yield several lines here or none, so the failures view is numbered by a
      // count of its own.
      for (const FailureViewLine& picked : digest_.Take(linesRead_, line)) {
        if (picked.failure)
          failureView_.failureLines.push_back(failureView_.appended + failureLines);
        failures << Shown(picked.text);
        ++failureLines;
      }
      ++linesRead_;
    }
    allView_.Append(all.join('\n'), static_cast<int>(all.size()));
    if (!failures.isEmpty()) failureView_.Append(failures.join('\n'), failureLines);
  }
  ShowStatus();
  // A delay of 0 lets waiting events run before the next slice. A hidden window sets no timer;
  // showEvent starts it again.
  if (isVisible()) ScheduleFollow(read.more ? 0 : kFollowIntervalMs);
}

void LogWindow::ScheduleFollow(int delayMs) { timer_->start(delayMs); }

void LogWindow::ShowStatus() {
  // If the log goes missing after lines were read, their counts stay on show instead.
  if (missing_ && linesRead_ == 0) {
    status_->setText(QStringLiteral("No qr.log in this folder yet"));
    return;
  }
  const int failed = digest_.failedRetrievals();
  QString text = failed == 0 ? QStringLiteral("No failed retrievals")
                             : Counted(static_cast<std::size_t>(failed), "failed retrieval",
                                       "failed retrievals");
  text += ", " + Counted(linesRead_, "line", "lines");
  if (allView_.Dropped() > 0) text += QStringLiteral(" (the last %1 shown)").arg(kMaxShownLines);
  status_->setText(text);
}

void LogWindow::NextFailure() {
  FollowedView& view = ShownFollowedView();
  const long long current = view.CurrentLine();
  const bool past = view.edit->textCursor().hasSelection();
  const auto found =
      past ? std::upper_bound(view.failureLines.begin(), view.failureLines.end(), current)
           : std::lower_bound(view.failureLines.begin(), view.failureLines.end(), current);
  if (found != view.failureLines.end()) view.SelectLine(*found);
}

void LogWindow::PreviousFailure() {
  FollowedView& view = ShownFollowedView();
  const long long current = view.CurrentLine();
  auto found = std::lower_bound(view.failureLines.begin(), view.failureLines.end(), current);
  while (found != view.failureLines.begin()) {
    --found;
    // Numbers of dropped lines stay in failureLines, so they are passed over here. With 500 lines
    // dropped and failures at 480 and 510, going back from 510 selects nothing.
    if (*found >= view.Dropped()) {
      view.SelectLine(*found);
      return;
    }
  }
}

void LogWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ScheduleFollow(0);
}

void LogWindow::hideEvent(QHideEvent* event) {
  // Only the timer stops; the text and counts remain for the next showing.
  timer_->stop();
  QDialog::hideEvent(event);
}
