// Fills the manual page's template (docs/rfa.1.in) at build time: the version, the SYNOPSIS and
// OPTIONS sections and the tag line of each command's paragraph, from rfa's option table.
//   make_manual TEMPLATE OUTPUT VERSION
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/option_table.h"
#include "cli/usage.h"

namespace {

// A line "@COMMAND name@" becomes the command's tag line; @SYNOPSIS@, @OPTIONS@ and @VERSION@
// are replaced wherever they stand. Any other @ outside a comment is an error, so a template
// that names a command the table lacks does not build.
bool Fill(const std::string& line, const std::string& version, std::string& out) {
  if (line.compare(0, 3, ".\\\"") == 0) {
    out += line + "\n";
    return true;
  }
  const std::string command = "@COMMAND ";
  if (line.compare(0, command.size(), command) == 0 && line.back() == '@') {
    std::string name = line.substr(command.size(), line.size() - command.size() - 1);
    const CommandEntry* entry = FindCommandEntry(name.c_str());
    if (entry == nullptr) return false;
    out += ".TP\n" + ManualCommandTag(*entry) + "\n";
    return true;
  }
  std::string filled = line;
  const struct {
    const char* key;
    std::string text;
  } kFields[] = {
      {"@SYNOPSIS@", ManualSynopsis()}, {"@OPTIONS@", ManualOptions()}, {"@VERSION@", version}};
  for (const auto& field : kFields) {
    size_t at;
    while ((at = filled.find(field.key)) != std::string::npos) {
      std::string text = field.text;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      filled.replace(at, std::string(field.key).size(), text);
    }
  }
  if (filled.find('@') != std::string::npos) return false;
  out += filled + "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_manual TEMPLATE OUTPUT VERSION\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "make_manual: %s: cannot read\n", argv[1]);
    return 1;
  }
  std::string out;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!Fill(line, argv[3], out)) {
      std::fprintf(stderr, "%s:%d: unknown field: %s\n", argv[1], number, line.c_str());
      return 1;
    }
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_manual: %s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
