// Runs the rfa program named by the RFA environment variable (a command line: a native binary,
// or "wine .../rfa.exe") and collects its output and exit status.
#ifndef PELLMOR_TESTS_CLI_RFA_RUNNER_H
#define PELLMOR_TESTS_CLI_RFA_RUNNER_H

#include <string>
#include <vector>

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  std::string rawOut;  // stdout byte for byte; `out` has Windows line ends made plain
};

// Runs rfa with the arguments (each passed as one word) in the current directory, or in `cwd`.
RunResult RunRfa(const std::vector<std::string>& args, const std::string& cwd = "");

// Runs a shell command line (sh), in `cwd` when given, and collects its output as RunRfa does.
RunResult RunShell(const std::string& line, const std::string& cwd = "");

// The shell command that runs rfa (or, with `program` given, the command line in that
// environment variable) with the arguments, each quoted as one word; no redirections.
std::string RfaCommand(const std::vector<std::string>& args, const char* program = "RFA");
// Whether the rfa under test is the Windows one (run under Wine).
bool RfaIsWindows();
// A word quoted for the shell.
std::string ShellQuote(const std::string& word);

#endif
