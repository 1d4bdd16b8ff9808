// Sync: what differs is found by content first (sizes, then bytes), so that a member whose file
// is unchanged keeps its data where it lies and costs no write; what does differ is one edit of
// insertions, replacements and removals with one switch of the index.
#include "engine/sync.h"

#include <algorithm>

#include "engine/insert.h"
#include "pellmor/entry_walk.h"

namespace {

bool Below(const std::string& folder, const std::string& name) {
  return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0;
}

// Every entry of the index, in order, whose name (up to its first zero byte) is one of the names
// removed, `removed` sorted; the later entries of a name go with the first.
bool RemovedPlaces(ArchiveFile& file, const std::vector<std::string>& removed,
                   std::vector<uint32_t>& places) {
  EntryWalk walk(file);
  EntryRecord record;
  while (walk.Next(record)) {
    if (std::binary_search(removed.begin(), removed.end(), std::string(record.name))) {
      places.push_back(walk.Place());
    }
  }
  return !walk.Failed() || file.Fail(walk.status());
}

}  // namespace

bool SyncMembers(ArchiveFile& file, const SyncRequest& request, SyncReport& report) {
  report = SyncReport{};
  if (!request.dryRun && !file.CanEdit()) return false;
  if (!file.IsOpen()) return file.Fail(ArchiveError::NoArchive);
  const std::string& folder = request.folder;
  ContentSide members(file);
  ContentSide files(request.directory, folder, request.skip, request.leaveOut);
  if (!files.Load(nullptr)) {
    report.problems = files.Problems();
    return file.Fail(ArchiveError::SourceFailed);
  }
  if (!members.Load([&](const std::string& name) {
        return Below(folder, name) && !(request.leaveOut && request.leaveOut(name));
      }))
    return false;
  Status failure;
  std::vector<ContentChange> changes;
  if (!CompareContents(members, files, changes, failure, report.failedName, request.visit)) {
    return file.Fail(failure);
  }
  if (!request.remove) {
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [](const ContentChange& change) {
                                   return change.kind == ContentChange::Removed;
                                 }),
                  changes.end());
  }
  if (request.dryRun || changes.empty()) {
    report.changes = std::move(changes);
    return file.Succeed();
  }

  std::vector<std::string> disks;
  std::vector<PathInfo> found;  // read as insert -r reads: the file the walk found, unchanged
  std::vector<std::string> removed;
  for (const ContentChange& change : changes) {
    if (change.kind == ContentChange::Removed) {
      removed.push_back(change.name);
    } else {
      disks.push_back(files.DiskPathOf(*files.Find(change.name)));
      found.push_back(files.FoundOf(*files.Find(change.name)));
    }
  }
  std::vector<InsertSource> sources;
  sources.reserve(disks.size());
  size_t d = 0;
  for (const ContentChange& change : changes) {
    if (change.kind != ContentChange::Removed) {
      sources.push_back(InsertSource{change.name.c_str(), disks[d].c_str(), Status(), &found[d]});
      ++d;
    }
  }
  std::vector<uint32_t> places;
  if (!removed.empty() && !RemovedPlaces(file, removed, places)) return false;
  bool stands =
      InsertAndRemove(file, sources.data(), static_cast<uint32_t>(sources.size()), places.data(),
                      static_cast<uint32_t>(places.size()), EditMode::Protected);
  // The report tells what the archive now holds: a source left out changed nothing.
  size_t k = 0;
  for (const ContentChange& change : changes) {
    if (change.kind != ContentChange::Removed) {
      const Status& outcome = sources[k++].status;
      if (!outcome.ok()) {
        report.leftOut.emplace_back(change.name, outcome);
        continue;
      }
    }
    if (stands) report.changes.push_back(change);
  }
  return stands;
}
