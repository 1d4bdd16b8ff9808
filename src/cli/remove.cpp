// rfa remove.
#include <cstdio>

#include "cli/commands.h"

int CommandRemove(int /*argc*/, char** /*argv*/) {
  std::fputs("rfa: remove: not built yet\n", stderr);
  return kExitFailure;
}
