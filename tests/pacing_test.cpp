#include "engine/context/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// The one test with a real pause: sleeping at least as long as asked cannot fail on a slow
// machine, only on a pause that is cut short.
TEST(PacingTest, RealPacingSleepsEveryPauseInFull) {
  const auto start = std::chrono::steady_clock::now();
  Pause(PacingSettings{PacingMode::Real, nullptr}, 30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(PacingTest, TheObserverSeesEveryPauseWhateverTheMode) {
  std::vector<int> pauses;
  for (PacingMode mode : {PacingMode::SkipFixedPauses, PacingMode::NoWaits}) {
    const PacingSettings pacing{mode,
                                [&pauses](int milliseconds) { pauses.push_back(milliseconds); }};
    Pause(pacing, 1000);
    Pause(pacing, 1200);
  }
  EXPECT_EQ(pauses, (std::vector<int>{1000, 1200, 1000, 1200}));
}

}  // namespace
