#include "app/add_url_dlg.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::DefaultPushButton, IDOK, "OK", 5, 45, 50, 14, true},
    {ControlKind::PushButton, IDCANCEL, "Cancel", 200, 45, 50, 14, true},
    {ControlKind::StaticText, kNoControlId, "Example:   http://www.example.org/", 56, 25, 144, 8,
     false},
    {ControlKind::Edit, IDC_URL_EDIT, "", 5, 5, 245, 14, true},
    {ControlKind::StaticText, kNoControlId, "You Should Enter a Fully Qualified URL Address", 56,
     35, 152, 8, false},
};

constexpr DialogTemplate kTemplate{"Please Enter A Web Page URL To Be Searched", 257, 61,
                                   kControls};

}  // namespace

// IDC_URL_EDIT has to match the edit entry in kControls.
CAddUrlDlg::CAddUrlDlg(QWidget* parent)
    : EntryDialog(kTemplate, IDC_URL_EDIT, QStringLiteral("http://"), parent) {}
