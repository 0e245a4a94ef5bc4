// The cases every control surface shares, run against the main window on the GUI thread.
#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

#include <memory>

#include "app/crawler_dlg.h"
#include "app/entry_list_view.h"
#include "tests/support/temp_dir.h"
#include "tests/surface_cases.h"

namespace {

// The window in a folder of its own, where it finds no list files.
class WindowUnderTest : public SurfaceUnderTest {
 public:
  ControlSurface& surface() override { return window_; }
  std::string Text(ControlId control) override { return window_.ControlText(control); }
  void SetTicked(ControlId box, bool ticked) override {
    qobject_cast<QCheckBox*>(window_.Control(box))->setChecked(ticked);
  }
  int HorizontalExtent(ControlId list) override {
    return qobject_cast<EntryListView*>(window_.Control(list))->HorizontalExtent();
  }

 private:
  ScopedTempDir folder_;
  CCrawlerDlg window_;
};

INSTANTIATE_TEST_SUITE_P(Window, SurfaceCases,
                         ::testing::Values(SurfaceKind{
                             "CCrawlerDlg", [] { return std::make_unique<WindowUnderTest>(); }}),
                         SurfaceKindName);

}  // namespace

int main(int argc, char** argv) {
  // The cases need no display: unless told another platform, the window opens on the offscreen
  // one, also when the cases are listed after the build.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
