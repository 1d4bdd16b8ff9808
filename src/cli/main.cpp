// rfa: the command-line tool on the archive engine. A thin main that picks one command.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {

void PrintUsage(FILE* out) {
  std::fputs(
      "usage: rfa COMMAND [OPTIONS] ARCHIVE [ARGS...]\n"
      "commands:\n"
      "  info ARCHIVE                       header fields and entry count\n"
      "  list [-r] [-l] [--json] ARCHIVE [FOLDER]\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (std::strcmp(command, "--version") == 0) {
    std::printf("rfa %s\n", PELLMOR_VERSION);
    return kExitOk;
  }
  if (std::strcmp(command, "info") == 0) return CommandInfo(argc - 2, argv + 2);
  std::fprintf(stderr, "rfa: unknown command '%s'\n", command);
  PrintUsage(stderr);
  return kExitUsage;
}
