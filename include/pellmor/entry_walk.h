// The walk over an archive's entries in index order, on a cursor of its own: lookups by name and
// other walks on the same Archive do not move it. It tells the end of the index from an entry
// that cannot be read, which ends the walk early.
#ifndef PELLMOR_ENTRY_WALK_H
#define PELLMOR_ENTRY_WALK_H

#include <cstdint>

#include "pellmor/entry.h"
#include "pellmor/status.h"

class Archive;
class ArchiveFile;

class EntryWalk {
 public:
  // The archive must stay open, and no edit may run on it, while the walk is used.
  explicit EntryWalk(Archive& archive);
  // The same over the archive file layer, for the engine's own operations.
  explicit EntryWalk(ArchiveFile& file) : file_(file) {}

  // The next entry: the first one at the first call. False at the end of the index, and when the
  // entry cannot be read (Failed() then tells, and the Archive's status names the entry).
  bool Next(EntryRecord& into);
  // Starts the walk at the first entry of that name (byte for byte), so that Next goes on after
  // it. False when there is none, as the Archive's FindFile fails.
  bool Find(const char* name, EntryRecord& into);

  // Whether an entry that could not be read ended the walk before the last.
  bool Failed() const { return failure_.error() == ArchiveError::IndexUnreadable; }
  // Why the walk ended early: IndexUnreadable naming the entry's place. None otherwise.
  const Status& status() const { return failure_; }
  // The place in the index of the entry that the last Next or Find gave.
  uint32_t Place() const { return read_ - 1; }

 private:
  // Takes what a lookup or a step of the walk gave: the entry and where the next one lies, or
  // the end of the walk.
  bool Took(bool found, uint32_t nextPosition, uint32_t read);

  ArchiveFile& file_;
  bool started_ = false;
  bool ended_ = false;
  uint32_t nextPosition_ = 0;  // of the entry after the last one given
  uint32_t read_ = 0;          // entries given so far, counted from the first of the index
  Status failure_;             // only IndexUnreadable
};

#endif
