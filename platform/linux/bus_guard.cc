// The SIGBUS guard. The handler runs with SA_NODEFER, so that leaving it by
// siglongjmp (which here saves and restores no signal mask, to cost no
// system call per copy) does not leave SIGBUS blocked.
#include "platform/linux/bus_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace regform {
namespace {

struct sigaction previous_action;
std::mutex installing;

// The copy in progress on this thread, if any.
struct ArmedCopy {
  sigjmp_buf* jump = nullptr;
  uintptr_t low[2] = {};  // the source and target ranges, [low, high)
  uintptr_t high[2] = {};
};
thread_local ArmedCopy armed;

bool InRange(const ArmedCopy& copy, uintptr_t address) {
  for (int i = 0; i < 2; ++i) {
    if (address >= copy.low[i] && address < copy.high[i]) return true;
  }
  return false;
}

// A fault of a guarded copy leaves the copy; anything else goes to the
// disposition in place before the guard.
void OnBus(int signal, siginfo_t* info, void* context) {
  sigjmp_buf* jump = armed.jump;
  const bool from_fault = info != nullptr && info->si_code > 0;
  if (jump != nullptr && from_fault && InRange(armed, reinterpret_cast<uintptr_t>(info->si_addr))) {
    armed.jump = nullptr;
    siglongjmp(*jump, 1);
  }
  if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
    previous_action.sa_sigaction(signal, info, context);
    return;
  }
  if ((previous_action.sa_flags & SA_SIGINFO) == 0 && previous_action.sa_handler != SIG_DFL &&
      previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal);
    return;
  }
  // The default (or ignored): put it back. A faulting access runs again on
  // return and gets it (a fault's SIGBUS cannot be ignored: the process
  // ends); a signal that was sent is raised again.
  sigaction(SIGBUS, &previous_action, nullptr);
  if (!from_fault) raise(SIGBUS);
}

// fn(argument) with a fault at an address in [first, first + size) or
// [second, second + size) leaving it; false when one did.
bool Guarded(void (*fn)(void*), void* argument, const void* first, const void* second,
             size_t size) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  armed.low[0] = reinterpret_cast<uintptr_t>(first);
  armed.high[0] = armed.low[0] + size;
  armed.low[1] = reinterpret_cast<uintptr_t>(second);
  armed.high[1] = armed.low[1] + size;
  armed.jump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  fn(argument);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed.jump = nullptr;
  return true;
}

struct Copy {
  void* to;
  const void* from;
  size_t size;
};

void CopyBytes(void* argument) {
  const Copy& copy = *static_cast<Copy*>(argument);
  std::memcpy(copy.to, copy.from, copy.size);
}

}  // namespace

// A handler installed after the guard (the terminal's, which puts the screen
// back on a crash) pushes it aside; the next call puts it back in front and
// passes every SIGBUS but a guarded copy's on to that handler.
void InstallBusGuard() {
  std::lock_guard<std::mutex> hold(installing);
  struct sigaction current;
  sigaction(SIGBUS, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBus) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBus;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous_action);
}

bool GuardedCall(void (*fn)(void*), void* argument, const void* low, size_t size) {
  return Guarded(fn, argument, low, low, size);
}

bool GuardedCopy(void* to, const void* from, size_t size) {
  Copy copy{to, from, size};
  return Guarded(CopyBytes, &copy, to, from, size);
}

}  // namespace regform
