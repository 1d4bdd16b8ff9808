// rfa cleanup.
#include <cstdio>

#include "cli/commands.h"

int CommandCleanup(int /*argc*/, char** /*argv*/) {
  std::fputs("rfa: cleanup: not built yet\n", stderr);
  return kExitFailure;
}
