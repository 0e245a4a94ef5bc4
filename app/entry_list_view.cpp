#include "app/entry_list_view.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

namespace {

// A height just above the font's, as a list box row has.
int RowHeight(const QFontMetrics& metrics) { return metrics.height() + 2; }

}  // namespace

// Gives every row the list's horizontal extent as its width (the view stretches narrower rows
// to its own width) and the height of a list box row.
class ExtentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  int extent = 0;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(extent > 0 ? extent : 1, RowHeight(option.fontMetrics));
  }
};

EntryListView::EntryListView(bool sorted, QWidget* parent)
    : QListView(parent),
      model_(new EntryListModel(sorted, this)),
      delegate_(new ExtentDelegate(this)) {
  setModel(model_);
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SetHorizontalExtent(0);
}

void EntryListView::SetHorizontalExtent(int pixels) {
  delegate_->extent = pixels > 0 ? pixels : 0;
  setHorizontalScrollBarPolicy(delegate_->extent > 0 ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
  // The row size is cached from the first row; a new layout takes the new width.
  reset();
  doItemsLayout();
}

int EntryListView::HorizontalExtent() const { return delegate_->extent; }

bool EntryListView::SelectRow(int row) {
  model_->FlushPendingRows();
  if (row < 0 || row >= model_->Count()) {
    selectionModel()->clearSelection();
    return row == -1;
  }
  const QModelIndex index = model_->index(row);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
  return true;
}

int EntryListView::SelectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void EntryListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // The current entry shows the focus itself; without one the frame goes where the first row is.
  if (!hasFocus() || currentIndex().isValid()) return;
  QStyleOptionFocusRect frame;
  frame.initFrom(this);
  frame.rect = QRect(0, 0, viewport()->width(), RowHeight(fontMetrics()));
  QPainter painter(viewport());
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

void EntryListView::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  viewport()->update();
}

void EntryListView::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}
