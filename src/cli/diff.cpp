// rfa diff: what differs between two archives, two folders, or an archive and a folder, by
// content, in the form of `git diff --name-status`; exit 0 when equal, 1 when not, 2 on trouble.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/selection.h"
#include "pellmor/compare.h"

namespace {

// Kept apart from kExitFailure, which here means that the contents differ.
constexpr int kExitTrouble = 2;

// One operand: an archive, opened for reading, or a folder, walked as `create` packs it.
struct Side {
  // Declared before `content`, so that the archive is destroyed after the ContentSide built on it.
  Archive archive;
  std::unique_ptr<ContentSide> content;
};

// Picks the kind of side by what stands at the path: a directory becomes a folder side, and
// anything else, a missing path included, is opened as an archive, which reports its own failure.
// `skip` and `leaveOut` matter only to folders.
bool OpenSide(const char* path, Side& side, const PackList::Skip& skip,
              const PackList::LeaveOut& leaveOut, const Options& options) {
  PathInfo info;
  if (PathInfoOf(path, true, info) && info.kind == PathKind::Directory) {
    side.content.reset(new ContentSide(path, "", skip, leaveOut));
    return true;
  }
  if (!OpenOrReport(side.archive, path, ArchiveMode::Read, options)) return false;
  side.content.reset(new ContentSide(side.archive));
  return true;
}

// Reads the side's list of contents through `filter`. An archive fails with one status, whereas a
// folder may have gathered several problems, and each is reported.
bool LoadSide(const char* path, Side& side, const NameFilter& filter) {
  if (side.content->Load(filter)) return true;
  if (side.content->IsArchive()) {
    ReportFailure(path, side.archive);
  } else {
    for (const std::string& problem : side.content->Problems()) {
      Complain(problem);
    }
  }
  return false;
}

}  // namespace

// Each change takes one line in either form; the JSON form is one object per line, with no array
// around them.
void PrintChanges(const std::vector<ContentChange>& changes, bool json) {
  for (const ContentChange& change : changes) {
    if (!json) {
      // The kind's own value is the status letter, so the enumerators' values are part of the
      // output.
      ShowLine(stdout, std::string(1, static_cast<char>(change.kind)) + " ", change.name);
      continue;
    }
    const char* status = change.kind == ContentChange::Added     ? "added"
                         : change.kind == ContentChange::Removed ? "removed"
                                                                 : "modified";
    std::string line = std::string("{\"status\": \"") + status + "\", " + JsonName(change.name);
    // A modified file carries both sizes, an added one only "size", a removed one only "old_size".
    if (change.kind != ContentChange::Removed) {
      line += ", \"size\": " + std::to_string(change.size);
    }
    if (change.kind != ContentChange::Added) {
      line += ", \"old_size\": " + std::to_string(change.oldSize);
    }
    std::printf("%s}\n", line.c_str());
  }
}

int CommandDiff(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "diff")) return options.exitStatus;
  if (options.operands.size() < 2) {
    // UsageError's own status is dropped, so that a usage mistake cannot be taken for a
    // difference.
    UsageError(options.usage(), "diff needs two archives or folders");
    return kExitTrouble;
  }
  // An archive inside a folder it is compared with is not one of the folder's files, as
  // `create` leaves out the archive it writes.
  std::vector<PathInfo> archives;
  for (size_t i = 0; i < 2; ++i) {
    PathInfo info;
    if (PathInfoOf(options.operands[i], true, info) && info.kind == PathKind::File) {
      archives.push_back(info);
    }
  }
  // Holds its own copy of the list. Both operands are checked above, so an archive is recognised
  // in the folder whichever of the two comes first.
  PackList::Skip skip = [archives](const PathInfo& info) {
    for (const PathInfo& archive : archives) {
      if (SameFile(info, archive)) return true;
    }
    return false;
  };
  bool wildcards = !options.Has("no-wildcards");
  std::vector<NameOperand> limits;
  // Operands after the first two limit the comparison to the names they match.
  for (size_t i = 2; i < options.operands.size(); ++i) {
    limits.emplace_back(options.operands[i], wildcards);
  }
  Exclusions excluded(options);
  PackList::LeaveOut leaveOut;
  if (excluded.Any()) {
    leaveOut = [&excluded](const std::string& name) { return excluded.Excludes(name); };
  }
  NameFilter filter;
  // With neither limits nor exclusions the filter stays unset.
  if (!limits.empty() || excluded.Any()) {
    filter = [&limits, &excluded](const std::string& name) {
      // An exclusion wins over a limit: a name that both match is left out. Without limits,
      // whatever is not excluded passes.
      if (excluded.Excludes(name)) return false;
      for (const NameOperand& limit : limits) {
        if (limit.Names(name.data(), static_cast<uint32_t>(name.size()))) return true;
      }
      return limits.empty();
    };
  }

  // Declared after the filters and exclusions, whose lambdas refer to locals, so both sides are
  // gone before those are.
  Side a;
  Side b;
  // Both sides are opened before either is loaded, and the first failure ends the chain, already
  // reported.
  if (!OpenSide(options.operands[0], a, skip, leaveOut, options) ||
      !OpenSide(options.operands[1], b, skip, leaveOut, options) ||
      !LoadSide(options.operands[0], a, filter) || !LoadSide(options.operands[1], b, filter)) {
    return kExitTrouble;
  }
  std::vector<ContentChange> changes;
  Status failure;
  std::string failedName;
  // A failure in the middle of comparing discards the changes found so far: nothing is printed for
  // them.
  if (!CompareContents(*a.content, *b.content, changes, failure, failedName,
                       VerboseNames(options))) {
    Complain(failedName, FailureReason(failure));
    return kExitTrouble;
  }
  // --quiet drops only the listing; the exit status still tells whether anything differs.
  if (!options.Has("quiet")) PrintChanges(changes, options.Has("json"));
  return changes.empty() ? kExitOk : kExitFailure;
}
