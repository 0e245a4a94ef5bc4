/*
 * Holds the process-wide pacing mode and pause observer, both atomic, which the two waiting
 * functions read at each call.
 */
#include "engine/pacing.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"

namespace {
std::atomic<PacingMode> g_mode{PacingMode::Real};
std::atomic<PauseObserver> g_observer{nullptr};
}  // namespace

void SetPacingMode(PacingMode mode) { g_mode.store(mode); }
PacingMode GetPacingMode() { return g_mode.load(); }
void SetPauseObserver(PauseObserver observer) { g_observer.store(observer); }

void Pause(int milliseconds) {
  // Loaded once, so the pointer tested is the one called; it runs on the pausing thread, before
  // any sleep.
  if (PauseObserver observer = g_observer.load()) observer(milliseconds);
  if (g_mode.load() == PacingMode::Real && milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WaitForClockToLeave(std::time_t second) {
  if (g_mode.load() == PacingMode::NoWaits) return;
  // The limit uses the steady clock, so the loop ends even if ClockNow() stands still.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (ClockNow() == second && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
