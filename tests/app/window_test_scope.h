#pragma once

#include <QTest>

#include <filesystem>
#include <memory>

#include "tests/app/modal_steps.h"
#include "tests/app/window_run_steps.h"
#include "tests/support/temp_dir.h"

// What each test of the window runs in and is checked for at its end: a current directory of its
// own, no crawl thread left running, and no message box that nobody expected (one is closed after
// a while, so the test fails instead of hanging). A test class calls Begin from its init slot and
// End from its cleanup slot.
class WindowTestScope {
 public:
  void Begin() {
    dir_ = std::make_unique<ScopedTempDir>();
    guard_ = std::make_unique<UnexpectedModalGuard>();
  }

  void End() {
    QVERIFY2(WaitForRunEnd(), "a crawl thread did not end");
    QVERIFY2(guard_->closed.isEmpty(),
             qPrintable("unexpected boxes: " + guard_->closed.join(", ")));
    guard_.reset();
    dir_.reset();
  }

  // The test's current directory.
  const std::filesystem::path& dir() const { return dir_->path(); }

 private:
  std::unique_ptr<ScopedTempDir> dir_;
  std::unique_ptr<UnexpectedModalGuard> guard_;
};
