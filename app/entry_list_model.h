#pragma once

#include <QAbstractListModel>
#include <QTimer>

#include <string>
#include <unordered_map>
#include <vector>

// The entries of one list box: byte strings, kept exactly as they were added and shown decoded as
// UTF-8 (invalid bytes shown as replacement characters). An unsorted list keeps the order of
// addition; a sorted one places each entry in case-blind alphabetical order, after the entries
// it equals. Letter case is folded for ASCII letters only.
//
// FindExact answers without scanning the list: a sorted list is searched by halving, an
// unsorted one through an index from folded text to the positions holding it.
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

  bool sorted() const { return sorted_; }

  // Index of the new entry.
  int Add(const std::string& text);
  // First entry equal to the whole text, ignoring ASCII letter case; -1 if none.
  int FindExact(const std::string& text) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  // nullptr for an index outside the list.
  const std::string* Entry(int index) const;
  // Remaining count, or -1 for an index outside the list.
  int Delete(int index);
  void Clear();
  const std::vector<std::string>& Entries() const { return entries_; }

  // Tells the views of every entry appended since the last announcement.
  void FlushPendingRows();

  // The rows the views have been told of.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  void RebuildIndex();

  bool sorted_;
  std::vector<std::string> entries_;
  int announced_ = 0;  // entries_[0, announced_) are known to the views
  QTimer announceTimer_;
  // Unsorted lists only: folded text -> ascending positions of the entries with that text.
  std::unordered_map<std::string, std::vector<int>> positions_;
};
