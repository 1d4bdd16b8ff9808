// Making a new archive. It is written whole to a temporary file beside its path, flushed, and put
// in place in one step: no reader ever sees half of it, and a failure leaves neither the archive
// nor the temporary file behind. The layout is what inserting the members one by one, in the
// same order, into an empty archive gives: the header, each member's bytes in turn, the index.
#ifndef PELLMOR_CREATE_H
#define PELLMOR_CREATE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pellmor/archive.h"
#include "pellmor/disk_path.h"

// True when the bytes can be a version text that reads back as written: 1 to 126 bytes, no zero
// byte, no pair of adjacent spaces, and no space at the end of a text of two bytes or more (it
// would join the separator, and the text would read back one byte shorter).
bool IsValidVersionText(const char* text, size_t length);

// The header of the archive at path, read without opening it for writing (a shipped archive may
// well be read-only). False when it cannot be opened, with `error` saying why, or when it holds
// no header, with `error` None.
bool ReadHeaderOf(const char* path, ArchiveHeader& header, FileError& error);

class NewArchive;

class ArchiveCreation {
 public:
  // Failures and progress go through `archive`: its status says why a call failed, its progress
  // meter hears the copies. Once Commit succeeds it holds the new archive open; whatever it held
  // before is closed by Begin.
  explicit ArchiveCreation(Archive& archive);
  // Removes the temporary file unless the archive was committed.
  ~ArchiveCreation();
  ArchiveCreation(const ArchiveCreation&) = delete;
  ArchiveCreation& operator=(const ArchiveCreation&) = delete;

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
  // The same for a source that a walk has found as `found` (PathInfoOf, a File): it must still
  // be that file, of that size, once its bytes are read, or the Add fails with SourceChanged.
  // The source is opened, read, checked once and closed.
  bool Add(const char* name, uint32_t nameLength, const char* sourcePath, const PathInfo& found);
  // Writes the index and the header, flushes, and puts the file in the place of the archive's
  // path; then opens the new archive in the Archive. Without `replace`, a file that appeared at
  // the path since Begin stays and the commit fails (OutputFailed with Exists).
  bool Commit();

  uint32_t MembersAdded() const;

 private:
  std::unique_ptr<NewArchive> made_;
};

#endif
