#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QSize>

#include <map>
#include <span>
#include <vector>

class QWidget;

// Dialogs are described as tables of controls placed in dialog units, which scale with the
// dialog font: a horizontal unit is a quarter of the font's average letter width (the mean
// advance of A-Z and a-z, rounded to whole pixels), a vertical unit an eighth of its height in
// whole pixels. This module turns such a table into child widgets of a QDialog.

enum class ControlKind {
  StaticText,         // left-aligned plain text on one line
  GroupBox,           // frame with an optional title; drawn beneath the controls inside it
  Icon,               // the application icon at its 32x32 size
  PushButton,         // never the default button
  DefaultPushButton,  // pressed by Enter anywhere in the dialog
  CheckBox,
  Edit,           // single line with a border, scrolls sideways
  LowerCaseEdit,  // the same, turning every letter into lower case as it is typed
  UnsortedList,   // EntryListView keeping entries in the order they were added
  SortedList,     // EntryListView keeping entries in case-blind alphabetical order
};

inline constexpr int kNoControlId = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

struct ControlTemplate {
  ControlKind kind;
  int id;            // kNoControlId for controls nobody addresses
  const char* text;  // UTF-8
  int x, y, width, height;
  bool tabStop;
};

struct DialogTemplate {
  const char* caption;
  int width, height;  // of the client area
  std::span<const ControlTemplate> controls;
};

// The font every dialog is laid out in: a sans-serif face of 8 points.
QFont DialogFont();

// Pixels per dialog unit for a font.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  double horizontal() const { return horizontal_; }
  double vertical() const { return vertical_; }

  // Edges are rounded one by one, so neighbouring controls meet without gaps or overlaps.
  QRect ToPixels(int x, int y, int width, int height) const;
  QSize ToPixels(int width, int height) const;

 private:
  double horizontal_;
  double vertical_;
};

// The widgets made from a template, in template order.
struct TemplateControls {
  std::vector<QWidget*> inOrder;
  std::map<int, QWidget*> byId;

  QWidget* Find(int id) const;
};

// Gives the dialog its font, caption and fixed client size and creates every control as a child
// at its place. Template order becomes the Tab order; controls that are not tab stops can still
// take the focus by a click where their kind allows it.
TemplateControls BuildDialogFromTemplate(QDialog& dialog, const DialogTemplate& layout);

// A dialog made from a template, which keeps the template and the widgets made from it.
class TemplateDialog : public QDialog {
  Q_OBJECT

 public:
  const DialogTemplate& layout() const { return layout_; }
  // The widgets in template order.
  const std::vector<QWidget*>& controlsInOrder() const { return controls_.inOrder; }
  // The control with this identifier, nullptr if there is none.
  QWidget* Control(int id) const { return controls_.Find(id); }

 protected:
  TemplateDialog(const DialogTemplate& layout, Qt::WindowFlags flags, QWidget* parent);

  // Keeps the focused control marked from the window's activation on.
  bool event(QEvent* event) override;

 private:
  const DialogTemplate& layout_;
  TemplateControls controls_;
};

// Window flags of a small dialog: caption, system menu and close box, no minimise or maximise.
Qt::WindowFlags EntryDialogFlags();

// Runs the dialog modally with owner as its owner and its top-left corner at the top-left corner
// of the owner's client area (template position 0, 0). Returns QDialog::Accepted or Rejected.
int RunModalOver(QDialog& dialog, QWidget* owner);
