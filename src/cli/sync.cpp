// rfa sync: the members below a folder of the archive made equal to a directory's files in one
// edit, and what it did told as rfa diff tells it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/selection.h"
#include "pellmor/pack_list.h"
#include "pellmor/sync.h"

namespace {

// The bytes that the replaced and removed members' data left unreferenced: measured after the
// edit; before it (a dry run), what is unreferenced now and the old data of the changes.
void PrintReclaimable(Archive& archive, const std::vector<ContentChange>& changes, bool dryRun) {
  uint64_t freed = 0;
  for (const ContentChange& change : changes) {
    if (change.kind != ContentChange::Added) freed += change.oldSize;
  }
  if (freed == 0) return;
  uint64_t unreferenced = 0;
  if (!archive.CountUnreferenced(archive.Size(), unreferenced)) return;
  if (dryRun) unreferenced += freed;
  if (unreferenced > 0) {
    std::printf("reclaimable: %llu bytes (rfa cleanup)\n",
                static_cast<unsigned long long>(unreferenced));
  }
}

}  // namespace

int CommandSync(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "sync")) return options.exitStatus;
  if (options.operands.size() != 2) {
    return UsageError(options.usage(), "sync needs an archive and a directory");
  }
  SyncRequest request;
  if (!IntoFolder(options, request.folder)) return kExitUsage;
  std::string directory = options.Has("C") ? options.Value("C") : "";
  if (options.Has("C") && directory.empty()) {
    return UsageError(options.usage(), "-C needs a directory");
  }
  if (!directory.empty() && !SourceDirectoryUsable(directory)) return kExitFailure;
  Exclusions excluded(options);
  if (excluded.Any()) {
    request.leaveOut = [&excluded](const std::string& name) { return excluded.Excludes(name); };
  }
  request.visit = VerboseNames(options);
  request.remove = options.Has("delete");
  request.dryRun = options.Has("dry-run");

  const char* path = options.operands[0];
  const char* dir = options.operands[1];
  std::string disk = PackList(directory, false, nullptr).DiskPathOf(dir);
  PathInfo info;
  if (!PathInfoOf(disk.c_str(), true, info)) {
    Complain(dir, "no such directory");
    return kExitFailure;
  }
  if (info.kind != PathKind::Directory) {
    Complain(dir, "not a directory");
    return kExitFailure;
  }
  request.directory = disk;

  Archive archive;
  ArchiveMode mode = request.dryRun ? ArchiveMode::Read : ArchiveMode::ReadWrite;
  if (!OpenOrReport(archive, path, mode, options)) return kExitFailure;
  PathInfo self = {};
  bool knowSelf = PathInfoOf(path, true, self);
  request.skip = [knowSelf, self](const PathInfo& found) {
    return knowSelf && SameFile(found, self);
  };

  SyncReport report;
  bool stands;
  {
    // A sync that a signal stops ends as a failed edit ends: the archive as it was.
    InterruptScope interrupts(archive.progress());
    ProgressLine line(ProgressModeOf(options), StderrIsTerminal());
    if (line.Enabled()) line.Attach(archive);
    stands = archive.Sync(request, report);
    line.Finish();
  }
  if (!stands && InterruptScope::Interrupted()) return kExitInterrupted;
  int status = kExitOk;
  for (const std::string& problem : report.problems) {
    Complain(problem);
    status = kExitFailure;
  }
  for (const auto& leftOut : report.leftOut) {
    Complain(leftOut.first, FailureReason(leftOut.second, "the sync"));
    status = kExitFailure;
  }
  if (!stands && report.problems.empty() && report.leftOut.empty()) {
    const char* subject = report.failedName.empty() ? path : report.failedName.c_str();
    return ReportFailure(subject, archive, "the sync");
  }
  if (!stands) return kExitFailure;
  if (!options.Has("quiet")) {
    PrintChanges(report.changes, false);
    PrintReclaimable(archive, report.changes, request.dryRun);
  }
  return status;
}
