#pragma once

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/control_surface.h"

// The control surface held in memory, for the tests and the headless runner. Every control
// starts in the state the main window gives it at start-up, except that the lists start empty.
// All operations are serialised by one mutex, so a second thread may read the surface while the
// crawl thread works on it.
class MemorySurface : public ControlSurface {
 public:
  MemorySurface();

  int ListAdd(ControlId list, const std::string& text) override;
  int ListFindExact(ControlId list, const std::string& text) override;
  int ListCount(ControlId list) override;
  int ListTextLength(ControlId list, int index) override;
  int ListGetText(ControlId list, int index, std::string& text) override;
  int ListDelete(ControlId list, int index) override;
  void ListReset(ControlId list) override;
  int ListSetSelection(ControlId list, int index) override;
  int ListGetSelection(ControlId list) override;
  void ListSetHorizontalExtent(ControlId list, int widthPixels) override;
  void SetControlText(ControlId control, const std::string& text) override;
  bool IsControlTicked(ControlId control) override;
  std::uint32_t GetControlUnsigned(ControlId control) override;
  void EnableControl(ControlId control, bool enabled) override;
  bool IsControlEnabled(ControlId control) override;

  // What a user or an observer does besides the engine's operations.
  std::string ControlText(ControlId control);
  void SetTicked(ControlId control, bool ticked);
  std::vector<std::string> Entries(ControlId list);
  int HorizontalExtent(ControlId list);

 private:
  struct List {
    bool sorted = false;
    std::vector<std::string> entries;
    // Folded entry text -> indices of the entries with that text, in ascending order.
    std::unordered_map<std::string, std::vector<int>> index;
    int selection = -1;
    int horizontalExtent = 0;
  };

  List* FindList(ControlId list);
  static void RebuildIndex(List& list);

  std::mutex mutex_;
  std::map<int, List> lists_;
  std::map<int, std::string> texts_;
  std::map<int, bool> ticks_;
  std::map<int, bool> enabled_;
};
