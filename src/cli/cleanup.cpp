// rfa cleanup: compacts an archive in place and says by how many bytes it became shorter.
#include <cstdio>

#include "cli/commands.h"

int CommandCleanup(int argc, char** argv) {
  const char* usage = "rfa cleanup ARCHIVE";
  Options options;
  if (!options.Parse(argc, argv, {}, usage)) return kExitUsage;
  if (options.operands.size() != 1) return UsageError(usage, "cleanup needs one archive");
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path)) return kExitFailure;
  uint32_t bytesReclaimed = 0;
  if (!archive.Cleanup(bytesReclaimed)) return ReportFailure(path, archive);
  std::printf("reclaimed: %u\n", bytesReclaimed);
  return kExitOk;
}
