// What the rfa commands share: option parsing and failure reports.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/commands.h"

// Turns a command's arguments into operands and given options, and an engine Status into the one
// line a user reads. Parse has to run first: it records each option as a pointer into known_ with
// its value, and Has and Value then search those records. OpenOrReport takes its time limit from
// them, repeats the open while the archive is held, and passes the last failure to ReportFailure,
// which gets its wording from FailureReason. Messages go to stderr, except the usage line for
// --help.
bool Options::Parse(int argc, char** argv, const std::vector<OptionSpec>& known,
                    const char* usage) {
  // The records in given_ point into this copy, because callers pass a temporary list. Changing
  // known_ after an option is recorded would leave those pointers dangling.
  known_ = known;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument and a lone "-" are operands too, and after "--" even "--help" is one.
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      operands.push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (std::strcmp(arg, "--help") == 0) {
      std::printf("usage: %s\n", usage);
      exitStatus = kExitOk;
      return false;
    }
    const OptionSpec* option = nullptr;
    const char* inlineValue = nullptr;
    if (arg[1] == '-') {
      const char* name = arg + 2;
      const char* equals = std::strchr(name, '=');
      // Length and bytes must both match: "--like=old" compares the 4 bytes "like", while the
      // prefix "--lik" matches nothing.
      size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
      for (const OptionSpec& s : known_) {
        if (s.longName != nullptr && std::strlen(s.longName) == length &&
            std::strncmp(s.longName, name, length) == 0) {
          option = &s;
        }
      }
      if (equals != nullptr) inlineValue = equals + 1;
      // A value on an option that takes none, as in "--force=1", is reported as an unknown option.
      if (option != nullptr && !option->takesValue && inlineValue != nullptr) option = nullptr;
    } else {
      // A cluster of short options: "-rl"; a value may follow its letter directly ("-Cdir").
      for (const char* p = arg + 1; *p != '\0'; ++p) {
        option = nullptr;
        for (const OptionSpec& s : known_) {
          if (s.shortName == *p) option = &s;
        }
        if (option == nullptr) break;
        if (option->takesValue) {
          if (p[1] != '\0') inlineValue = p + 1;
          break;
        }
        // Records every letter but the last; the last one leaves the loop in `option` and is
        // recorded at the end, once its value is known. For "-kj4", k is recorded here, then j
        // stops the loop with the inline value "4".
        if (p[1] != '\0') given_.push_back({option, nullptr});
      }
    }
    if (option == nullptr) {
      std::fprintf(stderr, "rfa: unknown option '%s'\n", arg);
      std::fprintf(stderr, "usage: %s\n", usage);
      exitStatus = kExitUsage;
      return false;
    }
    const char* value = nullptr;
    if (option->takesValue) {
      if (inlineValue != nullptr) {
        value = inlineValue;
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like, so "-w --help" makes "--help" the
        // value. The increment keeps it from being read again as an operand.
        value = argv[++i];
      } else {
        std::fprintf(stderr, "rfa: option '%s' needs a value\n", arg);
        std::fprintf(stderr, "usage: %s\n", usage);
        exitStatus = kExitUsage;
        return false;
      }
      if (option->valueIsValid != nullptr && !option->valueIsValid(value)) {
        std::fprintf(stderr, "rfa: option '%s' needs %s, not '%s'\n", arg, option->valueKind,
                     value);
        std::fprintf(stderr, "usage: %s\n", usage);
        exitStatus = kExitUsage;
        return false;
      }
    }
    given_.push_back({option, value});
  }
  return true;
}

bool Options::Matches(const Given& given, const char* name) const {
  if (name[0] != '\0' && name[1] == '\0') return given.option->shortName == name[0];
  return given.option->longName != nullptr && std::strcmp(given.option->longName, name) == 0;
}

bool Options::Has(const char* name) const {
  for (const Given& given : given_) {
    if (Matches(given, name)) return true;
  }
  return false;
}

const char* Options::Value(const char* name) const {
  const char* value = nullptr;
  for (const Given& given : given_) {
    // No early exit, so the last one given wins: "-w 1 -w 5" yields "5". The result is nullptr
    // when the option was not given or takes no value.
    if (Matches(given, name)) value = given.value;
  }
  return value;
}

std::string FailureReason(const Status& status, const char* operation) {
  switch (status.error()) {
    case ArchiveError::OpenFailed:
    case ArchiveError::OutputFailed:
    case ArchiveError::OutputWriteFailed:
    case ArchiveError::SourceFailed:
    case ArchiveError::ReadFailed:
    case ArchiveError::WriteFailed:
      // Without a file error there is no cause to append, and the plain text after the switch is
      // used.
      if (status.fileError() != FileError::None) {
        return std::string(ArchiveErrorText(status.error())) + ": " +
               FileErrorText(status.fileError());
      }
      break;
    case ArchiveError::IndexUnreadable:
      return "index unreadable at entry " + std::to_string(status.entry());
    case ArchiveError::NoRoomBelowLimit:
      return std::string(operation) + " needs " + std::to_string(status.bytesMissing()) +
             " bytes of room below the 2 GiB limit for its protection";
    case ArchiveError::NoRoom:
      return std::string(ArchiveErrorText(status.error())) + ": " +
             std::to_string(status.bytesMissing()) + " more bytes needed";
    default: break;
  }
  return ArchiveErrorText(status.error());
}

std::string FailureReason(const Archive& archive, const char* operation) {
  return FailureReason(archive.status(), operation);
}

int ReportFailure(const char* subject, const Archive& archive, const char* operation) {
  std::fprintf(stderr, "rfa: %s: %s\n", subject, FailureReason(archive, operation).c_str());
  return kExitFailure;
}

// Whole or decimal seconds, up to a day.
bool IsSeconds(const char* value) {
  char* end = nullptr;
  double seconds = std::strtod(value, &end);
  // An `end` still at `value` means nothing was converted, as for an empty string; "5s" stops at
  // the "s". "nan" fails both comparisons and "inf" the upper one, so the deadline is computed
  // from a finite number.
  return end != value && *end == '\0' && seconds >= 0 && seconds <= 86400;
}

bool OpenOrReport(Archive& archive, const char* path, ArchiveMode mode, const Options& options) {
  using Clock = std::chrono::steady_clock;
  const char* wait = options.Value("wait");
  // Without --wait the deadline is the present moment, so the archive is tried exactly once. Parse
  // has already tested the value with IsSeconds, so it is converted here without another check.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         wait != nullptr ? std::strtod(wait, nullptr) : 0));
  for (;;) {
    if (archive.Open(path, mode)) return true;
    // Only an archive in use is worth another try; any other failure is reported at once.
    bool held = archive.status().error() == ArchiveError::OpenFailed &&
                archive.status().fileError() == FileError::InUse;
    Clock::time_point now = Clock::now();
    if (!held || now >= deadline) break;
    // Sleeps no longer than the time left: with 20 ms to go it waits 20 ms, not 50, and then makes
    // one more attempt before giving up.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
  }
  ReportFailure(path, archive);
  return false;
}

int UsageError(const char* usage, const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "rfa: %s\n", problem);
  std::fprintf(stderr, "usage: %s\n", usage);
  return kExitUsage;
}
