// rfa insert: puts disk files into an archive, each under a folder plus its file name, and with
// -r whole directories, named as rfa create names them; a member of the same name is replaced.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "pellmor/pack_list.h"
#include "cli/progress.h"
#include "pellmor/disk_path.h"
#include "cli/selection.h"

namespace {

// One file to insert, in the order in which it goes in.
struct Source {
  std::string name;     // the member name
  std::string disk;     // where it is read from
  std::string subject;  // how a failure names it: the PATH as given, or the file found below it
  std::string problem;  // when not empty: reported in its turn, and nothing goes in
  PathInfo found = {};  // for a file found below a PATH: the file the walk found
  bool walked = false;
};

Source Problem(const std::string& line) { return Source{"", "", "", line}; }

}  // namespace

int CommandInsert(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "insert")) {
    return options.exitStatus;
  }
  if (options.operands.size() < 2)
    return UsageError(options.usage(), "insert needs an archive and a file");

  std::string folder;
  if (!IntoFolder(options, folder)) return kExitUsage;
  std::string directory = options.Has("C") ? options.Value("C") : "";
  if (options.Has("C") && directory.empty())
    return UsageError(options.usage(), "-C needs a directory");
  bool recursive = options.Has("recursive");
  bool verbose = options.Has("verbose");

  if (!directory.empty() && !SourceDirectoryUsable(directory)) return kExitFailure;
  Exclusions excluded(options);

  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::ReadWrite, options)) return kExitFailure;
  // The archive itself is never packed into itself, when it lies inside a directory PATH.
  PathInfo self = {};
  bool knowSelf = PathInfoOf(path, true, self);
  auto isSelf = [&](const PathInfo& info) { return knowSelf && SameFile(info, self); };

  // Every PATH is looked at first; the files that can go in are listed in the order in which
  // they go in, the problems found in their place among them, so that the reports keep the
  // order of the PATHs.
  std::vector<Source> sources;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    const char* operand = options.operands[i];
    PackList list(directory, false, isSelf);
    if (excluded.Any())
      list.SetLeaveOut([&](const std::string& name) { return excluded.Excludes(name); });
    std::string disk = list.DiskPathOf(operand);
    PathInfo info;
    bool known = PathInfoOf(disk.c_str(), true, info);
    bool isDirectory = known && info.kind == PathKind::Directory;
    const char* fileName = FileNameOf(operand);
    if (isDirectory && recursive) {
      list.Add(operand, folder, true);
      list.SortWithinEachPath();
      for (const std::string& problem : list.Problems()) sources.push_back(Problem(problem));
      for (const PackList::Item& item : list.Items()) {
        std::string itemDisk = list.DiskPath(item);
        sources.push_back(Source{item.name, itemDisk, itemDisk, "", item.Found(), true});
      }
    } else if (*fileName == '\0') {
      sources.push_back(Problem(std::string(operand) + ": no file name"));
    } else if (isDirectory) {
      sources.push_back(
          Problem(std::string(operand) + ": is a directory (-r inserts what it holds)"));
    } else if (excluded.Excludes(folder + fileName)) {
      continue;
    } else if (ArchiveError refused = PackList::NameProblem(folder + fileName);
               known && info.kind == PathKind::File && refused != ArchiveError::None) {
      // Only a file that would go in: what is missing or no file is told as the read tells it.
      sources.push_back(Problem(std::string(operand) + ": " + ArchiveErrorText(refused)));
    } else {
      sources.push_back(Source{folder + fileName, disk, operand, ""});
    }
  }

  // Every file in one edit: one copy of the index, one commit of the header.
  std::vector<InsertSource> batch;
  for (const Source& source : sources) {
    if (source.problem.empty()) {
      batch.push_back(InsertSource{source.name.c_str(), source.disk.c_str(), Status(),
                                   source.walked ? &source.found : nullptr});
    }
  }
  bool stands = true;
  {
    // The engine reports the bytes of the whole batch against its own total.
    ProgressLine line(ProgressModeOf(options), StderrIsTerminal());
    if (line.Enabled()) line.Attach(archive);
    if (!batch.empty())
      stands = archive.InsertFiles(batch.data(), static_cast<uint32_t>(batch.size()));
    line.Finish();
  }

  // The reports in the order of the PATHs: each problem, each file left out with its reason.
  int status = kExitOk;
  size_t next = 0;
  bool eachLeftOut = true;
  for (const Source& source : sources) {
    if (!source.problem.empty()) {
      Complain(source.problem);
      status = kExitFailure;
      continue;
    }
    const Status& outcome = batch[next++].status;
    if (outcome.ok()) {
      eachLeftOut = false;
      if (verbose && stands) ShowName(stdout, source.name);
    } else {
      Complain(source.subject, FailureReason(outcome, "the insert"));
      status = kExitFailure;
    }
  }
  // An edit that failed as a whole, or was refused, is told once: for its one file, or for the
  // archive.
  if (!stands && !eachLeftOut) {
    const char* subject = path;
    for (const Source& source : sources) {
      if (batch.size() == 1 && source.problem.empty()) subject = source.subject.c_str();
    }
    status = ReportFailure(subject, archive);
  }
  return status;
}
