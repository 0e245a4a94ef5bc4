/*
 * Builds the About box from a constant table of controls. The table feeds the template,
 * TemplateDialog makes the widgets from it, and the constructor then looks up the OK button to
 * connect it to accept(). The rest is fixed content without identifiers.
 */
#include "app/about_dlg.h"

#include <QPushButton>

namespace {

// A text longer than one row is split by hand into two entries: the second row starts 9 units
// lower, a new item 13 lower, as in 88, 97, 110.
constexpr ControlTemplate kControls[] = {
    {ControlKind::Icon, kNoControlId, "", 225, 5, 21, 20, false},
    {ControlKind::StaticText, kNoControlId, "Quorrel Beta Version 1.0", 77, 10, 97, 10, false},
    {ControlKind::DefaultPushButton, IDOK, "OK", 109, 175, 32, 14, true},
    {ControlKind::GroupBox, kNoControlId, "", 70, 0, 110, 25, false},
    {ControlKind::Icon, kNoControlId, "", 5, 5, 21, 20, false},
    {ControlKind::StaticText, kNoControlId, "Written by The Quorrel developers.", 10, 35, 232, 8,
     false},
    {ControlKind::StaticText, kNoControlId, "Questions and reports: see the README.md file", 10, 48,
     232, 8, false},
    {ControlKind::StaticText, kNoControlId, "that comes with Quorrel.", 10, 57, 232, 8, false},
    {ControlKind::StaticText, kNoControlId, "Release notes, Beta Version 1.0:", 10, 75, 232, 8,
     false},
    {ControlKind::StaticText, kNoControlId, "- Walks web sites level by level, 1 to 25 deep,", 10,
     88, 232, 8, false},
    {ControlKind::StaticText, kNoControlId, "  over HTTP/1.0, and https:// when switched on.", 10,
     97, 232, 8, false},
    {ControlKind::StaticText, kNoControlId, "- Keeps page sources and the objects you list,", 10,
     110, 232, 8, false},
    {ControlKind::StaticText, kNoControlId, "  in a tree per site or in DOWNLOADS.", 10, 119, 232,
     8, false},
    {ControlKind::StaticText, kNoControlId, "- STOP ! ends a walk at the next safe point.", 10, 132,
     232, 8, false},
    {ControlKind::StaticText, kNoControlId, "- Every step goes to qr.log, emptied at each start.",
     10, 145, 232, 8, false},
    {ControlKind::StaticText, kNoControlId, "MIT License: free software, with no warranty.", 10,
     158, 232, 8, false},
};

// The OK button ends at 175 + 14 = 189, just inside the height of 191, so one more text row means
// moving both.
constexpr DialogTemplate kTemplate{"About Quorrel", 252, 191, kControls};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(kTemplate, EntryDialogFlags(), parent) {
  // The cast is unchecked and rests on IDOK being a push button in kControls.
  connect(static_cast<QPushButton*>(Control(IDOK)), &QPushButton::clicked, this, &QDialog::accept);
}
