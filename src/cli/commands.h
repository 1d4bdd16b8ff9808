// The commands of rfa, one function each, and what they share: exit codes, option parsing and
// the one way failures are reported.
#ifndef PELLMOR_CLI_COMMANDS_H
#define PELLMOR_CLI_COMMANDS_H

#include <deque>
#include <string>
#include <vector>

#include "pellmor/archive.h"

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Each takes the arguments after the command's name.
int CommandInfo(int argc, char** argv);
int CommandList(int argc, char** argv);
int CommandExtract(int argc, char** argv);
int CommandInsert(int argc, char** argv);
int CommandRemove(int argc, char** argv);
int CommandCleanup(int argc, char** argv);
int CommandVerify(int argc, char** argv);
int CommandCat(int argc, char** argv);
int CommandCreate(int argc, char** argv);
int CommandHash(int argc, char** argv);
int CommandDiff(int argc, char** argv);
int CommandSync(int argc, char** argv);

struct OptionEntry;

// A command's options as the option table (option_table.h) gives them. They may stand before or
// after the operands; "--" ends them.
class Options {
 public:
  // Parses argv for the command of that name. False when the command is not to run, with
  // exitStatus set to what it returns instead: after -h or --help, which print the command's
  // help on stdout, kExitOk; on an unknown option or a missing or wrong value, which print
  // "rfa: ..." and the usage line on stderr, kExitUsage.
  bool Parse(int argc, char** argv, const char* command);
  // Whether the option (named by its long name, "no-NAME" for the negated form, or its short
  // name as a one-letter string) was given, and its last value.
  bool Has(const char* name) const;
  const char* Value(const char* name) const;
  // Every value the option was given, in order (a repeatable option: --exclude).
  std::vector<const char*> Values(const char* name) const;
  // The command's usage line, for UsageError.
  const char* usage() const { return usage_.c_str(); }

  std::vector<const char*> operands;
  int exitStatus = kExitOk;

 private:
  struct Given {
    const OptionEntry* option;
    bool negated;
    const char* value;
  };
  bool Refuse(const std::string& problem);
  // For the commands whose NAMEs may be patterns: none is too long to be read as one
  // (kMaxPatternLength), unless --no-wildcards takes them all literally.
  bool PatternsFit(const char* command);
  // -T FILE: the names in it, one a line (with -0: ended by zero bytes), after the operands.
  bool ReadOperandsFrom(const char* file, bool nullEnded);
  bool Matches(const Given& given, const char* name) const;
  std::string usage_;
  std::vector<Given> given_;
  std::deque<std::string> listed_;  // the operands that -T read; `operands` points into them
};

// Whether `path` may name an archive, else reports why not: "-" stands for a pipe in other
// tools, and an archive, whose index is at its end, cannot be read from or written to one.
bool ArchivePathUsable(const char* path);

// Prints "rfa: <subject>: <reason>" for the Archive's last failure; returns kExitFailure.
// `operation` names the edit in the reasons that speak of it ("cleanup needs ...").
int ReportFailure(const char* subject, const Archive& archive, const char* operation = "the edit");
// The reason text alone, for messages about one member.
std::string FailureReason(const Archive& archive, const char* operation = "the edit");
std::string FailureReason(const Status& status, const char* operation = "the edit");
// Opens the archive (Read for the commands that only read it, ReadWrite for edits), trying again
// for as long as --wait allows while another program holds it; on failure reports the reason
// and returns false.
bool OpenOrReport(Archive& archive, const char* path, ArchiveMode mode, const Options& options);
// A JSON string of a name's bytes: well-formed UTF-8 as it is, every other byte as the code
// point of the same value (\u00XX), so that no name is lost or changed in the output.
std::string JsonString(const char* bytes, size_t size);
// Whether the bytes are well-formed UTF-8 throughout.
bool IsUtf8(const char* bytes, size_t size);
inline std::string JsonString(const std::string& text) {
  return JsonString(text.data(), text.size());
}
// A member's name for JSON, as the key "name" and its value: the text it decodes to with
// --names, else its bytes where they are UTF-8. A name that is neither also carries its exact
// bytes as "name_hex", since its "name" (bytes as \u00XX) could read back as another member's
// UTF-8 name.
std::string JsonName(const char* name, size_t length);
inline std::string JsonName(const std::string& name) { return JsonName(name.data(), name.size()); }

// The changes of a comparison or a sync, one line each: "A NAME", "D NAME", "M NAME", or with
// `json` one object each with the status, the name and the sizes on each side.
struct ContentChange;
void PrintChanges(const std::vector<ContentChange>& changes, bool json);

// Whether -C DIR names a directory that the PATHs can be read from; else reports why not, in one
// line, before anything is looked at or written.
bool SourceDirectoryUsable(const std::string& directory);
// The folder that --into names, "" without it, with a "/" added at its end; false after a usage
// error for one that begins with "/" or whose members extraction would refuse (an empty, "." or
// ".." level, or one that PackList::NameProblem refuses).
bool IntoFolder(const Options& options, std::string& folder);
// Prints a usage error; returns kExitUsage.
int UsageError(const char* usage, const char* problem);

#endif
