// The commands of rfa, one function each, and what they share: exit codes, option parsing and
// the one way failures are reported.
#ifndef PELLMOR_CLI_COMMANDS_H
#define PELLMOR_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "engine/archive.h"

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

// Options may stand before or after the operands; "--" ends them.
struct OptionSpec {
  char shortName;        // 0 when there is none
  const char* longName;  // without the leading "--"; nullptr when there is none
  bool takesValue;
  // For an option with a value: what the value must be ("a number of seconds"), and the test of
  // it; nullptr when any value goes.
  const char* valueKind;
  bool (*valueIsValid)(const char* value);
};

// -w/--wait SECONDS, taken by every command: how long to go on trying an archive that another
// program holds (an edit, or readers while this command would edit) before failing.
bool IsSeconds(const char* value);
constexpr OptionSpec kWaitOption = {'w', "wait", true, "a number of seconds", IsSeconds};

class Options {
 public:
  // Parses argv. False when the command is not to run, with exitStatus set to what it returns
  // instead: after "--help", which prints the usage line on stdout, kExitOk; on an unknown option
  // or a missing value, which print "rfa: ..." and the usage line on stderr, kExitUsage.
  bool Parse(int argc, char** argv, const std::vector<OptionSpec>& known, const char* usage);
  // Whether the option (named by its long name, or its short name as a one-letter string) was
  // given, and its last value.
  bool Has(const char* name) const;
  const char* Value(const char* name) const;

  std::vector<const char*> operands;
  int exitStatus = kExitOk;

 private:
  struct Given {
    const OptionSpec* option;
    const char* value;
  };
  bool Matches(const Given& given, const char* name) const;
  std::vector<OptionSpec> known_;
  std::vector<Given> given_;
};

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
// Prints a usage error; returns kExitUsage.
int UsageError(const char* usage, const char* problem);

#endif
