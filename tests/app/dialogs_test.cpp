// The dialog-unit layout and the three small dialogs: URL entry, extension entry, About box.
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include "app/about_dlg.h"
#include "app/add_ext_dlg.h"
#include "app/add_url_dlg.h"
#include "app/dialog_template.h"
#include "engine/control_surface.h"
#include "tests/app/focus_walk.h"
#include "tests/app/modal_steps.h"

namespace {

QRect Place(int x, int y, int width, int height) {
  return DialogUnits(DialogFont()).ToPixels(x, y, width, height);
}

QLabel* LabelWithText(QWidget& dialog, const QString& text) {
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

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

  void urlDialogLayout() {
    CAddUrlDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Please Enter A Web Page URL To Be Searched"));
    QCOMPARE(dialog.size(), Place(0, 0, 257, 61).size());
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    auto* ok = dialog.findChild<QPushButton*>("control1");
    auto* cancel = dialog.findChild<QPushButton*>("control2");
    auto* edit = dialog.findChild<QLineEdit*>(QString("control%1").arg(IDC_URL_EDIT));
    QVERIFY(ok && cancel && edit);
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(ok->isDefault());
    QVERIFY(!cancel->isDefault());
    QCOMPARE(cancel->text(), QString("Cancel"));
    QCOMPARE(ok->geometry(), Place(5, 45, 50, 14));
    QCOMPARE(cancel->geometry(), Place(200, 45, 50, 14));
    QCOMPARE(edit->geometry(), Place(5, 5, 245, 14));
    QLabel* hint = LabelWithText(dialog, "You Should Enter a Fully Qualified URL Address");
    QVERIFY(hint);
    QCOMPARE(hint->geometry(), Place(56, 35, 152, 8));
    QLabel* example = LabelWithText(dialog, "Example:   http://www.example.org/");
    QVERIFY(example);
    QCOMPARE(example->geometry(), Place(56, 25, 144, 8));
    // Template order is the Tab order.
    QCOMPARE(WalkTabOrder(dialog, ok, 3), (std::vector<QWidget*>{ok, cancel, edit, ok}));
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

  void urlDialogEnterWithoutTypingAndEscape() {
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

  void extensionDialogLayout() {
    CAddExtDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Add File Extention to Filetypes for Download"));
    QCOMPARE(dialog.size(), Place(0, 0, 186, 95).size());
    auto* edit = dialog.findChild<QLineEdit*>(QString("control%1").arg(IDC_EXT_EDIT));
    QVERIFY(edit);
    QCOMPARE(edit->geometry(), Place(75, 55, 40, 14));
    QCOMPARE(dialog.findChild<QPushButton*>("control1")->geometry(), Place(5, 75, 50, 14));
    QCOMPARE(dialog.findChild<QPushButton*>("control2")->geometry(), Place(130, 75, 50, 14));
    auto* group = dialog.findChild<QGroupBox*>();
    QCOMPARE(group->title(), QString("Suggested File Extentions"));
    QCOMPARE(group->geometry(), Place(30, 5, 120, 45));
    struct Suggestion {
      const char* text;
      int x, y, width;
    };
    const Suggestion suggestions[] = {
        {".arc", 35, 15, 13},  {".au", 35, 25, 11},   {".avi", 35, 35, 12},  {".gif", 55, 15, 10},
        {".htm", 55, 25, 14},  {".html", 55, 35, 16}, {".jpg", 80, 15, 12},  {".mid", 80, 25, 14},
        {".mov", 80, 35, 16},  {".png", 105, 15, 15}, {".wav", 105, 25, 16}, {".xbm", 105, 35, 16},
        {".z", 130, 15, 8},    {".zip", 130, 25, 12},
    };
    for (const Suggestion& suggestion : suggestions) {
      QLabel* label = LabelWithText(dialog, suggestion.text);
      QVERIFY2(label, suggestion.text);
      QCOMPARE(label->geometry(), Place(suggestion.x, suggestion.y, suggestion.width, 8));
      QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
  }

  void extensionFieldTurnsLettersLowerCase() {
    CAddExtDlg dialog;
    ModalSteps steps;
    steps.Then(TypeInto<CAddExtDlg>(".HTML.Gz"));
    QCOMPARE(RunOver(dialog, owner_, steps), int(QDialog::Accepted));
    QCOMPARE(dialog.m_ext, std::string(".html.gz"));
  }

  void extensionDialogEmptyOkAndEscape() {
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

  void aboutBox() {
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QString("About Quorrel"));
    QCOMPARE(about.size(), Place(0, 0, 252, 191).size());
    QLabel* version = LabelWithText(about, "Quorrel Beta Version 1.0");
    QVERIFY(version);
    QCOMPARE(version->geometry(), Place(77, 10, 97, 10));
    auto* ok = about.findChild<QPushButton*>("control1");
    QVERIFY(ok->isDefault());
    QCOMPARE(ok->geometry(), Place(109, 175, 32, 14));
    int icons = 0;
    for (QLabel* label : about.findChildren<QLabel*>()) {
      if (label->pixmap().isNull()) continue;
      ++icons;
      QCOMPARE(label->pixmap().size(), QSize(32, 32));
      QVERIFY(label->pos() == Place(5, 5, 1, 1).topLeft() ||
              label->pos() == Place(225, 5, 1, 1).topLeft());
    }
    QCOMPARE(icons, 2);
    QVERIFY(LabelWithText(about, "Written by The Quorrel developers."));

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
