// Programs of the build started beside the UI suite, as other programs on the user's desktop:
// under Wine they share the test's server, so their share modes meet the program's as on Windows.
#ifndef PELLMOR_TESTS_UI_OTHER_PROGRAM_H
#define PELLMOR_TESTS_UI_OTHER_PROGRAM_H

#include <windows.h>

#include <string>

// A program that runs until it is let go: its standard input is held open until Finish, and its
// first line of output tells how it started.
class OtherProgram {
 public:
  // Starts `program`, a file beside the test program, with its arguments (quoted as needed).
  OtherProgram(const std::string& program, const std::string& arguments);
  ~OtherProgram() { Finish(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool Started() const { return process_ != nullptr; }
  // The first line it writes, without its line end; empty when it ends without one.
  std::string FirstLine();
  // What it writes from here to its end.
  std::string Rest();
  // Ends its input, waits for it to end and returns its exit code; -1 when it did not start.
  int Finish();

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;   // the write end of its standard input
  HANDLE output_ = nullptr;  // the read end of its standard output
  int exitCode_ = -1;
};

// Runs a program beside the test program to its end; its exit code, -1 when it did not start.
int RunBeside(const std::string& program, const std::string& arguments);

// `text` quoted for a command line.
std::string Quoted(const std::string& text);

#endif
