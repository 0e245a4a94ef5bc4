#include "engine/context/pacing.h"

#include <chrono>
#include <thread>

#include "base/clock.h"

void Pause(const PacingSettings& pacing, int milliseconds) {
  if (pacing.pauseObserver) pacing.pauseObserver(milliseconds);
  if (pacing.mode == PacingMode::Real && milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WaitForClockToLeave(const PacingSettings& pacing, std::time_t second) {
  if (pacing.mode == PacingMode::NoWaits) return;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (ClockNow() == second && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
