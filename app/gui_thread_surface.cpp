#include "app/gui_thread_surface.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>

namespace {

// Orders what a thread did before it posted a call with what the call does on the GUI thread:
// a release by the poster and an acquire by the call. Qt's queue already orders the two, but
// inside its libraries, where ThreadSanitizer does not look.
std::atomic<unsigned> g_postedCalls{0};

}  // namespace

GuiThreadSurface::GuiThreadSurface(ControlSurface* window)
    : window_(window), guiThread_(QThread::currentThread()) {}

void GuiThreadSurface::Detach() { window_.store(nullptr); }

template <typename Result, typename Operation>
Result GuiThreadSurface::Call(Result noEffect, Operation operation) {
  if (!attached()) return noEffect;
  // Looked at again on the GUI thread, where Detach() happens, so a window destroyed while the
  // call waited in the queue is never reached.
  auto onGuiThread = [this, noEffect, &operation]() -> Result {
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

void GuiThreadSurface::Post(std::shared_ptr<GuiThreadSurface> surface,
                            std::function<void(ControlSurface&)> operation) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || !surface->attached()) return;
  g_postedCalls.fetch_add(1, std::memory_order_release);
  QMetaObject::invokeMethod(
      application,
      [surface = std::move(surface), operation = std::move(operation)] {
        (void)g_postedCalls.load(std::memory_order_acquire);
        if (ControlSurface* window = surface->window_.load()) operation(*window);
      },
      Qt::QueuedConnection);
}

int GuiThreadSurface::ListAdd(ControlId list, const std::string& text) {
  return Call(-1, [&](ControlSurface& window) { return window.ListAdd(list, text); });
}

int GuiThreadSurface::ListFindExact(ControlId list, const std::string& text) {
  return Call(-1, [&](ControlSurface& window) { return window.ListFindExact(list, text); });
}

int GuiThreadSurface::ListCount(ControlId list) {
  return Call(0, [&](ControlSurface& window) { return window.ListCount(list); });
}

int GuiThreadSurface::ListTextLength(ControlId list, int index) {
  return Call(-1, [&](ControlSurface& window) { return window.ListTextLength(list, index); });
}

int GuiThreadSurface::ListGetText(ControlId list, int index, std::string& text) {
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
  Call(0, [&](ControlSurface& window) {
    window.SetControlText(control, text);
    return 0;
  });
}

bool GuiThreadSurface::IsControlTicked(ControlId control) {
  return Call(false, [&](ControlSurface& window) { return window.IsControlTicked(control); });
}

std::uint32_t GuiThreadSurface::GetControlUnsigned(ControlId control) {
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
