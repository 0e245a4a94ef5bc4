#include "app/gui_thread_surface.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// The state of the slot that carries a job to the GUI thread.
constexpr int kIdle = 0;       // the GUI thread is not looking: a new job must post an event
constexpr int kLingering = 1;  // the GUI thread is looking out for the next job
constexpr int kRequested = 2;  // a job waits in the slot

// How long the GUI thread looks out for a caller's next job after serving one, how long one
// posted event may keep it serving before other events get their turn, and how long a caller
// looks out for its result before it sleeps.
constexpr auto kLinger = std::chrono::microseconds(50);
constexpr auto kServeBudget = std::chrono::milliseconds(4);
constexpr auto kCallerSpin = std::chrono::microseconds(50);

using Clock = std::chrono::steady_clock;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// Qt orders a posted event with a lock inside its own library, which ThreadSanitizer cannot
// see. Under that sanitizer the two sides of a post say so themselves: what the poster wrote
// before the post is published to the GUI thread. Elsewhere these are no-ops.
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

template <typename Result, typename Operation>
struct GuiThreadSurface::TypedJob final : Job {
  TypedJob(Result noEffect, Operation& operation) : result(noEffect), operation(operation) {}
  void Run() override { result = operation(); }
  Result result;
  Operation& operation;
};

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
  if (!QCoreApplication::instance()) return noEffect;
  TypedJob<Result, decltype(onGuiThread)> job(noEffect, onGuiThread);
  HandOff(job);
  return job.result;
}

void GuiThreadSurface::HandOff(Job& job) {
  std::lock_guard serial(callers_);
  job.ticket = ++issued_;
  slot_.store(&job, std::memory_order_relaxed);
  // Published by the exchange; the GUI thread takes the job after reading kRequested.
  if (state_.exchange(kRequested, std::memory_order_acq_rel) == kIdle) PostServe();

  const auto sleepAfter = Clock::now() + kCallerSpin;
  for (;;) {
    const std::uint32_t seen = finished_.load(std::memory_order_acquire);
    if (seen == job.ticket) return;
    if (Clock::now() < sleepAfter) {
      CpuRelax();
      continue;
    }
    finished_.wait(seen, std::memory_order_acquire);
  }
}

void GuiThreadSurface::Finish(std::uint32_t ticket) {
  finished_.store(ticket, std::memory_order_release);
  finished_.notify_one();
}

void GuiThreadSurface::Serve() {
  const auto start = Clock::now();
  auto lookOutUntil = start;
  for (;;) {
    if (state_.load(std::memory_order_acquire) == kRequested) {
      Job* job = slot_.load(std::memory_order_relaxed);
      // Taken: the caller's next job finds the GUI thread looking out and posts nothing.
      state_.store(kLingering, std::memory_order_relaxed);
      const std::uint32_t ticket = job->ticket;
      job->Run();
      Finish(ticket);  // the job may be gone from here on
      lookOutUntil = Clock::now() + kLinger;
      continue;
    }
    const auto now = Clock::now();
    if (now < lookOutUntil && now - start < kServeBudget) {
      CpuRelax();
      continue;
    }
    int expected = kLingering;
    if (state_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) return;
    if (expected == kIdle) return;  // there was nothing to serve
    // A job came just now. Within the budget it is served here; past it, after the events
    // that have waited meanwhile.
    if (now - start >= kServeBudget) {
      PostServe();
      return;
    }
  }
}

namespace {

// Travels with a posted request to serve. If the event is dropped unserved (the application
// goes away first), its destruction releases the waiting caller.
struct ServeRequest {
  explicit ServeRequest(std::function<void()> release) : release(std::move(release)) {}
  ~ServeRequest() {
    if (!served.load(std::memory_order_acquire)) release();
  }
  // Set on the GUI thread; the last owner, which destroys the request, may be the poster.
  std::atomic<bool> served{false};
  std::function<void()> release;
};

}  // namespace

void GuiThreadSurface::PostServe() {
  auto request = std::make_shared<ServeRequest>([this] { ReleaseUnserved(); });
  PublishHandOff(request.get());
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;  // the request is released as it goes out of scope
  QMetaObject::invokeMethod(
      application,
      [this, request] {
        ReceiveHandOff(request.get());
        request->served.store(true, std::memory_order_release);
        Serve();
      },
      Qt::QueuedConnection);
}

void GuiThreadSurface::ReleaseUnserved() {
  int expected = kRequested;
  if (!state_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) return;
  Finish(slot_.load(std::memory_order_relaxed)->ticket);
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
