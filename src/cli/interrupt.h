// Ctrl-C while rfa writes: instead of ending the process at once, which would leave a temporary
// file or a half-written new file behind, SIGINT and SIGTERM (on Windows the console's Ctrl-C,
// Ctrl-Break and close) stop the archive's progress meter (ProgressMeter::Stop), the one way the
// engine's copies are ended: they fail with Cancelled at their next block and remove what they
// made. The command then returns kExitInterrupted, reporting nothing of what it stopped, and
// main ends the process as the signal would have (a shell shows status 130 after Ctrl-C). A
// second Ctrl-C ends the process at once.
#ifndef PELLMOR_CLI_INTERRUPT_H
#define PELLMOR_CLI_INTERRUPT_H

#include "pellmor/progress.h"

// What a shell shows for a command that SIGINT ended: 128 + 2.
constexpr int kExitInterrupted = 130;

// While it lives, the signals stop `meter`. One at a time.
class InterruptScope {
 public:
  explicit InterruptScope(ProgressMeter& meter);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // Whether a signal came while the scope lived.
  static bool Interrupted();
};

// After a command returned kExitInterrupted: ends the process as the signal that came would have
// ended it (POSIX: the signal again, with its default action, so that a shell running a script
// stops it too); where none came, or on Windows, returns kExitInterrupted.
int EndInterrupted();

#endif
