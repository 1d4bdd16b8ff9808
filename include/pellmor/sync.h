// The members below a folder of an archive made equal to the files below a directory on the disk,
// in one crash-safe edit (Archive::Sync).
#ifndef PELLMOR_SYNC_H
#define PELLMOR_SYNC_H

#include <string>
#include <utility>
#include <vector>

#include "pellmor/compare.h"
#include "pellmor/pack_list.h"
#include "pellmor/status.h"

struct SyncRequest {
  std::string directory;  // the disk path of the directory whose files the members follow
  std::string folder;     // the folder inside the archive: empty (the top) or ending in "/"
  bool remove = false;    // members below the folder without a file are removed
  bool dryRun = false;    // decides what would change and writes nothing
  PackList::Skip skip;    // files never to take (the archive itself)
  // Names (as members, below `folder`) that the sync neither takes from the directory, nor walks
  // below, nor compares, nor removes: --exclude.
  PackList::LeaveOut leaveOut;
  NameVisit visit;  // told of each name compared (CompareContents)
};

struct SyncReport {
  // What the edit did (or with dryRun would do), in byte order of the names: Added and Modified
  // for files that went in, Removed for names whose entries went (only with `remove`).
  std::vector<ContentChange> changes;
  // Files below the directory that cannot be packed, "SUBJECT: reason": nothing is written.
  std::vector<std::string> problems;
  // Files that were to go in and were left out (gone, unreadable, changed while read), with why.
  std::vector<std::pair<std::string, Status>> leftOut;
  // The member or file whose bytes could not be compared.
  std::string failedName;
};

#endif
