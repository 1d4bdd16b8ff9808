// Process runner for the rfa tests.
#include "cli/rfa_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/scratch.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Inside single quotes only the quote itself is special, so each one closes the quoting, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'. An empty word becomes '' and still counts
// as an argument.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string RfaCommand(const std::vector<std::string>& args, const char* program) {
  const char* line = std::getenv(program);
  // The variable's value goes in unquoted, so that the shell splits a value such as "wine rfa.exe"
  // into program and argument.
  std::string command = line != nullptr ? line : "rfa";
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  return command;
}

bool RfaIsWindows() {
  const char* rfa = std::getenv("RFA");
  return rfa != nullptr && std::string(rfa).find(".exe") != std::string::npos;
}

RunResult RunRfa(const std::vector<std::string>& args, const std::string& cwd) {
  return RunShell(RfaCommand(args), cwd);
}

RunResult RunShell(const std::string& line, const std::string& cwd) {
  Scratch capture;
  std::string command;
  if (!cwd.empty()) command += "cd " + ShellQuote(cwd) + " && ";
  // The braces make the redirections cover the whole line, pipelines and lists included; the
  // newline ends its last command even after a trailing "&", where ";" would be a syntax error.
  command += "{ " + line + "\n}";
  command +=
      " </dev/null >" + ShellQuote(capture.Path("out")) + " 2>" + ShellQuote(capture.Path("err"));
  int raw = std::system(command.c_str());
  RunResult result;
  // A shell ended by a signal, or never started, gives -1.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = Slurp(capture.Path("out"));
  result.rawOut = result.out;
  result.err = Slurp(capture.Path("err"));
  // Windows console programs end lines with CR LF; the tests compare Linux text.
  for (std::string* text : {&result.out, &result.err}) {
    std::string plain;
    for (size_t i = 0; i < text->size(); ++i) {
      // Only a CR right before an LF is dropped: "a\r\r\n" becomes "a\r\n", and a lone CR stays.
      if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
      plain += (*text)[i];
    }
    *text = plain;
  }
  return result;
}
