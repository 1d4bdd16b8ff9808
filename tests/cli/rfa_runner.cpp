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

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

RunResult RunRfa(const std::vector<std::string>& args, const std::string& cwd) {
  const char* rfa = std::getenv("RFA");
  Scratch capture;
  std::string command;
  if (!cwd.empty()) command += "cd " + Quote(cwd) + " && ";
  command += rfa != nullptr ? rfa : "rfa";
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " </dev/null >" + Quote(capture.Path("out")) + " 2>" + Quote(capture.Path("err"));
  int raw = std::system(command.c_str());
  RunResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = Slurp(capture.Path("out"));
  result.rawOut = result.out;
  result.err = Slurp(capture.Path("err"));
  // Windows console programs end lines with CR LF; the tests compare Linux text.
  for (std::string* text : {&result.out, &result.err}) {
    std::string plain;
    for (size_t i = 0; i < text->size(); ++i) {
      if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
      plain += (*text)[i];
    }
    *text = plain;
  }
  return result;
}
