#pragma once

#include <atomic>
#include <string>

#include "engine/memory_surface.h"

// The memory surface of the headless runner. Besides holding the controls, it counts from the
// texts the crawl run writes what the summary reports: the levels begun (one "Level %d/%d" text
// each) and the body bytes received. A retrieval shows its running total as "%d bytes" in
// IDC_STATUS, starting again from 0 after its "Parse", so the totals of all retrievals add up
// to the bytes of the run. The counts are written by the crawl thread and read by any thread.
class WatchedSurface : public MemorySurface {
 public:
  void SetControlText(ControlId control, const std::string& text) override;

  int LevelsBegun() const { return levelsBegun_.load(); }
  long long BytesReceived() const { return bytesReceived_.load(); }

 private:
  void CountStatus(const std::string& text);

  std::atomic<int> levelsBegun_{0};
  std::atomic<long long> bytesReceived_{0};
  long long retrievalBytes_ = 0;  // the current retrieval's total; crawl thread only
};
