// rfa info: the header fields and the entry count of an archive.
#include <cstdio>

#include "cli/commands.h"
#include "engine/archive.h"

int CommandInfo(int argc, char** argv) {
  if (argc != 1) {
    std::fputs("usage: rfa info ARCHIVE\n", stderr);
    return kExitUsage;
  }
  Archive archive;
  if (!archive.Open(argv[0])) {
    std::fprintf(stderr, "rfa: %s: %s\n", argv[0], ArchiveErrorText(archive.lastError));
    return kExitFailure;
  }
  std::printf("version: %s\n", archive.header.versionText);
  std::printf("header size: %u\n", archive.headerSize);
  std::printf("index offset: %u\n", archive.header.indexOffset);
  std::printf("header extra: %u\n", archive.header.headerExtra);
  std::printf("entries: %u\n", archive.entryCount);
  return kExitOk;
}
