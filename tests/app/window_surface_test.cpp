// The cases every control surface shares, run against the main window on the GUI thread, and
// against the window as a crawl thread sees it: its crawl surface called from another thread.
#include <QCheckBox>

#include <gtest/gtest.h>

#include <memory>

#include "app/crawler_dlg.h"
#include "app/entry_list_view.h"
#include "app/gui_thread_surface.h"
#include "tests/app/window_run_steps.h"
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

 protected:
  ScopedTempDir folder_;
  CCrawlerDlg window_;
};

// Runs call() on a thread of its own while the GUI thread serves events, and returns its answer.
template <typename Call>
auto OnAnotherThread(Call call) {
  decltype(call()) answer{};
  RunOnWorker([&] { answer = call(); });
  return answer;
}

// The window's crawl surface, every operation called from another thread, as the crawl thread
// calls it: what it answers without the GUI thread must be what the window answers.
class CrawlSurfaceOf : public ControlSurface {
 public:
  explicit CrawlSurfaceOf(GuiThreadSurface& surface) : s_(surface) {}

  int ListAdd(ControlId list, const std::string& text) override {
    return OnAnotherThread([&] { return s_.ListAdd(list, text); });
  }
  int ListFindExact(ControlId list, const std::string& text) override {
    return OnAnotherThread([&] { return s_.ListFindExact(list, text); });
  }
  int ListCount(ControlId list) override {
    return OnAnotherThread([&] { return s_.ListCount(list); });
  }
  int ListTextLength(ControlId list, int index) override {
    return OnAnotherThread([&] { return s_.ListTextLength(list, index); });
  }
  int ListGetText(ControlId list, int index, std::string& text) override {
    return OnAnotherThread([&] { return s_.ListGetText(list, index, text); });
  }
  int ListDelete(ControlId list, int index) override {
    return OnAnotherThread([&] { return s_.ListDelete(list, index); });
  }
  void ListReset(ControlId list) override {
    OnAnotherThread([&] {
      s_.ListReset(list);
      return 0;
    });
  }
  int ListSetSelection(ControlId list, int index) override {
    return OnAnotherThread([&] { return s_.ListSetSelection(list, index); });
  }
  int ListGetSelection(ControlId list) override {
    return OnAnotherThread([&] { return s_.ListGetSelection(list); });
  }
  void ListSetHorizontalExtent(ControlId list, int widthPixels) override {
    OnAnotherThread([&] {
      s_.ListSetHorizontalExtent(list, widthPixels);
      return 0;
    });
  }
  void SetControlText(ControlId control, const std::string& text) override {
    OnAnotherThread([&] {
      s_.SetControlText(control, text);
      return 0;
    });
  }
  bool IsControlTicked(ControlId control) override {
    return OnAnotherThread([&] { return s_.IsControlTicked(control); });
  }
  std::uint32_t GetControlUnsigned(ControlId control) override {
    return OnAnotherThread([&] { return s_.GetControlUnsigned(control); });
  }
  void EnableControl(ControlId control, bool enabled) override {
    OnAnotherThread([&] {
      s_.EnableControl(control, enabled);
      return 0;
    });
  }
  bool IsControlEnabled(ControlId control) override {
    return OnAnotherThread([&] { return s_.IsControlEnabled(control); });
  }

 private:
  GuiThreadSurface& s_;
};

// The window seen through its crawl surface; what the user sees is read once what waits to be
// shown has been shown.
class CrawlSurfaceUnderTest : public WindowUnderTest {
 public:
  ControlSurface& surface() override { return crawlSurface_; }
  std::string Text(ControlId control) override {
    window_.CrawlSurface().ShowPendingNow();
    return WindowUnderTest::Text(control);
  }

 private:
  CrawlSurfaceOf crawlSurface_{window_.CrawlSurface()};
};

INSTANTIATE_TEST_SUITE_P(
    Window, SurfaceCases,
    ::testing::Values(SurfaceKind{"CCrawlerDlg",
                                  [] { return std::make_unique<WindowUnderTest>(); }},
                      SurfaceKind{"CrawlSurfaceFromAnotherThread",
                                  [] { return std::make_unique<CrawlSurfaceUnderTest>(); }}),
    SurfaceKindName);

}  // namespace
