// Other programs for the UI suite: started with pipes for their standard input and output.
#include "other_program.h"

namespace {

std::string BesideTest(const std::string& program) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string own(path, length);
  return own.substr(0, own.find_last_of("\\/") + 1) + program;
}

}  // namespace

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// On an early return process_ stays null, which Started reports; an input_ already made is closed
// by Finish in the destructor.
OtherProgram::OtherProgram(const std::string& program, const std::string& arguments) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE childInput = nullptr;
  HANDLE childOutput = nullptr;
  if (!CreatePipe(&childInput, &input_, &inherited, 0)) return;
  if (!CreatePipe(&output_, &childOutput, &inherited, 0)) {
    CloseHandle(childInput);
    return;
  }
  // The test's own ends stay out of the child, or its input would never end.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = childOutput;
  PROCESS_INFORMATION info = {};
  std::string command = Quoted(BesideTest(program)) + " " + arguments;
  if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &info)) {
    process_ = info.hProcess;
    CloseHandle(info.hThread);
  }
  // While the test kept its copy of the child's output end, reads from output_ would never come to
  // an end, even after the child had gone.
  CloseHandle(childInput);
  CloseHandle(childOutput);
}

// Reads a byte at a time so that nothing past the line end is taken from the pipe; Rest goes on
// from there.
std::string OtherProgram::FirstLine() {
  std::string line;
  char c;
  DWORD got = 0;
  while (output_ != nullptr && ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    if (c != '\r') line += c;
  }
  return line;
}

// The input is closed before the wait, since a child that reads until its input ends would
// otherwise never exit. Each handle is nulled once closed, so the destructor's second call just
// returns the stored code.
int OtherProgram::Finish() {
  if (input_ != nullptr) CloseHandle(input_);
  input_ = nullptr;
  if (process_ != nullptr) {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exitCode_ = static_cast<int>(code);
    CloseHandle(process_);
    process_ = nullptr;
  }
  if (output_ != nullptr) CloseHandle(output_);
  output_ = nullptr;
  return exitCode_;
}

std::string OtherProgram::Rest() {
  std::string rest;
  char block[512];
  DWORD got = 0;
  // Ends when the child's write end closes, normally at its exit. input_ is still open here, so
  // the child must not be waiting for the end of its input.
  while (output_ != nullptr && ReadFile(output_, block, sizeof block, &got, nullptr) && got > 0) {
    rest.append(block, got);
  }
  return rest;
}

int RunBeside(const std::string& program, const std::string& arguments) {
  OtherProgram run(program, arguments);
  if (!run.Started()) return -1;
  // Its output is read to the end, so that it never waits on a full pipe.
  run.Rest();
  return run.Finish();
}
