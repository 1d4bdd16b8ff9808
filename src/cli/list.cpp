// rfa list.
#include <cstdio>

#include "cli/commands.h"

int CommandList(int /*argc*/, char** /*argv*/) {
  std::fputs("rfa: list: not built yet\n", stderr);
  return kExitFailure;
}
