// rfa: the command-line tool on the archive engine. A thin main that picks one command.
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/interrupt.h"
#include "cli/option_table.h"
#include "cli/progress.h"
#include "cli/usage.h"

namespace {

void PrintUsage(FILE* out) { std::fputs(ProgramHelp().c_str(), out); }

// Output that did not reach its file (a full disk, a closed pipe) is a failure like any other:
// a listing cut short must not leave the exit status saying it is complete.
int FinishOutput(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "rfa: standard output: write error\n");
    return status != kExitOk ? status : kExitFailure;
  }
  return status;
}

const CommandEntry* FindCommand(const char* name) {
  const CommandEntry* command = FindCommandEntry(name);
  if (command == nullptr || command->run == nullptr) {
    Complain(std::string("unknown command '") + name + "'");
    PrintUsage(stderr);
    return nullptr;
  }
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  // On Windows the arguments as typed, not as the ANSI code page has them ("?" for what it lacks).
  std::vector<std::string> arguments;
  std::string problem;
  if (!ProgramArguments(argc, argv, arguments, problem)) {
    std::fprintf(stderr, "rfa: %s\n", problem.c_str());
    return kExitUsage;
  }
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(&argument[0]);
  words.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = words.data();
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
    if (argc > 2) {
      std::fprintf(stderr, "rfa: --version takes nothing after it\n");
      PrintUsage(stderr);
      return kExitUsage;
    }
    std::printf("rfa %s\n", PELLMOR_VERSION);
    return FinishOutput(kExitOk);
  }
  if (help && argc > 3) {
    std::fprintf(stderr, "rfa: help takes one command\n");
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (help && std::strcmp(argv[2], "help") == 0) {
    PrintUsage(stdout);
    return FinishOutput(kExitOk);
  }
  const CommandEntry* command = FindCommand(help ? argv[2] : name);
  if (command == nullptr) return kExitUsage;
  // "rfa help COMMAND" is "rfa COMMAND --help": each command prints its own usage.
  char helpOption[] = "--help";
  char* helpArgs[] = {helpOption, nullptr};
  if (help) return FinishOutput(command->run(1, helpArgs));
  int status = command->run(argc - 2, argv + 2);
  // Stopped by Ctrl-C: what it made is gone; the process ends as the signal would have ended it.
  if (status == kExitInterrupted && InterruptScope::Interrupted()) return EndInterrupted();
  return FinishOutput(status);
}
