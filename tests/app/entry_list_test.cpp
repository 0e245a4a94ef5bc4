// The list boxes of the window: entries shown decoded, appended rows announced in batches, the
// horizontal extent and selection. The order and search rules are EntryList's
// (tests/entry_list_test.cpp).
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "app/entry_list_view.h"

class EntryListTest : public QObject {
  Q_OBJECT

 private slots:
  void entriesAreBytesShownAsUtf8OrElseWindows1252() {
    EntryListModel model(false);
    const std::string invalid = "http://h/\xff\xfe\x80x";
    model.Add(invalid);
    model.Add("http://h/\xc3\xa9");
    model.FlushPendingRows();
    QCOMPARE(*model.Entry(0), invalid);
    QCOMPARE(model.data(model.index(0)).toString(), QString::fromUtf8("http://h/\u00ff\u00fe\u20acx"));
    QCOMPARE(model.data(model.index(1)).toString(), QString::fromUtf8("http://h/\u00e9"));
    QCOMPARE(model.FindExact(invalid), 0);
  }

  void viewsLearnOfAppendedEntriesInBatches() {
    EntryListModel model(false);
    int announcements = 0;
    connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++announcements; });
    for (int i = 0; i < 100; ++i) model.Add("http://h/" + std::to_string(i));
    QCOMPARE(model.Count(), 100);
    QCOMPARE(*model.Entry(99), std::string("http://h/99"));
    QTRY_COMPARE(model.rowCount(), 100);
    QCOMPARE(announcements, 1);
    model.Add("http://h/last");
    QCOMPARE(model.Delete(0), 100);  // a removal announces what is pending first
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(model.data(model.index(99)).toString(), QString("http://h/last"));
  }

  void horizontalExtentSetsTheSidewaysRange() {
    EntryListView pages(false);
    EntryListView objects(false);
    for (EntryListView* view : {&pages, &objects}) {
      view->resize(300, 150);
      view->entries().Add(std::string(400, 'W'));
      view->show();
      QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    pages.SetHorizontalExtent(512);
    QTRY_COMPARE(pages.horizontalScrollBar()->maximum(), 512 - pages.viewport()->width());
    QCOMPARE(pages.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(objects.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(objects.horizontalScrollBar()->maximum(), 0);
  }

  void selectionScrollsIntoView() {
    EntryListView view(false);
    view.resize(200, 120);
    for (int i = 0; i < 2000; ++i) view.entries().Add("http://h/" + std::to_string(i));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.SelectRow(1500));
    QCOMPARE(view.SelectedRow(), 1500);
    QTRY_VERIFY(view.viewport()->rect().contains(view.visualRect(view.entries().index(1500))));
    QVERIFY(view.SelectRow(-1));
    QCOMPARE(view.SelectedRow(), -1);
    QVERIFY(view.SelectRow(7));
    QVERIFY(!view.SelectRow(2000));
    QCOMPARE(view.SelectedRow(), -1);
  }
};

QTEST_MAIN(EntryListTest)
#include "entry_list_test.moc"
