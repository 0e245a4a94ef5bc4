#pragma once

#include <QAbstractListModel>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/surface/entry_list.h"

// The entries of one list box (an EntryList) as a Qt model, shown by DisplayText.
//
// The operations (Add, Count, Entry, ...) see every entry at once. Views learn of entries
// appended to an unsorted list in batches, at most every kAnnounceDelayMs: a crawl appends
// entries one hand-off at a time, and a list view lays out all its rows anew for each
// announcement. FlushPendingRows() announces them at once (before selecting a row, say).
class EntryListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kAnnounceDelayMs = 50;

  explicit EntryListModel(bool sorted, QObject* parent = nullptr);

  bool sorted() const { return list_.sorted(); }

  // As EntryList's. Add on another thread than the model's takes unsorted lists only (-1 for a
  // sorted one), and only while that thread knows the model exists.
  int Add(std::string_view text);
  int FindExact(std::string_view text) const;
  int Count() const;
  std::vector<std::string> Entries() const;
  // The entry's length, or -1 outside the list.
  int EntryLength(int index) const;
  // Copies the entry into text and returns its length; -1 (text untouched) outside the list.
  int CopyEntry(int index, std::string& text) const;

  // The model's thread only: the bytes stay where they are until that thread deletes or clears.
  std::optional<std::string_view> Entry(int index) const;
  int Delete(int index);
  void Clear();

  // Tells the views of every entry appended since the last announcement. The model's thread
  // only.
  void FlushPendingRows();

  // The rows the views have been told of.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  bool OnModelThread() const;
  // An entry was appended to the unsorted list: its announcement is on its way.
  void ScheduleAnnouncement();

  mutable std::mutex mutex_;  // guards list_
  EntryList list_;
  int announced_ = 0;  // entries [0, announced_) are known to the views; the model's thread only
  QTimer announceTimer_;
  // An entry appended from another thread has asked the model's thread to start the timer, and
  // the rows have not been announced since: later appends need not ask again.
  std::atomic<bool> announcementAsked_{false};
};
