// A second program for the sharing tests: holds a file open through the engine's own primitives
// (for reading, or for reading and writing) until its standard input ends. It prints "held" once
// the file is open, or "failed: REASON" when it cannot be opened, and exits with 0 or 1.
// Built natively and for Windows, so that under Wine the holder and rfa.exe share one server.
#include <cstdio>
#include <cstring>

#include "engine/file.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "write") != 0)) {
    std::fprintf(stderr, "usage: hold_archive read|write PATH\n");
    return 2;
  }
  unsigned access = std::strcmp(argv[1], "read") == 0 ? kFileRead : kFileReadWrite;
  FileHandle file = FileOpen(argv[2], access, FileCreation::OpenExisting);
  if (file == kNoFile) {
    std::printf("failed: %s\n", FileErrorText(FileLastError()));
    std::fflush(stdout);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {}
  FileClose(file);
  return 0;
}
