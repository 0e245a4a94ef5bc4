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

  int ListAdd(int list, const std::string& text) override;
  int ListFindExact(int list, const std::string& text) override;
  int ListCount(int list) override;
  int ListTextLength(int list, int index) override;
  int ListGetText(int list, int index, std::string& text) override;
  int ListDelete(int list, int index) override;
  void ListReset(int list) override;
  int ListSetSelection(int list, int index) override;
  int ListGetSelection(int list) override;
  void ListSetHorizontalExtent(int list, int widthPixels) override;
  void SetControlText(int control, const std::string& text) override;
  bool IsControlTicked(int control) override;
  std::uint32_t GetControlUnsigned(int control) override;
  void EnableControl(int control, bool enabled) override;
  bool IsControlEnabled(int control) override;

  // What a user or an observer does besides the engine's operations.
  std::string ControlText(int control);
  void SetTicked(int control, bool ticked);
  std::vector<std::string> Entries(int list);
  int HorizontalExtent(int list);

 private:
  struct List {
    bool sorted = false;
    std::vector<std::string> entries;
    // Folded entry text -> indices of the entries with that text, in ascending order.
    std::unordered_map<std::string, std::vector<int>> index;
    int selection = -1;
    int horizontalExtent = 0;
  };

  List* FindList(int list);
  static void RebuildIndex(List& list);

  std::mutex mutex_;
  std::map<int, List> lists_;
  std::map<int, std::string> texts_;
  std::map<int, bool> ticks_;
  std::map<int, bool> enabled_;
};
