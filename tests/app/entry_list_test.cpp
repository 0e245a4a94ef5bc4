// The list boxes of the window: entry order, the case-blind search, byte-exact entries, the
// horizontal extent and selection.
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "app/entry_list_view.h"

namespace {

std::vector<std::string> AddAll(EntryListModel& model, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) model.Add(text);
  return model.Entries();
}

}  // namespace

class EntryListTest : public QObject {
  Q_OBJECT

 private slots:
  void unsortedKeepsTheOrderOfAddition() {
    EntryListModel model(false);
    QCOMPARE(model.Add("http://b/"), 0);
    QCOMPARE(model.Add("http://a/"), 1);
    QCOMPARE(model.Entries(), (std::vector<std::string>{"http://b/", "http://a/"}));
  }

  void sortedPlacesCaseBlind() {
    EntryListModel model(true);
    QCOMPARE(model.Add(".gif"), 0);
    QCOMPARE(model.Add(".au"), 0);
    QCOMPARE(model.Add(".Zip"), 2);
    QCOMPARE(model.Add(".HTM"), 2);
    QCOMPARE(model.Entries(), (std::vector<std::string>{".au", ".gif", ".HTM", ".Zip"}));
    // Equal texts go after the ones already there; bytes from 128 up sort after ASCII.
    QCOMPARE(model.Add(".htm"), 3);
    QCOMPARE(model.Add(".\xc3\xa9"), 5);
  }

  // `found` is the entry the search must land on; empty when it must find nothing.
  void findExact_data() {
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("found");
    for (bool sorted : {false, true}) {
      const char* kind = sorted ? "sorted" : "unsorted";
      auto row = [&](const char* name, const char* text, const char* found) {
        QTest::addRow("%s: %s", kind, name) << sorted << QByteArray(text) << QByteArray(found);
      };
      row("same text", "http://host/b.html", "http://host/b.html");
      row("upper case", "HTTP://HOST/B.HTML", "http://host/b.html");
      row("last character missing", "http://host/b.htm", "");
      row("one character more", "http://host/b.htmlx", "");
      row("a part", "host", "");
      row("first of two equal entries", "http://Host/A.html", "http://host/a.html");
      row("non-ASCII letters keep their case", "http://host/\xc3\x89", "");
    }
  }

  void findExact() {
    QFETCH(bool, sorted);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, found);
    EntryListModel model(sorted);
    QCOMPARE(model.FindExact(text.toStdString()), -1);  // empty list
    AddAll(model, {"http://host/a.html", "http://host/b.html", "http://HOST/A.HTML",
                   "http://host/\xc3\xa9"});
    const int index = model.FindExact(text.toStdString());
    if (found.isEmpty()) {
      QCOMPARE(index, -1);
      return;
    }
    QVERIFY(index >= 0);
    QCOMPARE(QByteArray::fromStdString(*model.Entry(index)), found);
    for (int before = 0; before < index; ++before)  // no earlier entry matches
      QVERIFY(QByteArray::fromStdString(*model.Entry(before)).toLower() != found.toLower());
  }

  void deleteAndClearKeepTheSearchRight() {
    for (bool sorted : {false, true}) {
      EntryListModel model(sorted);
      AddAll(model, {"a", "b", "A", "c"});
      const int first = model.FindExact("a");
      QCOMPARE(model.Delete(first), 3);
      QCOMPARE(model.FindExact("a"), sorted ? 0 : 1);  // the other "a" moved up
      QCOMPARE(model.FindExact("c"), 2);
      QCOMPARE(model.Delete(3), -1);
      QCOMPARE(model.Delete(-1), -1);
      QCOMPARE(model.Count(), 3);
      model.Clear();
      QCOMPARE(model.Count(), 0);
      QCOMPARE(model.FindExact("b"), -1);
      QCOMPARE(model.Entry(0), nullptr);
    }
  }

  void entriesAreBytesShownAsUtf8() {
    EntryListModel model(false);
    const std::string invalid = "http://h/\xff\xfe\x80x";
    model.Add(invalid);
    model.Add("http://h/\xc3\xa9");
    model.FlushPendingRows();
    QCOMPARE(*model.Entry(0), invalid);
    QCOMPARE(model.data(model.index(0)).toString(), QString::fromUtf8("http://h/\ufffd\ufffd\ufffdx"));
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
