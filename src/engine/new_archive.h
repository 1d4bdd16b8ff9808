// Making a new archive. It is written whole to a temporary file beside its path, flushed, and put
// in place in one step: no reader ever sees half of it, and a failure leaves neither the archive
// nor the temporary file behind. The layout is what inserting the members one by one, in the
// same order, into an empty archive gives: the header, each member's bytes in turn, the index.
#ifndef PELLMOR_ENGINE_NEW_ARCHIVE_H
#define PELLMOR_ENGINE_NEW_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/archive_file.h"
#include "engine/file.h"
#include "engine/paths.h"
#include "pellmor/create.h"
#include "support/support.h"

class NewArchive {
 public:
  // Failures and progress go through `archive`: its status says why a call failed, its progress
  // meter hears the copies. Once Commit succeeds it holds the new archive open, with `cursor`
  // restarted; whatever it held before is closed by Begin.
  NewArchive(ArchiveFile& archive, IndexCursor& cursor) : archive_(archive), cursor_(cursor) {}
  // Removes the temporary file unless the archive was committed.
  ~NewArchive();
  NewArchive(const NewArchive&) = delete;
  NewArchive& operator=(const NewArchive&) = delete;

  // Prepares an archive at `path` with the version text and extra word of `header`. Refuses,
  // before anything is made: an invalid version text, a directory at path, an existing file
  // unless `replace`, and with `replace` one that another process holds open (OutputFailed with
  // InUse). Then creates the temporary file.
  bool Begin(const char* path, const ArchiveHeader& header, bool replace);
  // The size of what follows: `count` members whose names take `nameBytes` and whose data
  // `dataBytes` in all. Refuses more than 65535 members (IndexFull) and an archive file of 2 GiB
  // or more (WriteFailed with TooLarge).
  bool Plan(uint64_t count, uint64_t nameBytes, uint64_t dataBytes);
  // Whether the file that `info` describes is the archive being replaced, the temporary file or
  // one that an earlier creation of the same path left under a temporary name, which are never
  // to be packed into the new archive.
  bool IsOwnFile(const PathInfo& info) const;
  // Appends a member with the bytes of the file at sourcePath, which must hold exactly `size`
  // bytes as it did when it was measured: a file that has grown or shrunk fails with
  // SourceChanged. Names are at most 250 bytes; members go in the order in which they are added.
  bool Add(const char* name, uint32_t nameLength, const char* sourcePath, uint32_t size);
  // As ArchiveCreation::Add for a source that a walk has found (pellmor/create.h).
  bool Add(const char* name, uint32_t nameLength, const char* sourcePath, const PathInfo& found);
  // Writes the index and the header, flushes, and puts the file in the place of the archive's
  // path; then opens the new archive in the Archive. Without `replace`, a file that appeared at
  // the path since Begin stays and the commit fails (OutputFailed with Exists).
  bool Commit();

  uint32_t MembersAdded() const { return count_; }

 private:
  bool Fail(ArchiveError error, FileError fileError);
  // Whether a member of that name may follow: no more than planned, a name that can be written.
  bool CanAdd(uint32_t nameLength);
  void Discard();
  // Reads size bytes of the source into the write buffer, writing it out whenever it is full.
  bool CopyIn(FileHandle source, uint32_t size);
  // Writes out what the buffer holds, at the end of what is written so far.
  bool Drain();

  ArchiveFile& archive_;
  IndexCursor& cursor_;
  ArchiveHeader header_ = {};
  char path_[kDiskPathCapacity] = "";
  char temporary_[kDiskPathCapacity] = "";
  bool made_ = false;       // the temporary file exists
  bool committed_ = false;  // it is in place
  PathInfo temporaryInfo_ = {};
  PathInfo replacedInfo_ = {};
  std::vector<PathInfo> leftOver_;  // temporary files of earlier creations, passed by
  bool replacing_ = false;
  bool replace_ = false;  // the archive may take the place of a file at its path
  MemoryBlock index_;     // count, entries, terminator, as they go to the disk
  // Members' bytes on their way to the file: many small members go out in one write, where a
  // write each would cost as much as their copying.
  MemoryBlock buffer_;
  uint32_t buffered_ = 0;
  uint32_t written_ = 0;  // the end of the data handed to the file
  FlushAhead flushAhead_;
  uint32_t indexUsed_ = 0;
  uint32_t plannedCount_ = 0;
  uint32_t count_ = 0;
  uint32_t position_ = 0;  // where the next member's bytes go
};

#endif
