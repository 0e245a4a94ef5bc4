#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/surface/control_surface.h"

class EntryListModel;
class QThread;

// What a window answers on any thread at once, without waiting for the GUI thread: the states
// it keeps current on the GUI thread the moment they change. Each call is quick (no waiting, no
// widget touched) and is made only while the window exists.
class AnyThreadControls {
 public:
  virtual ~AnyThreadControls() = default;
  // The entries of a list, read and appended to from any thread; null for none such.
  virtual EntryListModel* SharedEntries(ControlId list) = 0;
  // The tick of a check box or menu item, or the number in a field, as the user or the window
  // last set it; nullopt for a control whose state is not kept so.
  virtual std::optional<bool> TickedNow(ControlId control) = 0;
  virtual std::optional<std::uint32_t> UnsignedNow(ControlId control) = 0;
  // A text that is only shown, never read back by the engine: a text set from another thread
  // may wait for the next repaint, and only the latest is shown.
  virtual bool OnlyShown(ControlId control) = 0;
};

// The control surface the crawl thread is given. An operation it cannot answer itself is carried
// out on the GUI thread by the surface it wraps (the main window), while the calling thread
// waits for the result: a blocking queued call of Qt's, posted to the application object. Qt
// delivers posted calls in every event loop of the GUI thread, so they are served inside modal
// dialogs and message boxes too. A call made on the GUI thread runs directly.
//
// Given the window's AnyThreadControls, a call from another thread needs no hand-off where the
// window keeps the answer: its lists are read and appended to under their own lock, ticks and
// the depth are read as the GUI thread last stored them. Texts that are only shown and the
// lists' selections are kept as the latest set and put on the window at most once every
// kShowIntervalMs; every call that does wait for the GUI thread, and every posted call, puts
// them on first, so what the window shows changes in the order the calls were made. Their
// answers are the window's: a selection's from the list's count. For these two the surface must
// be held by a std::shared_ptr; without one they are handed off as the rest.
//
// The window calls Detach() when it is destroyed. From then on every operation has no effect
// and returns at once: lists read as empty (-1 or 0), boxes as unticked, numbers as 0. A call
// already posted finds the window gone when its turn comes and answers the same way, and so
// does one whose posted call is dropped unserved (the application goes first). The object
// itself is shared with the crawl thread, so it outlives the window.
//
// Make it on the GUI thread, while the QApplication exists.
class GuiThreadSurface : public ControlSurface,
                         public std::enable_shared_from_this<GuiThreadSurface> {
 public:
  // As often as a screen refreshes: texts and selections set in between are shown together.
  static constexpr int kShowIntervalMs = 16;

  explicit GuiThreadSurface(ControlSurface* window, AnyThreadControls* direct = nullptr);

  // GUI thread only: puts on the window at once the texts and selections set from other threads
  // that wait to be shown.
  void ShowPendingNow();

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
  // Off the GUI thread, with the window's AnyThreadControls: answer(direct) run on this thread
  // while the window is sure to exist, noEffect once it is gone; nullopt when the call is to be
  // handed off instead (so does answer, for a control the window does not keep so).
  template <typename Result, typename Answer>
  std::optional<Result> Direct(Result noEffect, Answer answer);
  bool MayAnswerDirectly() const;
  // Texts and selections may wait to be shown: MayAnswerDirectly() and held by a shared_ptr.
  bool MayShowLater() const;
  // Runs note() on what waits to be shown, with its mutex held, and has the GUI thread show it
  // once kShowIntervalMs have passed since it last did.
  void ShowLater(std::function<void()> note);

  std::atomic<ControlSurface*> window_;
  AnyThreadControls* direct_;
  QThread* guiThread_;
  // Held by every direct answer and by Detach, so the window outlives each answer begun.
  std::mutex directMutex_;

  // What waits to be shown, by control or list; the latest set wins.
  std::mutex pendingMutex_;
  std::map<int, std::string> pendingTexts_;
  std::map<int, int> pendingSelections_;
  bool showAsked_ = false;  // a call to show them is on its way to the GUI thread
  // GUI thread only: when the pending texts and selections were last shown.
  std::chrono::steady_clock::time_point lastShown_{};
};
