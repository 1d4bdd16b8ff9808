// rfa info: the header fields and the entry count of an archive.
#include <cstdio>

#include "cli/commands.h"

int CommandInfo(int argc, char** argv) {
  const char* usage = "rfa info ARCHIVE";
  Options options;
  if (!options.Parse(argc, argv, {}, usage)) return kExitUsage;
  if (options.operands.size() != 1) return UsageError(usage, "info needs one archive");
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path)) return kExitFailure;
  std::printf("version: %s\n", archive.header.versionText);
  std::printf("header size: %u\n", archive.headerSize);
  std::printf("index offset: %u\n", archive.header.indexOffset);
  std::printf("header extra: %u\n", archive.header.headerExtra);
  std::printf("entries: %u\n", archive.entryCount);
  return kExitOk;
}
