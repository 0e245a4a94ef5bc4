// The list boxes of the window: entries shown decoded, appended rows announced in batches and
// the model consistent throughout for Qt's model tester, the horizontal extent and selection. The
// order and search rules are EntryList's (tests/entry_list_test.cpp).
#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/entry_list_view.h"

namespace {

// The rows the views have been told of, as they show them.
QStringList Shown(const EntryListModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows << model.data(model.index(row)).toString();
  return rows;
}

}  // namespace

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
    QCOMPARE(model.data(model.index(0)).toString(),
             QString::fromUtf8("http://h/\u00ff\u00fe\u20acx"));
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

  void theModelStaysConsistentForQtsModelTester_data() {
    QTest::addColumn<bool>("sorted");
    QTest::newRow("unsorted, appended rows announced in batches") << false;
    QTest::newRow("sorted") << true;
  }

  // The tester checks each announcement against the rows shown before and after it, and the
  // rows themselves: entries an unsorted list has not announced yet must stay out of sight.
  void theModelStaysConsistentForQtsModelTester() {
    QFETCH(bool, sorted);
    EntryListModel model(sorted);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto entries = [&] {
      QStringList all;
      for (const std::string& entry : model.Entries()) all << QString::fromStdString(entry);
      return all;
    };

    // A batch announced when its delay ends, and one announced at once, with an entry equal to
    // another but for case.
    for (const char* text : {"http://h/c", "http://h/A", "http://h/b"}) model.Add(text);
    QTRY_COMPARE(model.rowCount(), 3);
    model.Add("http://h/a");
    model.Add("http://h/d");
    model.FlushPendingRows();
    model.FlushPendingRows();  // nothing pending
    QCOMPARE(Shown(model), entries());
    QCOMPARE(model.rowCount(), 5);

    // Removing an entry not announced yet (unsorted), the first, one in the middle and the last.
    model.Add("http://h/0");
    QCOMPARE(model.Delete(model.FindExact("http://h/0")), 5);
    QCOMPARE(model.Delete(0), 4);
    QCOMPARE(model.Delete(2), 3);
    QCOMPARE(model.Delete(model.Count() - 1), 2);
    QCOMPARE(model.Delete(-1), -1);
    QCOMPARE(model.Delete(model.Count()), -1);
    QCOMPARE(Shown(model), entries());

    // A reset with entries pending, one of an empty list, and appends after them.
    model.Add("http://h/e");
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    model.Clear();
    model.Add("http://h/f");
    model.Add("http://h/\xe9");
    QTRY_COMPARE(model.rowCount(), 2);
    QCOMPARE(Shown(model), (QStringList{"http://h/f", QString::fromUtf8("http://h/\u00e9")}));
  }

  // A crawl thread appends while the GUI thread shows, announces and deletes rows: every entry
  // arrives once and in order, the rows shown stay consistent for the tester throughout, and a
  // sorted list takes no entry from another thread, since that would move rows the views know.
  void entriesAppendedFromAnotherThreadAreAnnouncedOnTheModelsOwn() {
    EntryListModel model(false);
    EntryListModel sorted(true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    constexpr int kAppends = 3000;
    std::atomic<bool> done{false};
    int sortedAnswer = 0;
    std::thread crawl([&] {
      for (int i = 0; i < kAppends; ++i) model.Add("http://h/" + std::to_string(i));
      sortedAnswer = sorted.Add(".gif");
      done.store(true);
    });
    QStringList deleted;
    while (!done.load()) {
      QCoreApplication::processEvents();
      if (model.rowCount() > 0 && deleted.size() < 100) {
        deleted << model.data(model.index(0)).toString();
        QVERIFY(model.Delete(0) >= 0);
      }
      // Every row the views know holds its entry, whatever is being appended.
      if (model.rowCount() > 0)
        QVERIFY(!model.data(model.index(model.rowCount() - 1)).toString().isEmpty());
    }
    crawl.join();
    QCOMPARE(sortedAnswer, -1);
    QCOMPARE(sorted.Count(), 0);
    QTRY_COMPARE(model.rowCount(), model.Count());
    const QStringList all = deleted + Shown(model);
    QCOMPARE(all.size(), kAppends);
    for (int i = 0; i < kAppends; ++i) QCOMPARE(all[i], QString("http://h/%1").arg(i));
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
