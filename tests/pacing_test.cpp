#include "engine/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/engine_scope.h"

namespace {

std::vector<int> g_pauses;
void RecordPause(int milliseconds) { g_pauses.push_back(milliseconds); }

// The one test with a real pause: sleeping at least as long as asked cannot fail on a slow
// machine, only on a pause that is cut short.
TEST(PacingTest, RealPacingSleepsEveryPauseInFull) {
  EngineTestScope engine;
  SetPacingMode(PacingMode::Real);
  const auto start = std::chrono::steady_clock::now();
  Pause(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(PacingTest, TheObserverSeesEveryPauseWhateverTheMode) {
  EngineTestScope engine;
  g_pauses.clear();
  SetPauseObserver(RecordPause);
  for (PacingMode mode : {PacingMode::SkipFixedPauses, PacingMode::NoWaits}) {
    SetPacingMode(mode);
    Pause(1000);
    Pause(1200);
  }
  EXPECT_EQ(g_pauses, (std::vector<int>{1000, 1200, 1000, 1200}));
}

}  // namespace
