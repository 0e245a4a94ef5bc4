#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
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
// A hand-off wakes the GUI thread with a posted event. Having served it, the GUI thread looks
// out a little longer for the caller's next operation, and a caller looks out a little for its
// result before it sleeps: a crawl makes its operations in quick bursts, and a wake-up of a
// sleeping thread costs far more than the operations themselves.
//
// Make it on the GUI thread, while the QApplication exists.
class GuiThreadSurface : public ControlSurface {
 public:
  explicit GuiThreadSurface(ControlSurface* window);

  // GUI thread only.
  void Detach();
  bool attached() const { return window_.load() != nullptr; }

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
  // One operation handed to the GUI thread, with room for its result.
  struct Job {
    virtual void Run() = 0;  // on the GUI thread
    std::uint32_t ticket = 0;

   protected:
    ~Job() = default;
  };
  template <typename Result, typename Operation>
  struct TypedJob;

  // Runs operation(window) on the GUI thread and returns its result, or noEffect once the
  // window is gone.
  template <typename Result, typename Operation>
  Result Call(Result noEffect, Operation operation);

  // Hands `job` over from a thread other than the GUI thread and waits until it has run, or
  // until it is dropped unrun (it then keeps its no-effect result).
  void HandOff(Job& job);
  // GUI thread: runs the job waiting in the slot, then any that follow soon after.
  void Serve();
  // Asks the GUI thread, through its event queue, to Serve().
  void PostServe();
  // The posted request was dropped unserved: releases the waiting caller.
  void ReleaseUnserved();
  void Finish(std::uint32_t ticket);

  std::atomic<ControlSurface*> window_;
  QThread* guiThread_;

  std::mutex callers_;        // one hand-off at a time from the other threads
  std::uint32_t issued_ = 0;  // tickets given out, under callers_
  std::atomic<Job*> slot_{nullptr};
  std::atomic<int> state_{0};  // kIdle, kLingering or kRequested
  std::atomic<std::uint32_t> finished_{0};  // ticket of the last job run or released
};
