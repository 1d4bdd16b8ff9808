// What the rfa commands share: option parsing and failure reports.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/commands.h"
#include "pellmor/disk_path.h"
#include "cli/console_text.h"
#include "cli/option_table.h"
#include "cli/usage.h"
#include "pellmor/name_pattern.h"
#include "pellmor/pack_list.h"

namespace {

// The option entry of the command by its long name (with "no-" for a negatable one) or, without
// one, its short name; nullptr when the command takes no such option.
const OptionEntry* FindOption(const char* command, const char* longName, size_t length,
                              char shortName, bool& negated) {
  // The first row of the table that this command takes and that fits wins. A short name is
  // compared only when longName is nullptr, so a long name never matches by its first letter.
  for (size_t i = 0; i < kOptionCount; ++i) {
    const OptionEntry& option = kOptionTable[i];
    if (!OptionTakenBy(option, command)) continue;
    negated = false;
    if (longName == nullptr) {
      if (option.shortName != 0 && option.shortName == shortName) return &option;
      continue;
    }
    size_t own = std::strlen(option.longName);
    if (own == length && std::strncmp(option.longName, longName, length) == 0) return &option;
    negated = true;
    // "no-wildcards" has 12 bytes, 3 more than "wildcards", so it is matched against a negatable
    // "wildcards" by skipping the prefix. The length is compared first because longName may run on
    // into "=value" and is not ended at `length`.
    if (option.negatable && length == own + 3 && std::strncmp(longName, "no-", 3) == 0 &&
        std::strncmp(option.longName, longName + 3, own) == 0) {
      return &option;
    }
  }
  return nullptr;
}

bool IsHelp(const OptionEntry* option) {
  return option != nullptr && std::strcmp(option->longName, "help") == 0;
}

}  // namespace

// Always returns false, so that a caller can set exitStatus and leave the parse in one `return
// Refuse(...)`.
bool Options::Refuse(const std::string& problem) {
  exitStatus = UsageError(usage_.c_str(), problem.c_str());
  return false;
}

// Works in three stages whose order matters: the command line is read first, then the -T lists are
// appended to the operands, and last the pattern lengths are checked, so that names from a list
// are checked too. The operands and values taken from argv are kept as pointers, so argv must
// outlive this object.
bool Options::Parse(int argc, char** argv, const char* command) {
  // The result is dereferenced unchecked: `command` must be a name that the command table holds.
  const CommandEntry& entry = *FindCommandEntry(command);
  usage_ = UsageLine(entry);
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" and an empty argument are operands, not options.
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      operands.push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const OptionEntry* option = nullptr;
    bool negated = false;
    const char* inlineValue = nullptr;
    if (arg[1] == '-') {
      const char* name = arg + 2;
      const char* equals = std::strchr(name, '=');
      size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
      option = FindOption(command, name, length, 0, negated);
      if (equals != nullptr) inlineValue = equals + 1;
      // An option that takes no value but is given one with "=" is refused as unknown.
      if (option != nullptr && option->valueName == nullptr && inlineValue != nullptr)
        option = nullptr;
    } else {
      // A cluster of short options: "-rl"; a value may follow its letter directly ("-Cdir").
      for (const char* p = arg + 1; *p != '\0'; ++p) {
        option = FindOption(command, nullptr, 0, *p, negated);
        // Help wins from inside a cluster as soon as it is reached; an unknown letter before it
        // ends the scan first.
        if (option == nullptr || IsHelp(option)) break;
        if (option->valueName != nullptr) {
          // For "-Cdir" the value is "dir"; for a bare "-C" inlineValue stays nullptr and the next
          // argument is taken below.
          if (p[1] != '\0') inlineValue = p + 1;
          break;
        }
        // Only the letters before the last are recorded here. For "-rl" this records r, and l is
        // recorded at the end of the outer loop, where a single option also ends up.
        if (p[1] != '\0') given_.push_back({option, false, nullptr});
      }
    }
    if (IsHelp(option)) {
      std::fputs(CommandHelp(entry).c_str(), stdout);
      exitStatus = kExitOk;
      return false;
    }
    if (option == nullptr) return Refuse(std::string("unknown option '") + arg + "'");
    const char* value = nullptr;
    if (option->valueName != nullptr) {
      if (inlineValue != nullptr) {
        value = inlineValue;
      } else if (i + 1 < argc) {
        // The next argument is the value whatever it looks like, even "--" or one that begins with
        // "-"; advancing i keeps it from being parsed again.
        value = argv[++i];
      } else {
        return Refuse(std::string("option '") + arg + "' needs a value");
      }
      if (option->valueIsValid != nullptr && !option->valueIsValid(value))
        return Refuse(std::string("option '") + arg + "' needs " + option->valueKind + ", not '" +
                      value + "'");
    }
    given_.push_back({option, negated, value});
  }
  std::vector<const char*> lists = Values("files-from");
  // Without this check the first name in the list would land in the first operand's place and be
  // taken for the archive.
  if (!lists.empty() && operands.empty()) {
    return Refuse("the archive is named on the command line, before the names that -T reads");
  }
  for (const char* list : lists) {
    // ReadOperandsFrom has already printed the reason, so only the exit status is set: an
    // unreadable list is a failure, not a usage error.
    if (!ReadOperandsFrom(list, Has("null"))) {
      exitStatus = kExitFailure;
      return false;
    }
  }
  return PatternsFit(command);
}

bool Options::PatternsFit(const char* command) {
  bool negated = false;
  const char* const wildcards = "no-wildcards";
  // A command that has no --no-wildcards option does not take patterns, so its operands are not
  // checked.
  if (FindOption(command, wildcards, std::strlen(wildcards), 0, negated) == nullptr ||
      Has(wildcards)) {
    return true;
  }
  for (const char* operand : operands) {
    // Both must hold to refuse an operand: a long name without a wildcard is fine, and so is a
    // pattern of exactly kMaxPatternLength bytes.
    if (std::strlen(operand) <= kMaxPatternLength || !HoldsWildcard(operand)) continue;
    return Refuse("pattern longer than " + std::to_string(kMaxPatternLength) +
                  " bytes: " + std::string(operand, 40) + "...");
  }
  return true;
}

// Why a list of names cannot be read, in the words of the file layer's reasons. A pipe is fine:
// `-T <(find ...)`.
const char* ListUnreadable(const char* file) {
  PathInfo info;
  if (!PathInfoOf(file, true, info)) return FileErrorText(FileLastError());
  if (info.kind == PathKind::Directory) return FileErrorText(FileError::IsDirectory);
  if (!PathIsReadable(file)) return FileErrorText(FileLastError());
  return nullptr;
}

// Names from a list go straight into `operands` and never through the option parser, so one that
// begins with "-" stays a name.
bool Options::ReadOperandsFrom(const char* file, bool nullEnded) {
  bool standardInput = std::strcmp(file, "-") == 0;
  const char* unreadable = standardInput ? nullptr : ListUnreadable(file);
  // When the list was found unreadable, stdin only stands in here so that fopen is not tried; the
  // next test leaves before anything is read from it.
  FILE* in = standardInput || unreadable != nullptr ? stdin : std::fopen(file, "rb");
  if (unreadable != nullptr || in == nullptr) {
    Complain(file, std::string("cannot read: ") +
                       (unreadable != nullptr ? unreadable : FileErrorText(FileError::Other)));
    return false;
  }
#if defined(_WIN32)
  // In text mode Windows would turn "\r\n" into "\n" and end the input at a 0x1A byte.
  if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
  const char end = nullEnded ? '\0' : '\n';
  std::string name;
  auto finish = [&] {
    // Lists with "\r\n" line ends work as well; with zero-ended names a final "\r" belongs to the
    // name and is kept.
    if (!nullEnded && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) {
      listed_.push_back(name);
      // The pointer stays good while more names arrive because a deque does not move its elements
      // on push_back; in a vector, growth would leave earlier operands dangling.
      operands.push_back(listed_.back().c_str());
    }
    name.clear();
  };
  // c is an int so that the byte 0xFF is not mistaken for EOF.
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == end) {
      finish();
    } else {
      name += static_cast<char>(c);
    }
  }
  // Takes a last name that has no terminator; after a terminated one the name is empty and nothing
  // is added.
  finish();
  // getc returns EOF for a read error too, so the stream is asked, and before it is closed.
  bool failed = std::ferror(in) != 0;
  if (failed) {
    Complain(file, std::string("cannot read: ") + FileErrorText(FileError::Other));
  }
  if (!standardInput) std::fclose(in);
  return !failed;
}

// A given "--no-wildcards" is stored as "wildcards" with `negated` set: it matches "no-wildcards"
// but neither "wildcards" nor the short name. The two forms are separate, and giving one does not
// cancel the other.
bool Options::Matches(const Given& given, const char* name) const {
  if (name[0] != '\0' && name[1] == '\0')
    return !given.negated && given.option->shortName == name[0];
  if (given.negated) {
    return std::strncmp(name, "no-", 3) == 0 && std::strcmp(given.option->longName, name + 3) == 0;
  }
  return std::strcmp(given.option->longName, name) == 0;
}

bool Options::Has(const char* name) const {
  for (const Given& given : given_) {
    if (Matches(given, name)) return true;
  }
  return false;
}

std::vector<const char*> Options::Values(const char* name) const {
  std::vector<const char*> values;
  for (const Given& given : given_) {
    if (Matches(given, name)) values.push_back(given.value);
  }
  return values;
}

// The last one given wins; nullptr means not given, or an option that takes no value.
const char* Options::Value(const char* name) const {
  const char* value = nullptr;
  for (const Given& given : given_) {
    if (Matches(given, name)) value = given.value;
  }
  return value;
}

std::string FailureReason(const Status& status, const char* operation) {
  return StatusReason(status, operation);
}

std::string FailureReason(const Archive& archive, const char* operation) {
  return FailureReason(archive.status(), operation);
}

int ReportFailure(const char* subject, const Archive& archive, const char* operation) {
  Complain(subject, FailureReason(archive, operation));
  return kExitFailure;
}

bool ArchivePathUsable(const char* path) {
  if (std::strcmp(path, "-") != 0) return true;
  std::fprintf(stderr,
               "rfa: -: an archive cannot be read from or written to a pipe (the index is at its "
               "end)\n");
  return false;
}

bool OpenOrReport(Archive& archive, const char* path, ArchiveMode mode, const Options& options) {
  if (!ArchivePathUsable(path)) return false;
  using Clock = std::chrono::steady_clock;
  const char* wait = options.Value("wait");
  double seconds = 0;
  if (wait != nullptr) ReadSeconds(wait, seconds);  // the parser let only seconds through
  // Without --wait the deadline is now, so the archive is tried exactly once.
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds));
  std::unique_ptr<WriterTurn> turn;
  for (;;) {
    if (archive.Open(path, mode)) return true;
    // Only an archive in use by another program is worth waiting for; another failure ends the
    // loop at once.
    bool held = archive.status().error() == ArchiveError::OpenFailed &&
                archive.status().fileError() == FileError::InUse;
    Clock::time_point now = Clock::now();
    if (!held || now >= deadline) break;
    // An edit that waits takes its place, and readers who come after it wait behind it.
    if (mode == ArchiveMode::ReadWrite && (turn == nullptr || !turn->held())) {
      // The turn is asked for only after an open has failed, again on later rounds until it is
      // held, and is kept until this function returns.
      turn.reset(new WriterTurn(path));
    }
    // The last sleep is cut to the time left, and one more try follows it: with --wait 0.12 the
    // tries come at about 0, 50, 100 and 120 ms.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
  }
  ReportFailure(path, archive);
  return false;
}

bool SourceDirectoryUsable(const std::string& directory) {
  PathInfo info;
  const char* reason = nullptr;
  if (!PathInfoOf(directory.c_str(), true, info)) {
    reason = FileErrorText(FileLastError());
  } else if (info.kind != PathKind::Directory) {
    reason = "not a directory";
  }
  if (reason == nullptr) return true;
  Complain(directory, std::string("cannot read source directory: ") + reason);
  return false;
}

bool IntoFolder(const Options& options, std::string& folder) {
  folder = options.Has("into") ? options.Value("into") : "";
  if (folder.empty()) return true;
  if (folder[0] == '/') {
    UsageError(options.usage(),
               "--into takes a folder inside the archive, without a leading \"/\"");
    return false;
  }
  // The final "/" is taken off for the check, since it would otherwise count as an empty level:
  // "a/b/" is checked as "a/b". A lone "/" was refused above, so `levels` is not empty.
  std::string levels = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  ArchiveError problem = PackList::NameProblem(levels);
  if (problem != ArchiveError::None) {
    UsageError(options.usage(), ("--into '" + folder + "': " + ArchiveErrorText(problem)).c_str());
    return false;
  }
  if (folder.back() != '/') folder += '/';
  return true;
}

int UsageError(const char* usage, const char* problem) {
  // The problem may quote an argument: shown as names are.
  if (problem != nullptr) Complain(problem);
  std::fprintf(stderr, "usage: %s\n", usage);
  return kExitUsage;
}

namespace {

// Length of the well-formed UTF-8 sequence that begins at p, or 0 when none does: no overlong
// forms, no surrogates, nothing above U+10FFFF.
size_t Utf8Sequence(const unsigned char* p, size_t left) {
  // Reads a byte before looking at `left`, so callers must have at least one byte left.
  unsigned char lead = p[0];
  size_t length;
  uint32_t code;
  uint32_t least;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    // `least` is the smallest code that needs this length. It catches overlong forms: C0 80
    // decodes to 0, below 0x80, and is refused.
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, which is at
    // least 0x800, so the length is 3.
    code = (code << 6) | (p[i] & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsUtf8(const char* bytes, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size;) {
    size_t sequence = Utf8Sequence(p + i, size - i);
    if (sequence == 0) return false;
    i += sequence;
  }
  return true;
}

std::string JsonName(const char* name, size_t length) {
  std::string text;
  // With a code page given, only its decoding counts: a name it cannot decode is written as raw
  // bytes with "name_hex", even if those bytes happen to be UTF-8.
  bool decoded = NamesCodePageGiven() && NameToUtf8(name, length, text);
  if (!NamesCodePageGiven() && IsUtf8(name, length)) {
    decoded = true;
    text.assign(name, length);
  }
  std::string json = "\"name\": " + (decoded ? JsonString(text) : JsonString(name, length));
  if (!decoded) {
    static const char kHex[] = "0123456789abcdef";
    json += ", \"name_hex\": \"";
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      json += kHex[c >> 4];
      json += kHex[c & 15];
    }
    json += '"';
  }
  return json;
}

std::string JsonString(const char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  std::string out = "\"";
  size_t i = 0;
  while (i < size) {
    unsigned char c = p[i];
    size_t sequence = Utf8Sequence(p + i, size - i);
    if (sequence > 1) {
      out.append(bytes + i, sequence);
      i += sequence;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (sequence == 1 && c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out + "\"";
}
