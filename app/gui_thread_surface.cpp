#include "app/gui_thread_surface.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

// Qt orders a blocking queued call with a futex-based semaphore inside its own library, which
// ThreadSanitizer cannot see. Under that sanitizer the two sides of every hand-off say so
// themselves: what the caller wrote before the call is published to the GUI thread, and what
// the GUI thread wrote (the result) back to the caller. Elsewhere these are no-ops.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void PublishHandOff(void* token) { __tsan_release(token); }
void ReceiveHandOff(void* token) { __tsan_acquire(token); }
#else
void PublishHandOff(void*) {}
void ReceiveHandOff(void*) {}
#endif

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
  // When the event is dropped unserved (its receiver or the application goes away), the waiting
  // thread is released and the result keeps its no-effect value.
  Result result = noEffect;
  PublishHandOff(&result);
  QMetaObject::invokeMethod(
      application,
      [&result, &onGuiThread] {
        ReceiveHandOff(&result);
        result = onGuiThread();
        PublishHandOff(&result);
      },
      Qt::BlockingQueuedConnection);
  ReceiveHandOff(&result);
  return result;
}

int GuiThreadSurface::ListAdd(int list, const std::string& text) {
  return Call(-1, [&](ControlSurface& window) { return window.ListAdd(list, text); });
}

int GuiThreadSurface::ListFindExact(int list, const std::string& text) {
  return Call(-1, [&](ControlSurface& window) { return window.ListFindExact(list, text); });
}

int GuiThreadSurface::ListCount(int list) {
  return Call(0, [&](ControlSurface& window) { return window.ListCount(list); });
}

int GuiThreadSurface::ListTextLength(int list, int index) {
  return Call(-1, [&](ControlSurface& window) { return window.ListTextLength(list, index); });
}

int GuiThreadSurface::ListGetText(int list, int index, std::string& text) {
  return Call(-1, [&](ControlSurface& window) { return window.ListGetText(list, index, text); });
}

int GuiThreadSurface::ListDelete(int list, int index) {
  return Call(-1, [&](ControlSurface& window) { return window.ListDelete(list, index); });
}

void GuiThreadSurface::ListReset(int list) {
  Call(0, [&](ControlSurface& window) {
    window.ListReset(list);
    return 0;
  });
}

int GuiThreadSurface::ListSetSelection(int list, int index) {
  return Call(-1, [&](ControlSurface& window) { return window.ListSetSelection(list, index); });
}

int GuiThreadSurface::ListGetSelection(int list) {
  return Call(-1, [&](ControlSurface& window) { return window.ListGetSelection(list); });
}

void GuiThreadSurface::ListSetHorizontalExtent(int list, int widthPixels) {
  Call(0, [&](ControlSurface& window) {
    window.ListSetHorizontalExtent(list, widthPixels);
    return 0;
  });
}

void GuiThreadSurface::SetControlText(int control, const std::string& text) {
  Call(0, [&](ControlSurface& window) {
    window.SetControlText(control, text);
    return 0;
  });
}

bool GuiThreadSurface::IsControlTicked(int control) {
  return Call(false, [&](ControlSurface& window) { return window.IsControlTicked(control); });
}

std::uint32_t GuiThreadSurface::GetControlUnsigned(int control) {
  return Call(std::uint32_t{0},
              [&](ControlSurface& window) { return window.GetControlUnsigned(control); });
}

void GuiThreadSurface::EnableControl(int control, bool enabled) {
  Call(0, [&](ControlSurface& window) {
    window.EnableControl(control, enabled);
    return 0;
  });
}

bool GuiThreadSurface::IsControlEnabled(int control) {
  return Call(false, [&](ControlSurface& window) { return window.IsControlEnabled(control); });
}
