#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/control_surface.h"

class QThread;

// The control surface the crawl thread is given. Every operation is carried out on the GUI
// thread by the surface it wraps (the main window), while the calling thread waits for the
// result; a call made on the GUI thread runs directly. Hand-offs are served whenever the GUI
// thread processes events, also inside modal dialogs and message boxes.
//
// The window calls Detach() when it is destroyed. From then on every operation has no effect
// and returns at once: lists read as empty (-1 or 0), boxes as unticked, numbers as 0. A call
// already handed off finds the window gone when its turn comes and answers the same way. The
// object itself is shared with the crawl thread, so it outlives the window.
//
// Make it on the GUI thread, while the QApplication exists.
class GuiThreadSurface : public ControlSurface {
 public:
  explicit GuiThreadSurface(ControlSurface* window);

  // GUI thread only.
  void Detach();
  bool attached() const { return window_.load() != nullptr; }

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

 private:
  // Runs operation(window) on the GUI thread and returns its result, or noEffect once the
  // window is gone.
  template <typename Result, typename Operation>
  Result Call(Result noEffect, Operation operation);

  std::atomic<ControlSurface*> window_;
  QThread* guiThread_;
};
