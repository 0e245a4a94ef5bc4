#pragma once

#include <QAbstractListModel>
#include <QTimer>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entry_list.h"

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

  // As EntryList's.
  int Add(std::string_view text);
  int FindExact(std::string_view text) const { return list_.FindExact(text); }
  int Count() const { return list_.Count(); }
  std::optional<std::string_view> Entry(int index) const { return list_.Entry(index); }
  int Delete(int index);
  void Clear();
  std::vector<std::string> Entries() const { return list_.Entries(); }

  // Tells the views of every entry appended since the last announcement.
  void FlushPendingRows();

  // The rows the views have been told of.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  EntryList list_;
  int announced_ = 0;  // entries [0, announced_) are known to the views
  QTimer announceTimer_;
};
