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
  // The writer behind ArchiveCreation (pellmor/create.h): each member keeps the contract of the
  // member of the same name there. Failures and progress go through `archive`; Commit restarts
  // `cursor` as it opens the new archive.
  NewArchive(ArchiveFile& archive, IndexCursor& cursor) : archive_(archive), cursor_(cursor) {}
  ~NewArchive();
  NewArchive(const NewArchive&) = delete;
  NewArchive& operator=(const NewArchive&) = delete;

  bool Begin(const char* path, const ArchiveHeader& header, bool replace);
  bool Plan(uint64_t count, uint64_t nameBytes, uint64_t dataBytes);
  bool IsOwnFile(const PathInfo& info) const;
  bool Add(const char* name, uint32_t nameLength, const char* sourcePath, uint32_t size);
  bool Add(const char* name, uint32_t nameLength, const char* sourcePath, const PathInfo& found);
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
