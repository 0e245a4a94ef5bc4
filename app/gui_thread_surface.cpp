#include "app/gui_thread_surface.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <utility>

#include "app/entry_list_model.h"

namespace {

// Orders what a thread did before it posted a call with what the call does on the GUI thread:
// a release by the poster and an acquire by the call. Qt's queue already orders the two, but
// inside its libraries, where ThreadSanitizer does not look.
std::atomic<unsigned> g_postedCalls{0};

using SteadyClock = std::chrono::steady_clock;

}  // namespace

GuiThreadSurface::GuiThreadSurface(ControlSurface* window, AnyThreadControls* direct)
    : window_(window), direct_(direct), guiThread_(QThread::currentThread()) {}

void GuiThreadSurface::Detach() {
  std::lock_guard lock(directMutex_);
  window_.store(nullptr);
}

template <typename Result, typename Operation>
Result GuiThreadSurface::Call(Result noEffect, Operation operation) {
  if (!attached()) return noEffect;
  // Looked at again on the GUI thread, where Detach() happens, so a window destroyed while the
  // call waited in the queue is never reached. What waits to be shown goes first.
  auto onGuiThread = [this, noEffect, &operation]() -> Result {
    ShowPendingNow();
    ControlSurface* window = window_.load();
    return window ? operation(*window) : noEffect;
  };
  if (QThread::currentThread() == guiThread_) return onGuiThread();
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return noEffect;

  // The operation's arguments and its result stay on this thread's stack and are used on the
  // GUI thread. Qt's blocking call already orders the two sides: it returns only after the
  // call has run there, or after the call was dropped unrun (the result then stays noEffect).
  // That ordering is made inside Qt's libraries, where ThreadSanitizer does not look; the
  // release and acquire of `asked` and `answered` state the same ordering in this code.
  Result result = noEffect;
  std::atomic<bool> asked{false};
  std::atomic<bool> answered{false};
  asked.store(true, std::memory_order_release);
  QMetaObject::invokeMethod(
      application,
      [&] {
        (void)asked.load(std::memory_order_acquire);
        result = onGuiThread();
        answered.store(true, std::memory_order_release);
      },
      Qt::BlockingQueuedConnection);
  (void)answered.load(std::memory_order_acquire);
  return result;
}

bool GuiThreadSurface::MayAnswerDirectly() const {
  return direct_ && QThread::currentThread() != guiThread_;
}

bool GuiThreadSurface::MayShowLater() const {
  return MayAnswerDirectly() && !weak_from_this().expired();
}

template <typename Result, typename Answer>
std::optional<Result> GuiThreadSurface::Direct(Result noEffect, Answer answer) {
  if (!MayAnswerDirectly()) return std::nullopt;
  std::lock_guard lock(directMutex_);
  if (!window_.load()) return noEffect;
  return answer(*direct_);
}

void GuiThreadSurface::ShowLater(std::function<void()> note) {
  {
    std::lock_guard lock(pendingMutex_);
    note();
    if (showAsked_) return;
    showAsked_ = true;
  }
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  // On the GUI thread: shown at once unless the last showing was less than an interval ago.
  QMetaObject::invokeMethod(
      application,
      [surface = weak_from_this(), application] {
        const std::shared_ptr<GuiThreadSurface> self = surface.lock();
        if (!self) return;
        const auto due = self->lastShown_ + std::chrono::milliseconds(kShowIntervalMs);
        const auto now = SteadyClock::now();
        if (now >= due) {
          self->ShowPendingNow();
          return;
        }
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), application,
                           [surface] {
                             if (const std::shared_ptr<GuiThreadSurface> later = surface.lock())
                               later->ShowPendingNow();
                           });
      },
      Qt::QueuedConnection);
}

void GuiThreadSurface::ShowPendingNow() {
  std::map<int, std::string> texts;
  std::map<int, int> selections;
  {
    std::lock_guard lock(pendingMutex_);
    texts.swap(pendingTexts_);
    selections.swap(pendingSelections_);
    showAsked_ = false;
  }
  lastShown_ = SteadyClock::now();
  ControlSurface* window = window_.load();
  if (!window) return;
  for (const auto& [control, text] : texts)
    window->SetControlText(static_cast<ControlId>(control), text);
  for (const auto& [list, index] : selections)
    window->ListSetSelection(static_cast<ControlId>(list), index);
}

void GuiThreadSurface::Post(std::shared_ptr<GuiThreadSurface> surface,
                            std::function<void(ControlSurface&)> operation) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || !surface->attached()) return;
  g_postedCalls.fetch_add(1, std::memory_order_release);
  QMetaObject::invokeMethod(
      application,
      [surface = std::move(surface), operation = std::move(operation)] {
        (void)g_postedCalls.load(std::memory_order_acquire);
        surface->ShowPendingNow();
        if (ControlSurface* window = surface->window_.load()) operation(*window);
      },
      Qt::QueuedConnection);
}

int GuiThreadSurface::ListAdd(ControlId list, const std::string& text) {
  if (const auto added = Direct(-1, [&](AnyThreadControls& window) -> std::optional<int> {
        EntryListModel* entries = window.SharedEntries(list);
        if (!entries || entries->sorted()) return std::nullopt;
        return entries->Add(text);
      }))
    return *added;
  return Call(-1, [&](ControlSurface& window) { return window.ListAdd(list, text); });
}

int GuiThreadSurface::ListFindExact(ControlId list, const std::string& text) {
  if (const auto found = Direct(-1, [&](AnyThreadControls& window) -> std::optional<int> {
        EntryListModel* entries = window.SharedEntries(list);
        if (!entries) return std::nullopt;
        return entries->FindExact(text);
      }))
    return *found;
  return Call(-1, [&](ControlSurface& window) { return window.ListFindExact(list, text); });
}

int GuiThreadSurface::ListCount(ControlId list) {
  if (const auto count = Direct(0, [&](AnyThreadControls& window) -> std::optional<int> {
        EntryListModel* entries = window.SharedEntries(list);
        if (!entries) return std::nullopt;
        return entries->Count();
      }))
    return *count;
  return Call(0, [&](ControlSurface& window) { return window.ListCount(list); });
}

int GuiThreadSurface::ListTextLength(ControlId list, int index) {
  if (const auto length = Direct(-1, [&](AnyThreadControls& window) -> std::optional<int> {
        EntryListModel* entries = window.SharedEntries(list);
        if (!entries) return std::nullopt;
        return entries->EntryLength(index);
      }))
    return *length;
  return Call(-1, [&](ControlSurface& window) { return window.ListTextLength(list, index); });
}

int GuiThreadSurface::ListGetText(ControlId list, int index, std::string& text) {
  if (const auto length = Direct(-1, [&](AnyThreadControls& window) -> std::optional<int> {
        EntryListModel* entries = window.SharedEntries(list);
        if (!entries) return std::nullopt;
        return entries->CopyEntry(index, text);
      }))
    return *length;
  return Call(-1, [&](ControlSurface& window) { return window.ListGetText(list, index, text); });
}

int GuiThreadSurface::ListDelete(ControlId list, int index) {
  return Call(-1, [&](ControlSurface& window) { return window.ListDelete(list, index); });
}

void GuiThreadSurface::ListReset(ControlId list) {
  Call(0, [&](ControlSurface& window) {
    window.ListReset(list);
    return 0;
  });
}

int GuiThreadSurface::ListSetSelection(ControlId list, int index) {
  // The answer the window would give, from the list's count; the selection itself is shown
  // with the next texts.
  if (MayShowLater()) {
    if (const auto answer = Direct(-1, [&](AnyThreadControls& window) -> std::optional<int> {
          EntryListModel* entries = window.SharedEntries(list);
          if (!entries) return std::nullopt;
          return index == -1 || (index >= 0 && index < entries->Count()) ? 0 : -1;
        })) {
      ShowLater([&] { pendingSelections_[list] = index; });
      return *answer;
    }
  }
  return Call(-1, [&](ControlSurface& window) { return window.ListSetSelection(list, index); });
}

int GuiThreadSurface::ListGetSelection(ControlId list) {
  return Call(-1, [&](ControlSurface& window) { return window.ListGetSelection(list); });
}

void GuiThreadSurface::ListSetHorizontalExtent(ControlId list, int widthPixels) {
  Call(0, [&](ControlSurface& window) {
    window.ListSetHorizontalExtent(list, widthPixels);
    return 0;
  });
}

void GuiThreadSurface::SetControlText(ControlId control, const std::string& text) {
  if (MayShowLater()) {
    const auto onlyShown = Direct(false, [&](AnyThreadControls& window) -> std::optional<bool> {
      return window.OnlyShown(control);
    });
    if (onlyShown.value_or(false)) {
      ShowLater([&] { pendingTexts_[control] = text; });
      return;
    }
  }
  Call(0, [&](ControlSurface& window) {
    window.SetControlText(control, text);
    return 0;
  });
}

bool GuiThreadSurface::IsControlTicked(ControlId control) {
  if (const auto ticked =
          Direct(false, [&](AnyThreadControls& window) { return window.TickedNow(control); }))
    return *ticked;
  return Call(false, [&](ControlSurface& window) { return window.IsControlTicked(control); });
}

std::uint32_t GuiThreadSurface::GetControlUnsigned(ControlId control) {
  if (const auto number = Direct(
          std::uint32_t{0}, [&](AnyThreadControls& window) { return window.UnsignedNow(control); }))
    return *number;
  return Call(std::uint32_t{0},
              [&](ControlSurface& window) { return window.GetControlUnsigned(control); });
}

void GuiThreadSurface::EnableControl(ControlId control, bool enabled) {
  Call(0, [&](ControlSurface& window) {
    window.EnableControl(control, enabled);
    return 0;
  });
}

bool GuiThreadSurface::IsControlEnabled(ControlId control) {
  return Call(false, [&](ControlSurface& window) { return window.IsControlEnabled(control); });
}
