// The dialog-unit layout of every dialog, and the three small dialogs: URL entry, extension
// entry, About box.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/about_dlg.h"
#include "app/add_ext_dlg.h"
#include "app/add_url_dlg.h"
#include "app/crawler_dlg.h"
#include "app/dialog_template.h"
#include "app/download_options_dlg.h"
#include "tests/app/focus_walk.h"
#include "tests/app/modal_steps.h"
#include "tests/support/temp_dir.h"

namespace {

QLabel* LabelWithText(QWidget& dialog, const QString& text) {
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

// The text a control shows; a null string for kinds that show none of their own.
QString ShownText(QWidget* widget) {
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget))
    return label->pixmap().isNull() ? label->text() : QString();
  return QString();
}

// Where the dialog's widgets differ from its template: each control must be where its
// dialog-unit rectangle maps under the dialog's font (an icon at its 32x32 size, a static text
// as wide as its text where that is wider, both from the same corner) and show the template's
// text, and the dialog must be the template's size.
QStringList DifferencesFromTemplate(const TemplateDialog& dialog) {
  const DialogTemplate& layout = dialog.layout();
  const DialogUnits units(dialog.font());
  QStringList differences;
  if (dialog.size() != units.ToPixels(layout.width, layout.height)) differences << "the size";
  for (std::size_t i = 0; i < layout.controls.size(); ++i) {
    const ControlTemplate& control = layout.controls[i];
    QWidget* widget = dialog.controlsInOrder()[i];
    QRect expected = units.ToPixels(control.x, control.y, control.width, control.height);
    if (control.kind == ControlKind::Icon) expected.setSize(QSize(32, 32));
    if (control.kind == ControlKind::StaticText)
      expected.setWidth(
          std::max(expected.width(), QFontMetrics(dialog.font()).horizontalAdvance(control.text)));
    const QString name = QString("control %1 (\"%2\")").arg(i).arg(control.text);
    if (widget->geometry() != expected) differences << name + " placed";
    const QString text = ShownText(widget);
    if (!text.isNull() && text != QString::fromUtf8(control.text)) differences << name + " text";
  }
  return differences;
}

// The controls whose text does not fit them at the font's widths.
QStringList ClippedTexts(const TemplateDialog& dialog) {
  QStringList clipped;
  for (QWidget* widget : dialog.controlsInOrder()) {
    const QString text = ShownText(widget);
    if (text.isEmpty()) continue;
    const QFontMetrics metrics(widget->font());
    int needed = metrics.horizontalAdvance(QString(text).remove('&'));
    if (qobject_cast<QPushButton*>(widget)) {
      // The frame and the margins around the text; a button's size hint would add the style's
      // smallest width of a button besides.
      const QStyle* style = widget->style();
      needed += style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) +
                2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
    } else if (qobject_cast<QCheckBox*>(widget)) {
      needed = widget->sizeHint().width();
    }
    if (needed > widget->width())
      clipped << QString("\"%1\" (%2 > %3)").arg(text).arg(needed).arg(widget->width());
  }
  return clipped;
}

// Where controls overlap one another or reach into the frame of a group box around them.
QStringList Overlaps(const TemplateDialog& dialog) {
  QStringList overlaps;
  const std::vector<QWidget*>& controls = dialog.controlsInOrder();
  const auto name = [&](std::size_t i) {
    return QString("\"%1\"").arg(dialog.layout().controls[i].text);
  };
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const QRect place = controls[i]->geometry();
    if (qobject_cast<QGroupBox*>(controls[i])) continue;
    for (std::size_t j = 0; j < controls.size(); ++j) {
      const QRect other = controls[j]->geometry();
      if (!qobject_cast<QGroupBox*>(controls[j])) {
        if (j > i && place.intersects(other)) overlaps << name(i) + " and " + name(j);
      } else if (place.intersects(other) && !other.adjusted(2, 2, -2, -2).contains(place)) {
        overlaps << name(i) + " in the frame of " + name(j);
      }
    }
  }
  return overlaps;
}

// The tab stops Tab visits, in template order: those that are enabled.
std::vector<QWidget*> EnabledTabStops(const TemplateDialog& dialog) {
  std::vector<QWidget*> stops;
  for (std::size_t i = 0; i < dialog.layout().controls.size(); ++i) {
    QWidget* widget = dialog.controlsInOrder()[i];
    if (dialog.layout().controls[i].tabStop && widget->isEnabled()) stops.push_back(widget);
  }
  return stops;
}

struct DialogKind {
  const char* name;
  std::function<std::unique_ptr<TemplateDialog>()> make;
};

const DialogKind kDialogs[] = {
    {"main window", [] { return std::make_unique<CCrawlerDlg>(); }},
    {"URL dialog", [] { return std::make_unique<CAddUrlDlg>(); }},
    {"extension dialog", [] { return std::make_unique<CAddExtDlg>(); }},
    {"About box", [] { return std::make_unique<CAboutDlg>(); }},
    {"Download Options dialog", [] { return std::make_unique<CDownloadOptionsDlg>(); }},
};

// Runs the dialog over an owner window as the main window does and returns its result, with the
// steps acting on it meanwhile.
int RunOver(QDialog& dialog, QWidget& owner, ModalSteps& steps) {
  const int result = RunModalOver(dialog, &owner);
  steps.WaitDone(1000);
  return result;
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    owner_.setGeometry(40, 30, 600, 400);
    owner_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner_));
  }

  void dialogUnitsComeFromTheFontMetrics() {
    const QFont font = DialogFont();
    QCOMPARE(font.pointSize(), 8);
    const QFontMetrics metrics(font);
    const DialogUnits units(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int average = int(std::lround(letters / 52.0));
    QCOMPARE(units.horizontal(), average / 4.0);
    QCOMPARE(units.vertical(), metrics.height() / 8.0);
    QCOMPARE(units.ToPixels(400, 80), QSize(average * 100, metrics.height() * 10));
    // Neighbours meet exactly, whatever the rounding.
    for (int x = 0; x < 40; ++x)
      QCOMPARE(units.ToPixels(x, x, 3, 3).bottomRight() + QPoint(1, 1),
               units.ToPixels(x + 3, x + 3, 1, 1).topLeft());
  }

  void everyDialogIsLaidOutByItsTemplate_data() {
    QTest::addColumn<int>("kind");
    for (int i = 0; i < int(std::size(kDialogs)); ++i) QTest::newRow(kDialogs[i].name) << i;
  }

  // The main window reads and writes files where it opens: it opens in a folder of its own.
  void everyDialogIsLaidOutByItsTemplate() {
    QFETCH(int, kind);
    ScopedTempDir folder;
    std::unique_ptr<TemplateDialog> dialog = kDialogs[kind].make();
    const QStringList differences = DifferencesFromTemplate(*dialog);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(", ")));
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    const QStringList clipped = ClippedTexts(*dialog);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
    const QStringList overlaps = Overlaps(*dialog);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(", ")));

    // Tab visits the enabled tab stops in template order, round to the first again.
    std::vector<QWidget*> expected = EnabledTabStops(*dialog);
    expected.push_back(expected.front());
    QCOMPARE(WalkTabOrder(*dialog, expected.front(), int(expected.size()) - 1), expected);
  }

  void everyTabStopShowsWhenItHasTheFocus_data() { everyDialogIsLaidOutByItsTemplate_data(); }

  // Each enabled tab stop looks different with the focus than without it, the empty object list
  // of the main window (where the focus is at start) as well.
  void everyTabStopShowsWhenItHasTheFocus() {
    QFETCH(int, kind);
    ScopedTempDir folder;
    std::unique_ptr<TemplateDialog> dialog = kDialogs[kind].make();
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    const std::vector<QWidget*> stops = EnabledTabStops(*dialog);
    QStringList unmarked;
    for (QWidget* stop : stops) {
      stop->clearFocus();
      const QImage without = stop->grab().toImage();
      stop->setFocus(Qt::OtherFocusReason);
      QCOMPARE(QApplication::focusWidget(), stop);
      if (stop->grab().toImage() == without)
        unmarked << QString("%1 \"%2\"").arg(stop->metaObject()->className(), ShownText(stop));
    }
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(", ")));
  }

  // The longest texts a run writes: the deepest level, the counts of a run of 1,000,000 entries,
  // a retrieval of ten digits of bytes. Each shows whole in the free space beside it; a text
  // that fits its template rectangle is shown there again.
  void theLongestTextsOfARunShowWholeWithoutCoveringTheirNeighbours() {
    const std::pair<ControlId, const char*> longest[] = {
        {IDC_PAGE_LABEL, "Level 25 Processing 1000000/1000000 Web Page (HTML) Documents"},
        {IDC_TOKEN_LABEL, "Level 25 Processing 1000000/1000000 IMG SRC Tags"},
        {IDC_STATUS, "9999999999 bytes"},
        {IDC_LEVEL, "Level 25/25"},
        {IDC_HREF_COUNT, "1000000 Href"},
        {IDC_IMG_COUNT, "1000000 Img Src"},
    };
    ScopedTempDir folder;
    CCrawlerDlg window;
    for (const auto& [id, text] : longest) window.SetControlText(id, text);
    const QStringList clipped = ClippedTexts(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
    const QStringList overlaps = Overlaps(window);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(", ")));

    for (const auto& [id, text] : longest) window.SetControlText(id, StartUpText(id));
    const QStringList differences = DifferencesFromTemplate(window);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(", ")));
  }

  void urlDialogHasTheDefaultOkButton() {
    CAddUrlDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Please Enter A Web Page URL To Be Searched"));
    QVERIFY(qobject_cast<QPushButton*>(dialog.Control(IDOK))->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Control(IDCANCEL))->isDefault());
    QVERIFY(qobject_cast<QLineEdit*>(dialog.Control(IDC_URL_EDIT)));
  }

  void urlDialogShowsHttpAtEveryOpeningAndOpensOverTheOwner() {
    for (const char* typed : {"http://one.example/", "ftp://two.example/"}) {
      CAddUrlDlg dialog;
      QString shown;
      QPoint openedAt;
      ModalSteps steps;
      steps.Then([&](QWidget* widget) {
        openedAt = widget->pos();
        return TypeInto<CAddUrlDlg>(typed, Qt::Key_Return, true, &shown)(widget);
      });
      QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Accepted));
      QCOMPARE(shown, QString("http://"));
      QCOMPARE(dialog.m_url, std::string(typed));
      QCOMPARE(openedAt, owner_.mapToGlobal(QPoint(0, 0)));
    }
  }

  // What the user types completes the URL rather than replacing "http://".
  void urlDialogOpensWithTheCaretAfterHttpAndNothingSelected() {
    CAddUrlDlg dialog;
    bool selected = true;
    int caret = -1;
    ModalSteps steps;
    steps.Then([&](QWidget* widget) {
      auto* edit = widget->findChild<QLineEdit*>();
      if (!qobject_cast<CAddUrlDlg*>(widget) || !edit->hasFocus()) return false;
      selected = edit->hasSelectedText();
      caret = edit->cursorPosition();
      QTest::keyClicks(edit, "www.example.com/");
      QTest::keyClick(edit, Qt::Key_Return);
      return true;
    });
    QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Accepted));
    QVERIFY(!selected);
    QCOMPARE(caret, 7);
    QCOMPARE(dialog.m_url, std::string("http://www.example.com/"));
  }

  void urlDialogEnterAcceptsHttpAsItStandsAndEscapeCancels() {
    {
      CAddUrlDlg dialog;
      ModalSteps steps;
      steps.Then(TypeInto<CAddUrlDlg>("", Qt::Key_Return, false));
      QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Accepted));
      QCOMPARE(dialog.m_url, std::string("http://"));
    }
    CAddUrlDlg dialog;
    ModalSteps steps;
    steps.Then(TypeInto<CAddUrlDlg>("http://typed/", Qt::Key_Escape));
    QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Rejected));
    QCOMPARE(dialog.m_url, std::string());
  }

  // The suggestions are plain labels.
  void extensionDialogSuggestionsTakeNoFocus() {
    CAddExtDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Add File Extention to Filetypes for Download"));
    int suggestions = 0;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      if (!label->text().startsWith('.')) continue;
      ++suggestions;
      QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(suggestions, 14);
  }

  void extensionFieldTurnsLettersLowerCase() {
    CAddExtDlg dialog;
    ModalSteps steps;
    steps.Then(TypeInto<CAddExtDlg>(".HTML.Gz"));
    QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Accepted));
    QCOMPARE(dialog.m_ext, std::string(".html.gz"));
  }

  void extensionDialogAcceptsAnEmptyFieldAndEscapeCancels() {
    {
      CAddExtDlg dialog;
      ModalSteps steps;
      steps.Then(TypeInto<CAddExtDlg>(""));
      QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Accepted));
      QCOMPARE(dialog.m_ext, std::string());
    }
    CAddExtDlg dialog;
    ModalSteps steps;
    steps.Then(TypeInto<CAddExtDlg>(".gif", Qt::Key_Escape));
    QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Rejected));
  }

  void aboutBoxShowsTheVersionAndTheIconTwiceAndClosesOnEnterOrEscape() {
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QString("About Quorrel"));
    QVERIFY(LabelWithText(about, "Quorrel Beta Version 1.0"));
    QVERIFY(qobject_cast<QPushButton*>(about.Control(IDOK))->isDefault());
    int icons = 0;
    for (QLabel* label : about.findChildren<QLabel*>())
      if (!label->pixmap().isNull()) ++icons;
    QCOMPARE(icons, 2);
    QVERIFY(LabelWithText(about, "Written by The Quorrel developers."));
    QVERIFY(LabelWithText(about, "MIT License: free software, with no warranty."));

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      CAboutDlg box;
      ModalSteps steps;
      steps.Then([key](QWidget* widget) {
        if (!qobject_cast<CAboutDlg*>(widget)) return false;
        QTest::keyClick(widget, key);
        return true;
      });
      RunOver(box, owner_, steps);
      QVERIFY(steps.done());
      QVERIFY(!box.isVisible());
    }
  }

 private:
  QWidget owner_;
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
