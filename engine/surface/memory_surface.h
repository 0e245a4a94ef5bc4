#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/surface/control_surface.h"
#include "engine/surface/entry_list.h"

// The control surface held in memory, for the tests and the headless runner. Every control
// starts in its start-up state (engine/surface/start_up_state.h), as in the main window before it
// fills its lists.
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
    explicit List(bool sorted) : entries(sorted) {}
    EntryList entries;
    int selection = -1;
    int horizontalExtent = 0;
  };

  List* FindList(ControlId list);

  std::mutex mutex_;
  std::map<int, List> lists_;
  std::map<int, std::string> texts_;
  std::map<int, bool> ticks_;
  std::map<int, bool> enabled_;
};
