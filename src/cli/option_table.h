// The one description of rfa's commands and options. The parser, `rfa --help`, each command's
// usage and the manual page's SYNOPSIS and OPTIONS are all made from these tables (usage.h), and
// the bash completion reads them back from rfa's own help, so none of them can name an option
// that rfa does not take, or miss one that it does.
#ifndef PELLMOR_CLI_OPTION_TABLE_H
#define PELLMOR_CLI_OPTION_TABLE_H

#include <cstddef>

struct CommandEntry {
  const char* name;
  const char* alias;                  // nullptr when there is none
  const char* operands;               // "ARCHIVE [NAME...]"
  const char* summary;                // one line
  int (*run)(int argc, char** argv);  // nullptr for help, which main answers itself
};

// Texts may mark literal words with backquotes (`rfa cleanup`); options (-k, --force) and the
// placeholders in capitals (ARCHIVE, DIR) are recognised without marks. The manual sets them in
// bold and italics, the help prints them as they are, without the backquotes.
struct OptionEntry {
  char shortName;         // 0 when there is none
  const char* longName;   // without the leading "--"
  const char* valueName;  // the placeholder of its value ("DIR"), nullptr for a flag
  // The commands that take it with this meaning, by name, separated by spaces; "*" is every
  // command, "rfa" the program itself (before any command). An option may have several entries
  // for different commands.
  const char* commands;
  const char* summary;  // one line, for the help
  const char* manual;   // its paragraph in the manual's OPTIONS
  // For an option with a value: what the value must be ("a number of seconds") and the test of
  // it, checked while parsing; nullptr when any value goes.
  const char* valueKind;
  bool (*valueIsValid)(const char* value);
  bool negatable;  // --no-NAME is taken too, and undoes it
  bool inUsage;    // shown in the usage line (not -h, --help)
};

extern const CommandEntry kCommandTable[];
extern const size_t kCommandCount;
extern const OptionEntry kOptionTable[];
extern const size_t kOptionCount;

// The command of that name or alias; nullptr when there is none.
const CommandEntry* FindCommandEntry(const char* name);
// Whether the option entry belongs to the command (by its full name; "rfa" for the program).
bool OptionTakenBy(const OptionEntry& option, const char* command);

// The one reading of a number in an option's value: decimal digits, with `fraction` also a "."
// followed by digits, and nothing else: no sign, no space, no "0x", no exponent. False unless
// the whole text is such a number from `low` to `high`; then `value` is it.
bool ReadNumber(const char* text, bool fraction, double low, double high, double& value);

// -w SECONDS: whole or decimal seconds, up to a day.
bool ReadSeconds(const char* text, double& seconds);
bool IsSeconds(const char* value);
// -j N: a number of threads from 1 to 1024.
bool ReadJobs(const char* text, unsigned& jobs);
bool IsJobs(const char* value);
// --exclude PATTERN: a pattern that is not longer than patterns are read (kMaxPatternLength).
bool IsPatternText(const char* value);

#endif
