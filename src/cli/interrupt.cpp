// The signal handlers of rfa's writing commands (interrupt.h).
#include "cli/interrupt.h"

#include <atomic>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

static_assert(std::atomic<ProgressMeter*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may only store to lock-free atomics");

// The meter the handler stops, and the signal that came (0: none). The handler only stores to
// these, and the meter's own flag, as a handler may.
std::atomic<ProgressMeter*> stoppedMeter{nullptr};
std::atomic<int> received{0};

void Stop(int signal) {
  received.store(signal);
  ProgressMeter* meter = stoppedMeter.load();
  if (meter != nullptr) meter->Stop();
}

#if defined(_WIN32)
// Set once the command has cleaned up, for a console that closes (its handler may hold the
// process a few seconds, no more).
HANDLE cleanedUp = nullptr;

// The console calls this on a thread of its own. Ctrl-C and Ctrl-Break end nothing once they
// are answered; a second one is left to the default handler, which ends the process. A closing
// console ends the process when this returns, so it waits for the command to clean up first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (received.load() != 0 && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) return FALSE;
  Stop(event == CTRL_BREAK_EVENT ? 21 : 2);  // SIGBREAK, SIGINT as the C run-time numbers them
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (cleanedUp != nullptr) WaitForSingleObject(cleanedUp, 4000);
  }
  return TRUE;
}
#else
struct sigaction previousInt;
struct sigaction previousTerm;

// SA_RESETHAND gives the next signal its default effect: a second Ctrl-C ends rfa at once.
void OnSignal(int signal) { Stop(signal); }
#endif

}  // namespace

InterruptScope::InterruptScope(ProgressMeter& meter) {
  stoppedMeter.store(&meter);
#if defined(_WIN32)
  if (cleanedUp == nullptr) cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  // A signal that rfa was started to ignore (a shell's background job, nohup) stays ignored.
  sigaction(SIGINT, nullptr, &previousInt);
  sigaction(SIGTERM, nullptr, &previousTerm);
  if (previousInt.sa_handler != SIG_IGN) sigaction(SIGINT, &action, nullptr);
  if (previousTerm.sa_handler != SIG_IGN) sigaction(SIGTERM, &action, nullptr);
#endif
}

InterruptScope::~InterruptScope() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
#endif
  stoppedMeter.store(nullptr);
}

bool InterruptScope::Interrupted() { return received.load() != 0; }

int EndInterrupted() {
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(_WIN32)
  if (cleanedUp != nullptr) SetEvent(cleanedUp);
#else
  int signal = received.load();
  if (signal != 0) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
  }
#endif
  return kExitInterrupted;
}
