// rfa info: the header fields and the entry count of an archive, then the file's size and how
// many of its bytes nothing refers to.
#include <cstdint>
#include <cstdio>

#include "cli/commands.h"
#include "cli/console_text.h"

int CommandInfo(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "info")) return options.exitStatus;
  if (options.operands.size() != 1) return UsageError(options.usage(), "info needs one archive");
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::Read, options)) return kExitFailure;
  // The version text is shown as names are: in their code page, control bytes escaped.
  ShowLine(stdout, "version: ", archive.header().versionText);
  std::printf("header size: %u\n", archive.headerSize());
  std::printf("index offset: %u\n", archive.header().indexOffset);
  std::printf("header extra: %u\n", archive.header().headerExtra);
  std::printf("entries: %u\n", archive.entryCount());
  uint32_t fileSize = archive.Size();
  if (fileSize == kFileSizeError) return kExitOk;
  std::printf("file size: %u\n", fileSize);
  uint64_t unreferenced = 0;
  if (archive.CountUnreferenced(fileSize, unreferenced)) {
    std::printf("unreferenced bytes: %u\n", static_cast<unsigned>(unreferenced));
  } else {
    std::printf("unreferenced bytes: unknown (%s)\n", FailureReason(archive).c_str());
  }
  return kExitOk;
}
