// rfa remove: drops members from an archive's index, the first entry of each name.
#include <cstdio>

#include "cli/commands.h"

int CommandRemove(int argc, char** argv) {
  const char* usage = "rfa remove ARCHIVE NAME...";
  Options options;
  if (!options.Parse(argc, argv, {}, usage)) return kExitUsage;
  if (options.operands.size() < 2) return UsageError(usage, "remove needs an archive and a name");

  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path)) return kExitFailure;
  int status = kExitOk;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    const char* name = options.operands[i];
    if (!archive.RemoveFile(name)) status = ReportFailure(name, archive);
  }
  return status;
}
