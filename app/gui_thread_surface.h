#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/control_surface.h"

class QThread;

// The control surface the crawl thread is given. Every operation is carried out on the GUI
// thread by the surface it wraps (the main window), while the calling thread waits for the
// result: a blocking queued call of Qt's, posted to the application object. Qt delivers posted
// calls in every event loop of the GUI thread, so they are served inside modal dialogs and
// message boxes too. A call made on the GUI thread runs directly.
//
// The window calls Detach() when it is destroyed. From then on every operation has no effect
// and returns at once: lists read as empty (-1 or 0), boxes as unticked, numbers as 0. A call
// already posted finds the window gone when its turn comes and answers the same way, and so
// does one whose posted call is dropped unserved (the application goes first). The object
// itself is shared with the crawl thread, so it outlives the window.
//
// Make it on the GUI thread, while the QApplication exists.
class GuiThreadSurface : public ControlSurface {
 public:
  explicit GuiThreadSurface(ControlSurface* window);

  // GUI thread only.
  void Detach();
  bool attached() const { return window_.load() != nullptr; }

  // Runs operation(window) on the GUI thread once its event loop gets to it, while the caller,
  // on any thread, goes on at once: a queued call of Qt's, posted to the application object. It
  // does not run when the window has gone by then, nor when the application has. The call holds
  // the surface until it has run.
  static void Post(std::shared_ptr<GuiThreadSurface> surface,
                   std::function<void(ControlSurface&)> operation);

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

 private:
  // Runs operation(window) on the GUI thread and returns its result, or noEffect once the
  // window is gone.
  template <typename Result, typename Operation>
  Result Call(Result noEffect, Operation operation);

  std::atomic<ControlSurface*> window_;
  QThread* guiThread_;
};
