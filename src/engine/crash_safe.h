// The pieces that the crash-safe write sequences of insert, remove and cleanup are made of.
//
// The rule every edit keeps: at every moment, the header on disk names a complete index whose
// every block holds its member's bytes. Switching the header from one such index to another is
// the commit point of each step. That rests on one property of disks: a write that lies within
// one 512-byte sector is atomic, and the header (at most 136 bytes at offset 0) lies in the first
// sector. Any other write may reach the disk torn at sector boundaries, or not at all, or after
// later ones, until a flush. So each sequence flushes before a header switch (what the new header
// will name is on the disk first) and after it (no byte that an older header names is written
// over until no header on disk can name it any more), and nowhere else.
//
// The protection needs room: an index copy, or a copy of the data that a cleanup moves, is put
// where the edit writes nothing else, usually past the end of the file. EnsureRoom refuses an
// edit before its first write when the disk cannot take it, with the number of bytes missing.
#ifndef PELLMOR_ENGINE_CRASH_SAFE_H
#define PELLMOR_ENGINE_CRASH_SAFE_H

#include <cstdint>

#include "engine/archive.h"

// Bytes of an index of these n entries on disk: count, entries, terminator.
uint64_t IndexImageLength(const EntryRecord* entries, uint32_t n);

// Writes a whole index of the n entries at position, in one run of large writes: the count, the
// entries as they were read (names of up to 256 bytes, since a copy of an index must hold what
// the index held), the terminator. With `dataOffsets`, entry i names dataOffsets[i] instead of
// its own dataOffset (the copies of the blocks that a cleanup moves). Emits no trace: it is not
// one of the index writes that an edit's trace describes.
bool WriteIndexImage(Archive& archive, uint32_t position, const EntryRecord* entries, uint32_t n,
                     const uint32_t* dataOffsets = nullptr);

// Copies length bytes inside the archive file between ranges that do not overlap.
bool CopyBlock(Archive& archive, uint32_t destination, uint32_t source, uint32_t length);

// FileFlush on the archive; false with WriteFailed when the disk reports an error.
bool FlushArchive(Archive& archive);

// Writes the header with indexOffset set to `indexOffset` and flushes. Leaves archive.header
// alone: the caller brings it in line once the switch has succeeded.
bool SwitchHeader(Archive& archive, uint32_t indexOffset);

// After a failed SwitchHeader: the header on disk may be torn. Writes the header naming
// `previous` back; should that fail too, reads the header on disk. True when the header on disk
// is known to name `previous` or `attempted` (both complete indexes), with `named` set to which;
// false when the archive may not open. Keeps the reason of the first failure.
bool RecoverHeader(Archive& archive, uint32_t previous, uint32_t attempted, uint32_t& named);

// True when the file can grow from `size` to `end` bytes: to 2^31 - 1 at most (the limit the
// index keeps, so that every position can be reached), and within the free space of the disk
// when that can be learned. Otherwise false with NoRoom and bytesMissing, or with WriteFailed
// and FileError::TooLarge past the limit.
bool EnsureRoom(Archive& archive, uint32_t size, uint64_t end);

// Steps 1 and 2 of a protected insert or remove: a copy of the current index (the n entries of
// the table, as they are on disk) at `copyAt`, flushed, and the header switched to it, flushed;
// the Archive's header then names the copy. `copyAt` lies past every byte the edit writes and
// past the end of the file (`oldSize`). On failure the copy is cut off again and the archive is
// as it was, or, when even the header cannot be put back, LeftInconsistent.
bool SwitchToIndexCopy(Archive& archive, const EntryRecord* entries, uint32_t n, uint32_t copyAt,
                       uint32_t oldSize);

// After a failure while the header names the copy made by SwitchToIndexCopy: writes the old
// index back at `oldIndex`, flushes, switches the header back to it, flushes and cuts the file
// to `oldSize`, so that the archive is what it was before the edit. Fails in every case, with the
// reason of the first failure as long as the archive reads as before, from its old place or from
// the copy (the Archive's header then names the place it reads from); LeftInconsistent when it
// no longer does.
bool PutOldIndexBack(Archive& archive, const EntryRecord* entries, uint32_t n, uint32_t oldIndex,
                     uint32_t copyAt, uint32_t oldSize);

// Keeps the reason of a first failure while the clean-up after it makes other calls.
class FirstFailure {
 public:
  explicit FirstFailure(const Archive& archive)
      : error_(archive.lastError), fileError_(archive.fileError), entry_(archive.errorEntry) {}
  // Puts the reason back and returns false, for `return reason.Restore(archive);`.
  bool Restore(Archive& archive) const {
    archive.lastError = error_;
    archive.fileError = fileError_;
    archive.errorEntry = entry_;
    return false;
  }

 private:
  ArchiveError error_;
  FileError fileError_;
  uint32_t entry_;
};

#endif
