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
#include "pellmor/disk_path.h"
#include "pellmor/sha256.h"

namespace {

// The digest of the entry's bytes; empty with the reason printed when they cannot be read.
std::string DigestOf(Archive& archive, const EntryRecord& entry, Sha256& digest) {
  auto put = [&](const void* bytes, uint32_t n) { return digest.Update(bytes, n); };
  if (!archive.ReadMember(entry, SinkTo(put)) || !digest.ok()) {
    Complain(entry.name, digest.ok() ? FailureReason(archive) : "SHA-256 is not available");
    digest.Finish();
    return std::string();
  }
  return digest.Finish();
}

// A name as sha256sum writes it: a line whose name holds a backslash or a control byte starts
// with a backslash, a backslash is written as \\, and a control byte as Shown escapes it (\n and
// \r as sha256sum writes them, \033 for the others, which no terminal then takes as a command).
// The name is read by its characters: the second byte of a double-byte one is never a backslash.
std::string EscapedName(const std::string& name, bool& escaped) {
  std::string out;
  escaped = false;
  for (size_t i = 0; i < name.size();) {
    size_t bytes = NameCharacterLength(name.data() + i, name.size() - i);
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (bytes == 1 && (c == '\\' || c < 0x20 || c == 0x7F)) {
      escaped = true;
      out += c == '\\' ? std::string("\\\\") : Shown(name.data() + i, 1);
    } else {
      out.append(name, i, bytes);
    }
    i += bytes;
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
    char byte = 0;
    if (rest[i] == '\\') {
      name += '\\';
    } else if (ShownEscape(rest, i, byte)) {
      name += byte;
      --i;
    } else {
      return false;
    }
  }
  // The list holds names as rfa prints them: in UTF-8 with --names.
  std::string stored;
  if (!Utf8ToName(name.data(), name.size(), stored)) return false;
  name = stored;
  return true;
}

int CheckSums(Archive& archive, const char* sumsPath) {
  std::FILE* sums = std::strcmp(sumsPath, "-") == 0 ? stdin : std::fopen(sumsPath, "rb");
  if (sums == nullptr) {
    Complain(sumsPath, std::strerror(errno));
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
    ShowLine(stdout, "", name, std::string(": ") + verdict);
  }
  bool readFailed = std::ferror(sums) != 0;
  if (sums != stdin) std::fclose(sums);
  if (readFailed) {
    Complain(sumsPath, "cannot be read");
    return kExitFailure;
  }
  if (malformed > 0) {
    Complain(sumsPath, std::to_string(malformed) + " of " + std::to_string(lines) +
                           " lines are not \"SHA256  NAME\"");
  }
  if (formatted == 0) {
    Complain(sumsPath, "no line to check");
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
      std::printf("{%s, \"sha256\": \"%s\"}\n",
                  JsonName(record.name, std::strlen(record.name)).c_str(), hex.c_str());
    } else {
      bool escaped = false;
      std::string name = EscapedName(record.name, escaped);
      ShowLine(stdout, (escaped ? "\\" : "") + hex + "  ", name);
    }
  });
  if (!complete) return ReportFailure(path, archive);
  for (const NameOperand& operand : operands) {
    if (!operand.SelectedAny()) {
      Complain(operand.text(), operand.NothingReason());
      status = kExitFailure;
    }
  }
  return status;
}
