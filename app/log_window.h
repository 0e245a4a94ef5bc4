#pragma once

#include <QDialog>
#include <QString>

#include <cstddef>
#include <vector>

#include "app/log_failures.h"
#include "app/log_follower.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

// "Show Log": a window onto a run directory's qr.log that follows it while runs write it. It
// shows every line of the log, or with "Failures Only" ticked only the failed retrievals (each
// one's "Processing" line with its URL, its level-0 details and its failure lines); failure lines
// stand out in red, and "Next Failure" (F3) and "Previous Failure" (Shift+F3) go from one to the
// next. The log is read a slice at a time between events, so a large log never holds the window
// up; a log deleted and written anew (the next start of a run there) begins the view afresh. Its
// bytes are shown as the window shows list entries (DisplayText). The last kMaxShownLines
// lines are kept in the view of all lines; the failures view keeps every failure.
class LogWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxShownLines = 200000;
  static constexpr int kFollowIntervalMs = 250;

  // `directory` is the run directory, whose qr.log is followed; shown at the window's top
  // ("qr.log in DIRECTORY").
  explicit LogWindow(const QString& directory, QWidget* parent = nullptr,
                     std::size_t budgetBytes = LogFollower::kDefaultBudgetBytes);

  // Reads what was appended since the last look (one slice of it) and shows it. Run by the
  // window's timer while it is shown; tests call it to follow at once.
  void FollowNow();
  // The view on show: all lines, or the failures only.
  QPlainTextEdit* shownView() const;
  QPlainTextEdit* allLinesView() const { return allView_.edit; }
  QPlainTextEdit* failuresView() const { return failureView_.edit; }
  QCheckBox* failuresOnlyBox() const { return failuresOnly_; }
  QPushButton* nextFailureButton() const { return next_; }
  QPushButton* previousFailureButton() const { return previous_; }
  QString statusText() const;
  QString folderText() const;
  // Whether what is on disk has been read to its end at the last look.
  bool caughtUp() const { return caughtUp_; }

  void NextFailure();
  void PreviousFailure();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // One of the two views, with the numbers of its failure lines among the lines it was given.
  struct FollowedView {
    QPlainTextEdit* edit = nullptr;
    std::vector<long long> failureLines;
    long long appended = 0;  // lines given since the view was last emptied

    void Clear();
    void Append(const QString& text, int lines);
    // Lines given that the view has dropped from its top to stay within its maximum.
    long long Dropped() const;
    // The line the cursor is in, counted as failureLines are.
    long long CurrentLine() const;
    void SelectLine(long long line);
  };

  FollowedView& ShownFollowedView();
  void StartAnew();
  void ShowStatus();
  void ScheduleFollow(int delayMs);

  QString directory_;
  LogFollower follower_;
  FailureDigest digest_;
  std::size_t linesRead_ = 0;
  bool missing_ = true;
  bool caughtUp_ = false;
  FollowedView allView_;
  FollowedView failureView_;
  QLabel* folder_ = nullptr;
  QLabel* status_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QCheckBox* failuresOnly_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QTimer* timer_ = nullptr;
};
