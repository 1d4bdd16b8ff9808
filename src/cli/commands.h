// The commands of rfa, one function each, and the exit codes they share.
#ifndef PELLMOR_CLI_COMMANDS_H
#define PELLMOR_CLI_COMMANDS_H

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Each takes the arguments after the command's name.
int CommandInfo(int argc, char** argv);

#endif
