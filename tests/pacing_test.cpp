#include "engine/context/pacing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

PacingSettings PacingOf(PacingMode mode, std::function<void(int)> observer = nullptr) {
  PacingSettings pacing;
  pacing.mode = mode;
  pacing.pauseObserver = std::move(observer);
  return pacing;
}

// The one test with a real pause: sleeping at least as long as asked cannot fail on a slow
// machine, only on a pause that is cut short.
TEST(PacingTest, RealPacingSleepsEveryPauseInFull) {
  const auto start = std::chrono::steady_clock::now();
  Pause(PacingOf(PacingMode::Real), 30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
}

TEST(PacingTest, TheObserverSeesEveryPauseWhateverTheMode) {
  std::vector<int> pauses;
  for (PacingMode mode : {PacingMode::SkipFixedPauses, PacingMode::NoWaits}) {
    const PacingSettings pacing = PacingOf(mode, [&pauses](int ms) { pauses.push_back(ms); });
    Pause(pacing, 1000);
    Pause(pacing, 1200);
  }
  EXPECT_EQ(pauses, (std::vector<int>{1000, 1200, 1000, 1200}));
}

// A wait the options ask for is no fixed pause: --no-pauses sleeps it all the same.
TEST(PacingTest, AWaitIsSleptWithoutTheFixedPausesAndToldWithoutWaits) {
  std::vector<std::pair<PacedWait, microseconds>> told;
  for (PacingMode mode : {PacingMode::Real, PacingMode::SkipFixedPauses, PacingMode::NoWaits}) {
    PacingSettings pacing = PacingOf(mode);
    pacing.waitObserver = [&told](PacedWait kind, microseconds length) {
      told.emplace_back(kind, length);
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Wait(pacing, PacedWait::RateLimit, milliseconds(20), nullptr));
    if (mode != PacingMode::NoWaits) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));
    }
  }
  ASSERT_EQ(told.size(), 3u);
  for (const auto& [kind, length] : told) {
    EXPECT_EQ(kind, PacedWait::RateLimit);
    EXPECT_EQ(length, milliseconds(20));
  }
}

// STOP ends a wait at once, however long it was to be; one asked for after STOP is not begun.
TEST(PacingTest, ACancelEndsAWaitAtOnce) {
  std::atomic<int> cancel{0};
  std::atomic<bool> waiting{false};
  PacingSettings pacing = PacingOf(PacingMode::Real);
  pacing.waitObserver = [&waiting](PacedWait, microseconds) { waiting = true; };
  std::thread stopper([&] {
    while (!waiting) std::this_thread::yield();
    cancel = 1;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Wait(pacing, PacedWait::BetweenRetrievals, std::chrono::hours(1), &cancel));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  waiting = false;
  EXPECT_FALSE(Wait(pacing, PacedWait::BeforeRetry, std::chrono::hours(1), &cancel));
  EXPECT_FALSE(waiting) << "a wait asked for after the cancel is not told";
}

TEST(PacingTest, TheTimeIsTheGivenOneWhereTheSettingsGiveOne) {
  PacingSettings pacing;
  const auto fixed = std::chrono::steady_clock::time_point(std::chrono::hours(5));
  EXPECT_NE(PacingNow(pacing), fixed);
  pacing.now = [fixed] { return fixed; };
  EXPECT_EQ(PacingNow(pacing), fixed);
}

}  // namespace
