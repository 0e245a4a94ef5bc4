/*
 * Keeps two counts apart: the entries in list_, which grow as soon as Add runs, and announced_,
 * the rows the views know. Appends to an unsorted list only start a timer, and FlushPendingRows
 * then reports the difference as one block of rows; sorted inserts, deletions and clearing are
 * reported at once. The mutex is held for single list operations and released before the views are
 * signalled, since they may call back into data(), which locks it again.
 */
#include "app/entry_list_model.h"

#include <QThread>

#include "app/display_text.h"

EntryListModel::EntryListModel(bool sorted, QObject* parent)
    : QAbstractListModel(parent), list_(sorted) {
  announceTimer_.setSingleShot(true);
  announceTimer_.setInterval(kAnnounceDelayMs);
  connect(&announceTimer_, &QTimer::timeout, this, &EntryListModel::FlushPendingRows);
}

bool EntryListModel::OnModelThread() const { return QThread::currentThread() == thread(); }

int EntryListModel::Add(std::string_view text) {
  if (!list_.sorted()) {
    int at = 0;
    {
      std::lock_guard lock(mutex_);
      at = list_.Add(text);
    }
    ScheduleAnnouncement();
    return at;
  }
  // Sorted inserts stay on this thread, so the place found under the first lock still holds when
  // the second one inserts.
  if (!OnModelThread()) return -1;
  int at = 0;
  {
    std::lock_guard lock(mutex_);
    at = list_.PlaceFor(text);
  }
  beginInsertRows(QModelIndex(), at, at);
  {
    std::lock_guard lock(mutex_);
    list_.Add(text);
  }
  ++announced_;
  endInsertRows();
  return at;
}

void EntryListModel::ScheduleAnnouncement() {
  if (OnModelThread()) {
    // A running timer is left alone: restarting it at each append would let a steady stream
    // postpone the announcement indefinitely.
    if (!announceTimer_.isActive()) announceTimer_.start();
    return;
  }
  // One request until the rows are announced: FlushPendingRows clears the flag before it counts
  // the entries, so an entry it does not count asks again.
  if (announcementAsked_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!announceTimer_.isActive()) announceTimer_.start();
      },
      Qt::QueuedConnection);
}

int EntryListModel::FindExact(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return list_.FindExact(text);
}

int EntryListModel::Count() const {
  std::lock_guard lock(mutex_);
  return list_.Count();
}

std::vector<std::string> EntryListModel::Entries() const {
  std::lock_guard lock(mutex_);
  return list_.Entries();
}

int EntryListModel::EntryLength(int index) const {
  std::lock_guard lock(mutex_);
  const std::optional<std::string_view> entry = list_.Entry(index);
  return entry ? static_cast<int>(entry->size()) : -1;
}

int EntryListModel::CopyEntry(int index, std::string& text) const {
  std::lock_guard lock(mutex_);
  const std::optional<std::string_view> entry = list_.Entry(index);
  if (!entry) return -1;
  text.assign(*entry);
  return static_cast<int>(text.size());
}

std::optional<std::string_view> EntryListModel::Entry(int index) const {
  std::lock_guard lock(mutex_);
  return list_.Entry(index);
}

void EntryListModel::FlushPendingRows() {
  announceTimer_.stop();
  announcementAsked_.store(false);
  const int count = Count();
  if (announced_ == count) return;
  // Row numbers are inclusive: with 3 rows announced and 5 entries counted, rows 3 to 4 are
  // reported. Entries appended after the count wait for the next round.
  beginInsertRows(QModelIndex(), announced_, count - 1);
  announced_ = count;
  endInsertRows();
}

int EntryListModel::Delete(int index) {
  if (!Entry(index)) return -1;
  // The row may still be unannounced, and views can only be told to remove a row they know, so
  // pending rows go first.
  FlushPendingRows();
  beginRemoveRows(QModelIndex(), index, index);
  int remaining = 0;
  {
    std::lock_guard lock(mutex_);
    remaining = list_.Delete(index);
  }
  --announced_;
  endRemoveRows();
  return remaining;
}

void EntryListModel::Clear() {
  announceTimer_.stop();
  beginResetModel();
  {
    std::lock_guard lock(mutex_);
    list_.Clear();
  }
  announced_ = 0;
  endResetModel();
  // What another thread appended meanwhile is announced like any other append.
  announcementAsked_.store(false);
  if (Count() > 0) announceTimer_.start();
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : announced_;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  // Entries past announced_ are withheld, so that data() agrees with rowCount() until the views
  // hear of them.
  const std::optional<std::string_view> entry =
      index.row() < announced_ ? Entry(index.row()) : std::nullopt;
  if (!entry || !index.isValid() || role != Qt::DisplayRole) return QVariant();
  return DisplayText(*entry);
}
