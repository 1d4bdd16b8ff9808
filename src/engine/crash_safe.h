// The pieces that the crash-safe write sequences of insert, remove and cleanup are made of, and
// their commit step.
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

#include "engine/archive_file.h"
#include "pellmor/modes.h"

// What the commit step left on the disk.
enum class SwitchOutcome {
  Switched,  // the header names the new index: the step stands
  Kept,      // the switch failed and the header names the index it named before
  Stands,    // the switch reported a failure, yet the header on disk names the new index, which
             // is whole: the step stands, and undoing it could only break it
  Lost,      // the header on disk may name neither index; the status says LeftInconsistent
};

// One protected edit on the open archive: its flushes, copies, room check and header switches.
// Every failure keeps the reason of the first one in the file's status.
class ProtectedEdit {
 public:
  ProtectedEdit(ArchiveFile& file, EditMode mode)
      : file_(file), flush_(mode != EditMode::Unflushed) {}

  // A flush of the archive file, left out in the unflushed mode.
  bool Flush();
  // False in the unflushed mode, whose writes are then not handed to the disk early either.
  bool Flushes() const { return flush_; }

  // True when the file can grow from `size` to `end` bytes: to 2^31 - 1 at most (the limit the
  // index keeps, so that every position can be reached), and within the free space of the disk
  // when that can be learned. Otherwise false with NoRoom and the bytes missing, or with
  // WriteFailed and FileError::TooLarge past the limit.
  bool EnsureRoom(uint32_t size, uint64_t end);

  // The commit step: the header switched from the index at `live` to the complete index at
  // `target`, with a flush after it. A switch that fails may have left the header torn: the
  // header naming `live` is written back, and should that fail too, the header on disk decides.
  // The header copy follows what the disk names (`live` when that is not known).
  SwitchOutcome SwitchIndex(uint32_t live, uint32_t target);
  // SwitchIndex for the switch that makes the edit stand, to its final index: where the edit
  // stands although the switch failed (the flush after the header, say), the failure is told as
  // NotDurable, since the archive does read as after the edit.
  SwitchOutcome CommitIndex(uint32_t live, uint32_t target);

  // Steps 1 and 2 of a protected insert or remove: a copy of the current index (its entries as
  // they are on disk) at `copyAt`, flushed, and the header switched to it; the
  // header copy then names the copy. `copyAt` lies past every byte the edit writes and past the
  // end of the file (`oldSize`). On failure the copy is cut off again and the archive is as it
  // was, or, when even the header cannot be put back, LeftInconsistent.
  bool SwitchToIndexCopy(const RawIndex& entries, uint32_t copyAt, uint32_t oldSize);

  // After a failure while the header names the copy made by SwitchToIndexCopy: writes the old
  // index back at `oldIndex`, flushes, switches the header back to it and cuts the file to
  // `oldSize`, so that the archive is what it was before the edit. Fails in every case, with the
  // reason of the first failure as long as the archive reads as before, from its old place or
  // from the copy (the header copy then names the place it reads from); LeftInconsistent when it
  // no longer does.
  bool Repair(const RawIndex& entries, uint32_t oldIndex, uint32_t copyAt, uint32_t oldSize);

  ArchiveFile& file() { return file_; }

 private:
  bool SwitchHeader(uint32_t indexOffset);
  bool RecoverHeader(uint32_t previous, uint32_t attempted, uint32_t& named);

  ArchiveFile& file_;
  bool flush_;
};

// What an edit's own writes leave: a new index, whole on the disk but named by no header yet.
struct WrittenIndex {
  uint32_t offset = 0;  // where its count word lies
  uint32_t count = 0;   // its entries
  uint32_t end = 0;     // the end of the bytes the writes left, its terminator included
};

// An edit's own part of a protected edit: its writes, as a function and the plan it works from.
// The writes flush nothing, and none of them ends past `reach`, where the copy of the old index
// goes; when they succeed, `written` says where the new index lies. A failure leaves its reason
// in the file's status.
struct EditWrites {
  bool (*write)(void* plan, ArchiveFile& file, WrittenIndex& written);
  void* plan;
  uint64_t from;   // the first byte that a write of the edit may reach
  uint64_t reach;  // the end that no write of the edit passes
};

// Whether any member's bytes (of `entries`) lie between `from` and `to`, where a write would
// take them from the archive and from the index that a repair puts back. Only the bytes within
// the file's `size` count: past its end a block holds nothing to lose.
bool BlocksMeet(const RawIndex& entries, uint64_t from, uint64_t to, uint64_t size);

// The protected sequence around an edit's writes, for an insert, a remove or any edit that writes
// one new index:
//   1. a copy of the current index (`entries`) past `reach` and the end of the file; flush;
//   2. header -> the copy; flush.      The archive reads as before, from the copy.
//   3. the edit's writes; flush.
//   4. header -> the new index; flush. The archive reads as after the edit.
//   5. the file cut back to the end of the writes (never below its old size), dropping the copy.
// An edit whose writes would reach a member's bytes (a member that lies after the index, say)
// is refused with DamagedLayout before anything is written. The room for the copy is checked
// before the first write. A failure in 3 or 4 puts the old index
// back at its place (Repair). On success the file layer's count and header name the
// new index; when the switch stands though it reported a failure, they do too and the edit fails.
bool RunProtectedEdit(ArchiveFile& file, EditMode mode, const RawIndex& entries,
                      const EditWrites& writes);

// For the edits that put the old index back after a failure: when putting it back failed too,
// whether the archive on disk still reads as it did: the header, the count word and the entries
// on disk are those that the file layer holds (header, entryCount) and `entries`. A disk that
// refuses every write leaves the archive intact, and the user must then hear the first failure,
// not that the archive was damaged.
bool ReadsAsBefore(ArchiveFile& file, const RawIndex& entries);

// The end of every repair: fails with the first failure when the archive reads as before the
// edit (`readable`), with that failure told as LeftInconsistent when it does not.
bool FailAfterRepair(ArchiveFile& file, const Status& first, bool readable);

#endif
