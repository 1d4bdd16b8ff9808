// rfa insert.
#include <cstdio>

#include "cli/commands.h"

int CommandInsert(int /*argc*/, char** /*argv*/) {
  std::fputs("rfa: insert: not built yet\n", stderr);
  return kExitFailure;
}
