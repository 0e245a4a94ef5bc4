/*
 * Sleeps or skips a run's waits by its PacingMode. Pause and Wait tell their observers before they
 * look at the mode, so waits that are never slept are counted too. Nothing is kept between calls:
 * the caller's settings and cancel flag decide everything.
 */
#include "engine/context/pacing.h"

#include <algorithm>
#include <thread>

#include "base/clock.h"

namespace {

// How often a wait looks at its cancel flag, which is set without a notice.
constexpr auto kCancelLookInterval = std::chrono::milliseconds(10);

bool Cancelled(const std::atomic<int>* cancel) { return cancel != nullptr && cancel->load() != 0; }

}  // namespace

void Pause(const PacingSettings& pacing, int milliseconds) {
  if (pacing.pauseObserver) pacing.pauseObserver(milliseconds);
  if (pacing.mode == PacingMode::Real && milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WaitForClockToLeave(const PacingSettings& pacing, std::time_t second) {
  if (pacing.mode == PacingMode::NoWaits) return;
  // Measured on the steady clock, so a ClockNow() that stands still cannot hold the loop for ever.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (ClockNow() == second && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool Wait(const PacingSettings& pacing, PacedWait kind, std::chrono::microseconds length,
          const std::atomic<int>* cancel) {
  if (Cancelled(cancel)) return false;
  if (pacing.waitObserver) pacing.waitObserver(kind, length);
  if (pacing.mode == PacingMode::NoWaits) return !Cancelled(cancel);
  // Slept by the steady clock whatever PacingSettings::now says: that one is for measuring.
  const auto end = std::chrono::steady_clock::now() + length;
  for (;;) {
    // Looked at before the time, so a cancel set during the last slice still gives false.
    if (Cancelled(cancel)) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    // With 25 ms left it sleeps about 10, 10 and 5 ms, looking at the flag between.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, kCancelLookInterval));
  }
}

std::chrono::steady_clock::time_point PacingNow(const PacingSettings& pacing) {
  return pacing.now ? pacing.now() : std::chrono::steady_clock::now();
}
