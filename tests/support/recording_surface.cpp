/*
 * Passes each call to MemorySurface first and then records it under recordMutex_, which the
 * readers take too, so a test may read the records while another thread adds to them.
 */
#include "tests/support/recording_surface.h"

#include <utility>

void RecordingSurface::SetControlText(ControlId control, const std::string& text) {
  MemorySurface::SetControlText(control, text);
  {
    std::lock_guard lock(recordMutex_);
    texts_.emplace_back(control, text);
  }
  // Called with the lock released: std::mutex is not recursive, so a callback that sets a text or
  // calls TextsOf would otherwise deadlock.
  if (onText) onText(control, text);
}

void RecordingSurface::EnableControl(ControlId control, bool enabled) {
  MemorySurface::EnableControl(control, enabled);
  std::lock_guard lock(recordMutex_);
  std::string event(1, enabled ? '+' : '-');
  event += std::to_string(control);
  enables_.push_back(std::move(event));
}

std::vector<std::string> RecordingSurface::TextsOf(ControlId control) {
  std::lock_guard lock(recordMutex_);
  std::vector<std::string> texts;
  for (const auto& [id, text] : texts_)
    if (id == control) texts.push_back(text);
  return texts;
}

std::vector<std::string> RecordingSurface::EnableEvents() {
  std::lock_guard lock(recordMutex_);
  return enables_;
}
