// The texts made from the option table (option_table.h): each command's usage line and help,
// rfa --help, and the parts of the manual page that name commands and options.
#ifndef PELLMOR_CLI_USAGE_H
#define PELLMOR_CLI_USAGE_H

#include <string>

#include "cli/option_table.h"

// "rfa extract [-C DIR] [-k] ... ARCHIVE [NAME...]"
std::string UsageLine(const CommandEntry& command);
// The usage line, the command's summary and one line for each of its options.
std::string CommandHelp(const CommandEntry& command);
// rfa --help: every command with its usage, every option, and what they share.
std::string ProgramHelp();

// The manual's SYNOPSIS (one line for each command and one for the program), its OPTIONS (one
// paragraph for each option, with what it does for each command that takes it), and the tag
// line of a command's paragraph in DESCRIPTION, all in roff.
std::string ManualSynopsis();
std::string ManualOptions();
std::string ManualCommandTag(const CommandEntry& command);
// A table text in roff: options and `marked` words bold, placeholders italic.
std::string Roff(const std::string& text);

#endif
