// rfa cleanup: compacts an archive in place and says by how many bytes it became shorter.
#include <cstdio>

#include "cli/commands.h"
#include "cli/progress.h"

int CommandCleanup(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "cleanup")) return options.exitStatus;
  if (options.operands.size() != 1) return UsageError(options.usage(), "cleanup needs one archive");
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::ReadWrite, options)) return kExitFailure;
  // The engine knows what the cleanup moves; its reports carry the total.
  ProgressLine line(ProgressModeOf(options), StderrIsTerminal());
  line.Attach(archive);
  uint32_t bytesReclaimed = 0;
  bool cleaned = archive.Cleanup(bytesReclaimed);
  line.Finish();
  if (!cleaned) return ReportFailure(path, archive, "cleanup");
  std::printf("reclaimed: %u\n", bytesReclaimed);
  return kExitOk;
}
