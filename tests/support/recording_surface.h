#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/surface/memory_surface.h"

// An in-memory surface that also remembers every text set and every button enabled or
// disabled, in order, and lets a test act at the moment a given text is set (to press STOP in
// the middle of a run, for instance).
class RecordingSurface : public MemorySurface {
 public:
  void SetControlText(ControlId control, const std::string& text) override;
  void EnableControl(ControlId control, bool enabled) override;

  // Texts set on one control, in order.
  std::vector<std::string> TextsOf(ControlId control);
  // "+1006" / "-1006" for every EnableControl, in order.
  std::vector<std::string> EnableEvents();

  // Called after each SetControlText, on the calling thread.
  std::function<void(ControlId control, const std::string& text)> onText;

 private:
  std::mutex recordMutex_;
  std::vector<std::pair<int, std::string>> texts_;
  std::vector<std::string> enables_;
};
