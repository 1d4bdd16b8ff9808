// rfa: the command-line tool on the archive engine. A thin main that picks one command.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/progress.h"

namespace {

struct Command {
  const char* name;
  const char* alias;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"info", nullptr, CommandInfo},   {"list", "l", CommandList},
    {"extract", "x", CommandExtract}, {"insert", "a", CommandInsert},
    {"remove", "d", CommandRemove},   {"cleanup", nullptr, CommandCleanup},
    {"verify", "t", CommandVerify},   {"cat", nullptr, CommandCat},
    {"create", "c", CommandCreate},
};

void PrintUsage(FILE* out) {
  std::fputs(
      "usage: rfa COMMAND [OPTIONS] ARCHIVE [ARGS...]\n"
      "\n"
      "commands:\n"
      "  info ARCHIVE                               header fields and entry count\n"
      "  list (l) [-r] [-l] [--json] [--no-wildcards] ARCHIVE [FOLDER | PATTERN...]\n"
      "                                             a folder's content, or every entry (-r)\n"
      "  extract (x) [-C DIR] [-k] [--no-wildcards] ARCHIVE [NAME...]\n"
      "                                             members (NAME) or folders (NAME/) into DIR\n"
      "  cat [--no-wildcards] ARCHIVE NAME...       members' bytes to standard output\n"
      "  create (c) [-C DIR] [--version-text TEXT | --like ARCHIVE] [-L] [--force]\n"
      "             ARCHIVE PATH...                 a new archive from files and directories\n"
      "  insert (a) [-r] [--into FOLDER] [-C DIR] ARCHIVE PATH...\n"
      "                                             add or replace members (-r: directories)\n"
      "  remove (d) [--no-wildcards] ARCHIVE NAME...\n"
      "                                             drop members (NAME/: folders) from the index\n"
      "  cleanup ARCHIVE                            compact the archive in place\n"
      "  verify (t) ARCHIVE                         check that the archive is safe to edit\n"
      "  help [COMMAND]                             this text, or one command's usage\n"
      "\n"
      "A NAME holding *, ? or [ is a pattern, unless a member has exactly that name:\n"
      "* and ? within one level, ** across levels, [...] a set of bytes.\n"
      "rfa --version prints the version; rfa COMMAND --help, a command's usage.\n"
      "Every command but create takes -w SECONDS (--wait): wait that long for an archive that\n"
      "another program holds, instead of failing at once with \"file is in use\".\n"
      "Options may stand before or after the operands; \"--\" ends them.\n"
      "Exit status: 0 success, 1 failure, 2 usage error.\n",
      out);
}

// Output that did not reach its file (a full disk, a closed pipe) is a failure like any other:
// a listing cut short must not leave the exit status saying it is complete.
int FinishOutput(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "rfa: standard output: write error\n");
    return status != kExitOk ? status : kExitFailure;
  }
  return status;
}

const Command* FindCommand(const char* name) {
  for (const Command& command : kCommands) {
    if (std::strcmp(name, command.name) == 0 ||
        (command.alias != nullptr && std::strcmp(name, command.alias) == 0)) {
      return &command;
    }
  }
  std::fprintf(stderr, "rfa: unknown command '%s'\n", name);
  PrintUsage(stderr);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Output to a file or a pipe (a listing, cat) goes out in large blocks rather than a system
  // call per few lines; a console keeps its usual buffering.
  static char outputBuffer[1 << 16];
  if (!IsTerminal(stdout)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const char* name = argv[1];
  bool help = std::strcmp(name, "help") == 0;
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || (help && argc == 2)) {
    PrintUsage(stdout);
    return FinishOutput(kExitOk);
  }
  if (std::strcmp(name, "--version") == 0) {
    std::printf("rfa %s\n", PELLMOR_VERSION);
    return FinishOutput(kExitOk);
  }
  if (help && argc > 3) {
    std::fprintf(stderr, "rfa: help takes one command\n");
    PrintUsage(stderr);
    return kExitUsage;
  }
  const Command* command = FindCommand(help ? argv[2] : name);
  if (command == nullptr) return kExitUsage;
  // "rfa help COMMAND" is "rfa COMMAND --help": each command prints its own usage.
  char helpOption[] = "--help";
  char* helpArgs[] = {helpOption, nullptr};
  if (help) return FinishOutput(command->run(1, helpArgs));
  return FinishOutput(command->run(argc - 2, argv + 2));
}
