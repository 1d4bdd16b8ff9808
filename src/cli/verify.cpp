// rfa verify.
#include <cstdio>

#include "cli/commands.h"

int CommandVerify(int /*argc*/, char** /*argv*/) {
  std::fputs("rfa: verify: not built yet\n", stderr);
  return kExitFailure;
}
