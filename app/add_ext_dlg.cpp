/*
 * Lays out the prompt for one file extension. The constructor hands the template, the edit field's
 * identifier and an empty first text to EntryDialog. The text confirmed with OK arrives in OnOK,
 * which moves it into m_ext, where the caller reads it once the dialog has closed.
 */
#include "app/add_ext_dlg.h"

namespace {

// The suggestions are plain labels in five columns of at most three rows.
constexpr ControlTemplate kControls[] = {
    {ControlKind::DefaultPushButton, IDOK, "OK", 5, 75, 50, 14, true},
    {ControlKind::PushButton, IDCANCEL, "Cancel", 130, 75, 50, 14, true},
    {ControlKind::LowerCaseEdit, IDC_EXT_EDIT, "", 75, 55, 40, 14, true},
    {ControlKind::GroupBox, kNoControlId, "Suggested File Extentions", 30, 5, 120, 45, false},
    {ControlKind::StaticText, kNoControlId, ".arc", 35, 15, 13, 8, false},
    {ControlKind::StaticText, kNoControlId, ".au", 35, 25, 11, 8, false},
    {ControlKind::StaticText, kNoControlId, ".avi", 35, 35, 12, 8, false},
    {ControlKind::StaticText, kNoControlId, ".gif", 55, 15, 10, 8, false},
    {ControlKind::StaticText, kNoControlId, ".htm", 55, 25, 14, 8, false},
    {ControlKind::StaticText, kNoControlId, ".html", 55, 35, 16, 8, false},
    {ControlKind::StaticText, kNoControlId, ".jpg", 80, 15, 12, 8, false},
    {ControlKind::StaticText, kNoControlId, ".mid", 80, 25, 14, 8, false},
    {ControlKind::StaticText, kNoControlId, ".mov", 80, 35, 16, 8, false},
    {ControlKind::StaticText, kNoControlId, ".png", 105, 15, 15, 8, false},
    {ControlKind::StaticText, kNoControlId, ".wav", 105, 25, 16, 8, false},
    {ControlKind::StaticText, kNoControlId, ".xbm", 105, 35, 16, 8, false},
    {ControlKind::StaticText, kNoControlId, ".z", 130, 15, 8, 8, false},
    {ControlKind::StaticText, kNoControlId, ".zip", 130, 25, 12, 8, false},
};

// The lower row of controls ends at 75 + 14 = 89 and the right button at 130 + 50 = 180, inside 95
// and 186.
constexpr DialogTemplate kTemplate{"Add File Extention to Filetypes for Download", 186, 95,
                                   kControls};

}  // namespace

// IDC_EXT_EDIT must be the identifier of the edit entry in kControls, as that is the field read on
// OK.
CAddExtDlg::CAddExtDlg(QWidget* parent) : EntryDialog(kTemplate, IDC_EXT_EDIT, QString(), parent) {}
