// rfa extract.
#include <cstdio>

#include "cli/commands.h"

int CommandExtract(int /*argc*/, char** /*argv*/) {
  std::fputs("rfa: extract: not built yet\n", stderr);
  return kExitFailure;
}
