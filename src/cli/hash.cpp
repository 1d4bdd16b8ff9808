// rfa hash: the SHA-256 of members in the form sha256sum writes and reads, and the check of
// members against such a list.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/selection.h"
#include "pellmor/sha256.h"

namespace {

// The digest of the entry's bytes; empty with the reason printed when they cannot be read.
std::string DigestOf(Archive& archive, const EntryRecord& entry, Sha256& digest) {
  auto put = [&](const void* bytes, uint32_t n) { return digest.Update(bytes, n); };
  if (!archive.ReadMember(entry, SinkTo(put)) || !digest.ok()) {
    std::fprintf(stderr, "rfa: %s: %s\n", entry.name,
                 digest.ok() ? FailureReason(archive).c_str() : "SHA-256 is not available");
    digest.Finish();
    return std::string();
  }
  return digest.Finish();
}

// A name as sha256sum writes it: a line whose name holds a backslash, a newline or a carriage
// return starts with a backslash, and those bytes are written as \\, \n and \r.
std::string EscapedName(const std::string& name, bool& escaped) {
  std::string out;
  escaped = false;
  for (char c : name) {
    if (c == '\\' || c == '\n' || c == '\r') {
      escaped = true;
      out += '\\';
      out += c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
    } else {
      out += c;
    }
  }
  return out;
}

// One line of a list of sums: "HEX  NAME" or "HEX *NAME", escaped as EscapedName writes it.
bool ParseSumLine(std::string line, std::string& hex, std::string& name) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  bool escaped = !line.empty() && line[0] == '\\';
  if (escaped) line.erase(0, 1);
  if (line.size() < 2 * Sha256::kDigestSize + 2) return false;
  hex = line.substr(0, 2 * Sha256::kDigestSize);
  for (char& c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  char space = line[2 * Sha256::kDigestSize];
  char mode = line[2 * Sha256::kDigestSize + 1];
  if (space != ' ' || (mode != ' ' && mode != '*')) return false;
  std::string rest = line.substr(2 * Sha256::kDigestSize + 2);
  if (rest.empty()) return false;
  name.clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (!escaped || rest[i] != '\\') {
      name += rest[i];
      continue;
    }
    if (++i == rest.size()) return false;
    if (rest[i] == '\\') {
      name += '\\';
    } else if (rest[i] == 'n') {
      name += '\n';
    } else if (rest[i] == 'r') {
      name += '\r';
    } else {
      return false;
    }
  }
  return true;
}

int CheckSums(Archive& archive, const char* sumsPath) {
  std::FILE* sums = std::strcmp(sumsPath, "-") == 0 ? stdin : std::fopen(sumsPath, "rb");
  if (sums == nullptr) {
    std::fprintf(stderr, "rfa: %s: %s\n", sumsPath, std::strerror(errno));
    return kExitFailure;
  }
  Sha256 digest;
  int status = kExitOk;
  unsigned lines = 0;
  unsigned formatted = 0;
  unsigned malformed = 0;
  std::string line;
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(sums)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) break;
    ++lines;
    std::string hex;
    std::string name;
    if (!ParseSumLine(line, hex, name)) {
      ++malformed;
      continue;
    }
    ++formatted;
    EntryRecord entry;
    const char* verdict = "OK";
    if (name.find('\0') != std::string::npos || archive.FindFile(name.c_str(), entry) == nullptr) {
      verdict = "missing";
    } else if (DigestOf(archive, entry, digest) != hex) {
      verdict = "FAILED";
    }
    if (std::strcmp(verdict, "OK") != 0) status = kExitFailure;
    std::printf("%s: %s\n", name.c_str(), verdict);
  }
  bool readFailed = std::ferror(sums) != 0;
  if (sums != stdin) std::fclose(sums);
  if (readFailed) {
    std::fprintf(stderr, "rfa: %s: cannot be read\n", sumsPath);
    return kExitFailure;
  }
  if (malformed > 0) {
    std::fprintf(stderr, "rfa: %s: %u of %u lines are not \"SHA256  NAME\"\n", sumsPath, malformed,
                 lines);
  }
  if (formatted == 0) {
    std::fprintf(stderr, "rfa: %s: no line to check\n", sumsPath);
    return kExitFailure;
  }
  return status;
}

}  // namespace

int CommandHash(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "hash")) return options.exitStatus;
  const char* sums = options.Value("check");
  if (options.operands.empty()) return UsageError(options.usage(), "hash needs an archive");
  if (sums != nullptr && options.operands.size() > 1) {
    return UsageError(options.usage(), "--check takes the archive and no NAME");
  }
  if (sums != nullptr && options.Has("json")) {
    return UsageError(options.usage(), "--json lists sums; it does not go with --check");
  }
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::Read, options)) return kExitFailure;
  if (sums != nullptr) return CheckSums(archive, sums);

  bool wildcards = !options.Has("no-wildcards");
  std::vector<NameOperand> operands;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    operands.emplace_back(archive, options.operands[i], wildcards);
  }
  // A name that stands twice is hashed at its first entry, the one lookups (and extraction)
  // take. Members are read at their positions, which leaves the walk where it is.
  bool json = options.Has("json");
  bool verbose = options.Has("verbose");
  Exclusions excluded(options);
  Sha256 digest;
  int status = kExitOk;
  std::unordered_set<std::string> seen;
  bool complete = WalkIndex(archive, [&](const EntryRecord& record) {
    bool selected = operands.empty();
    for (NameOperand& operand : operands) selected = operand.Selects(record) || selected;
    if (!selected || excluded.Excludes(record) || !seen.insert(record.name).second) return;
    if (verbose) ShowName(stderr, record.name, std::strlen(record.name));
    std::string hex = DigestOf(archive, record, digest);
    if (hex.empty()) {
      status = kExitFailure;
    } else if (json) {
      std::printf("{\"name\": %s, \"sha256\": \"%s\"}\n", JsonString(record.name).c_str(),
                  hex.c_str());
    } else {
      bool escaped = false;
      std::string name = EscapedName(record.name, escaped);
      std::printf("%s%s  %s\n", escaped ? "\\" : "", hex.c_str(), name.c_str());
    }
  });
  if (!complete) return ReportFailure(path, archive);
  for (const NameOperand& operand : operands) {
    if (!operand.SelectedAny()) {
      std::fprintf(stderr, "rfa: %s: %s\n", operand.text().c_str(), operand.NothingReason());
      status = kExitFailure;
    }
  }
  return status;
}
