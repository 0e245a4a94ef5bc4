#include "app/entry_list_model.h"

#include <algorithm>

#include "log/text_util.h"

namespace {

int CompareCaseBlind(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool LessCaseBlind(const std::string& a, const std::string& b) {
  return CompareCaseBlind(a, b) < 0;
}

}  // namespace

EntryListModel::EntryListModel(bool sorted, QObject* parent)
    : QAbstractListModel(parent), sorted_(sorted) {
  announceTimer_.setSingleShot(true);
  announceTimer_.setInterval(kAnnounceDelayMs);
  connect(&announceTimer_, &QTimer::timeout, this, &EntryListModel::FlushPendingRows);
}

int EntryListModel::Add(const std::string& text) {
  if (!sorted_) {
    const int at = Count();
    entries_.push_back(text);
    positions_[LowerCopy(text)].push_back(at);
    if (!announceTimer_.isActive()) announceTimer_.start();
    return at;
  }
  const auto place = std::upper_bound(entries_.begin(), entries_.end(), text, LessCaseBlind);
  const int at = static_cast<int>(place - entries_.begin());
  beginInsertRows(QModelIndex(), at, at);
  entries_.insert(place, text);
  ++announced_;
  endInsertRows();
  return at;
}

void EntryListModel::FlushPendingRows() {
  announceTimer_.stop();
  if (announced_ == Count()) return;
  beginInsertRows(QModelIndex(), announced_, Count() - 1);
  announced_ = Count();
  endInsertRows();
}

int EntryListModel::FindExact(const std::string& text) const {
  if (sorted_) {
    const auto place = std::lower_bound(entries_.begin(), entries_.end(), text, LessCaseBlind);
    if (place == entries_.end() || CompareCaseBlind(*place, text) != 0) return -1;
    return static_cast<int>(place - entries_.begin());
  }
  const auto found = positions_.find(LowerCopy(text));
  return found == positions_.end() || found->second.empty() ? -1 : found->second.front();
}

const std::string* EntryListModel::Entry(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

int EntryListModel::Delete(int index) {
  if (index < 0 || index >= Count()) return -1;
  FlushPendingRows();
  beginRemoveRows(QModelIndex(), index, index);
  entries_.erase(entries_.begin() + index);
  --announced_;
  if (!sorted_) RebuildIndex();
  endRemoveRows();
  return Count();
}

void EntryListModel::Clear() {
  announceTimer_.stop();
  beginResetModel();
  entries_.clear();
  positions_.clear();
  announced_ = 0;
  endResetModel();
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : announced_;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  const std::string* entry = index.row() < announced_ ? Entry(index.row()) : nullptr;
  if (!entry || !index.isValid() || role != Qt::DisplayRole) return QVariant();
  return QString::fromUtf8(entry->data(), static_cast<qsizetype>(entry->size()));
}

void EntryListModel::RebuildIndex() {
  positions_.clear();
  for (int i = 0; i < Count(); ++i)
    positions_[LowerCopy(entries_[static_cast<std::size_t>(i)])].push_back(i);
}
