// What the rfa commands share: option parsing and failure reports.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/commands.h"

bool Options::Parse(int argc, char** argv, const std::vector<OptionSpec>& specs,
                    const char* usage) {
  specs_ = specs;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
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
      std::exit(kExitOk);
    }
    const OptionSpec* spec = nullptr;
    const char* inlineValue = nullptr;
    if (arg[1] == '-') {
      const char* name = arg + 2;
      const char* equals = std::strchr(name, '=');
      size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
      for (const OptionSpec& s : specs_) {
        if (s.longName != nullptr && std::strlen(s.longName) == length &&
            std::strncmp(s.longName, name, length) == 0) {
          spec = &s;
        }
      }
      if (equals != nullptr) inlineValue = equals + 1;
      if (spec != nullptr && !spec->takesValue && inlineValue != nullptr) spec = nullptr;
    } else {
      // A cluster of short options: "-rl"; a value may follow its letter directly ("-Cdir").
      for (const char* p = arg + 1; *p != '\0'; ++p) {
        spec = nullptr;
        for (const OptionSpec& s : specs_) {
          if (s.shortName == *p) spec = &s;
        }
        if (spec == nullptr) break;
        if (spec->takesValue) {
          if (p[1] != '\0') inlineValue = p + 1;
          break;
        }
        if (p[1] != '\0') given_.push_back({spec, nullptr});
      }
    }
    if (spec == nullptr) {
      std::fprintf(stderr, "rfa: unknown option '%s'\n", arg);
      std::fprintf(stderr, "usage: %s\n", usage);
      return false;
    }
    const char* value = nullptr;
    if (spec->takesValue) {
      if (inlineValue != nullptr) {
        value = inlineValue;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        std::fprintf(stderr, "rfa: option '%s' needs a value\n", arg);
        std::fprintf(stderr, "usage: %s\n", usage);
        return false;
      }
    }
    given_.push_back({spec, value});
  }
  return true;
}

bool Options::Matches(const Given& given, const char* name) const {
  if (name[0] != '\0' && name[1] == '\0') return given.spec->shortName == name[0];
  return given.spec->longName != nullptr && std::strcmp(given.spec->longName, name) == 0;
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
    if (Matches(given, name)) value = given.value;
  }
  return value;
}

std::string FailureReason(const Archive& archive) {
  switch (archive.lastError) {
    case ArchiveError::OpenFailed:
    case ArchiveError::OutputFailed:
    case ArchiveError::OutputWriteFailed:
    case ArchiveError::SourceFailed:
    case ArchiveError::ReadFailed:
    case ArchiveError::WriteFailed:
      if (archive.fileError != FileError::None) {
        return std::string(ArchiveErrorText(archive.lastError)) + ": " +
               FileErrorText(archive.fileError);
      }
      break;
    case ArchiveError::IndexUnreadable:
      return "index unreadable at entry " + std::to_string(archive.errorEntry);
    case ArchiveError::NoRoom:
      return std::string(ArchiveErrorText(archive.lastError)) + ": " +
             std::to_string(archive.bytesMissing) + " more bytes needed";
    default:
      break;
  }
  return ArchiveErrorText(archive.lastError);
}

int ReportFailure(const char* subject, const Archive& archive) {
  std::fprintf(stderr, "rfa: %s: %s\n", subject, FailureReason(archive).c_str());
  return kExitFailure;
}

bool OpenOrReport(Archive& archive, const char* path) {
  if (archive.Open(path)) return true;
  ReportFailure(path, archive);
  return false;
}

int UsageError(const char* usage, const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "rfa: %s\n", problem);
  std::fprintf(stderr, "usage: %s\n", usage);
  return kExitUsage;
}
