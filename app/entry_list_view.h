#pragma once

#include <QListView>

#include "app/entry_list_model.h"

class ExtentDelegate;

// A list box over an EntryListModel: one selected entry at most, rows of one height, the text
// clipped rather than elided. Its horizontal extent is the width it can be scrolled over
// sideways; with none (the default) it never scrolls sideways and each row is as wide as the
// list.
class EntryListView : public QListView {
  Q_OBJECT

 public:
  EntryListView(bool sorted, QWidget* parent = nullptr);

  EntryListModel& entries() { return *model_; }
  const EntryListModel& entries() const { return *model_; }

  void SetHorizontalExtent(int pixels);
  int HorizontalExtent() const;

  // -1 clears the selection. Returns false for an index outside the list, after clearing it.
  bool SelectRow(int row);
  int SelectedRow() const;

 protected:
  // With the focus, a list marks its current entry, or the place of its first row when it has
  // none (an empty list among them).
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  EntryListModel* model_;
  ExtentDelegate* delegate_;
};
