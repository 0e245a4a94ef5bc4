#include "app/entry_list_model.h"

#include "app/display_text.h"

EntryListModel::EntryListModel(bool sorted, QObject* parent)
    : QAbstractListModel(parent), list_(sorted) {
  announceTimer_.setSingleShot(true);
  announceTimer_.setInterval(kAnnounceDelayMs);
  connect(&announceTimer_, &QTimer::timeout, this, &EntryListModel::FlushPendingRows);
}

int EntryListModel::Add(std::string_view text) {
  if (!list_.sorted()) {
    const int at = list_.Add(text);
    if (!announceTimer_.isActive()) announceTimer_.start();
    return at;
  }
  const int at = list_.PlaceFor(text);
  beginInsertRows(QModelIndex(), at, at);
  list_.Add(text);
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

int EntryListModel::Delete(int index) {
  if (!Entry(index)) return -1;
  FlushPendingRows();
  beginRemoveRows(QModelIndex(), index, index);
  const int remaining = list_.Delete(index);
  --announced_;
  endRemoveRows();
  return remaining;
}

void EntryListModel::Clear() {
  announceTimer_.stop();
  beginResetModel();
  list_.Clear();
  announced_ = 0;
  endResetModel();
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : announced_;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  const std::optional<std::string_view> entry =
      index.row() < announced_ ? Entry(index.row()) : std::nullopt;
  if (!entry || !index.isValid() || role != Qt::DisplayRole) return QVariant();
  return DisplayText(*entry);
}
