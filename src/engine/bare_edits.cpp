// The edits without their crash protection (EditMode::Bare), and their repairs.
#include "engine/bare_edits.h"

#include "engine/crash_safe.h"
#include "support/support.h"

namespace {

// --- insert ---

// Writes the header that names the old index and the old index back, and fails. The first
// failure stays the reason as long as the archive reads as before; LeftInconsistent when it no
// longer does.
bool RepairInsert(ArchiveFile& file, const RawIndex& entries) {
  const Status first = file.status();
  file.Succeed();
  Repair(file, entries);
  bool readable = file.status().ok() || ReadsAsBefore(file, entries);
  return FailAfterRepair(file, first, readable);
}

// --- remove ---

// Puts the old index back after a failed removal and fails: the entries at their old places,
// exactly as they were read (the removed entry itself may hold a name of up to 256 bytes, which
// the system never writes anew, and putting back what was on disk must not fail on it), the
// terminator after them, the old count last, as in the removal itself.
bool RepairRemove(ArchiveFile& file, const RawIndex& entries) {
  const Status first = file.status();
  const uint32_t n = entries.count;
  uint32_t end = file.header.indexOffset + kWordSize;
  bool restored = n == 0 || file.WriteAt(end, entries.Entry(0), entries.end);
  end += entries.end;
  restored = restored && file.WriteTerminator(end) != 0 &&
             file.WriteCount(file.header.indexOffset, n) != 0;
  return FailAfterRepair(file, first, restored || ReadsAsBefore(file, entries));
}

// --- cleanup ---

// Writes the index as the sorted blocks now describe the data, at the old index position, and
// the header naming it, and fails. The old index lies behind every block (the plan refused
// anything else), so this overwrites no member's data wherever the moves stopped.
bool RepairCleanup(ArchiveFile& file, const SortedBlocks& sorted, uint32_t oldIndex) {
  const Status first = file.status();
  bool restored = file.WriteIndexImage(oldIndex, sorted.entries, sorted.order, sorted.start) &&
                  file.WriteHeader(file.header);
  if (restored) {
    // Fixed trace text, compared byte for byte (the misspelling included).
    Trace("%d file headers was written succesfully\n", static_cast<int>(file.entryCount));
  }
  return FailAfterRepair(file, first, restored);
}

// The move of sorted entry j to `destination` failed after `done` bytes reached it. Entries
// before j lie at their new places, entries after j untouched at their old ones (each move
// writes only below the next block's start). Entry j itself still lies whole at its source
// unless its own copy has overwritten the front of it; then the rest of its bytes are still in
// place behind the written part, and finishing the copy is the only way to keep the member.
bool RepairMove(ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan, uint32_t j,
                uint32_t destination, uint32_t done) {
  const Status first = file.status().At(IndexPlace(sorted, j));
  file.Fail(first);
  if (destination + done <= plan.liveFloor) return false;  // nothing that is read was touched
  bool whole = true;
  if (destination + done > sorted.start[j]) {
    whole =
        MoveBlock(file, destination + done, sorted.start[j] + done, sorted.size[j] - done, nullptr);
    // Where the member's first bytes are; if the rest could not follow, no place holds it whole.
    sorted.start[j] = destination;
    file.Fail(first);
  }
  RepairCleanup(file, sorted, file.header.indexOffset);
  if (!whole) return file.Fail(first.As(ArchiveError::LeftInconsistent));
  return false;
}

// The moves from the gap on, front to back, one block at a time, so that a failed move knows the
// one block it has to finish.
bool MoveMembers(ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan) {
  uint32_t pos = plan.gapStart;
  for (uint32_t j = plan.gapEntry; j < file.entryCount; ++j) {
    uint32_t done = 0;
    if (!MoveBlock(file, pos, sorted.start[j], sorted.size[j], &done)) {
      return RepairMove(file, sorted, plan, j, pos, done);
    }
    sorted.start[j] = pos;
    Trace("Moving file index %d\n", static_cast<int>(j));
    pos += sorted.size[j];
  }
  return true;
}

}  // namespace

bool InsertBare(ArchiveFile& file, InsertPlan& plan) {
  bool written = WriteInsertion(file, plan);
  // With no source left to go in, the old index goes back.
  if (written && plan.inserted == 0 && plan.removedCount == 0) {
    written = FailWithFirstSource(file, plan);
  }
  ArchiveHeader moved = file.header;
  moved.indexOffset = plan.newIndex;
  if (!written || !file.WriteHeader(moved)) return RepairInsert(file, plan.entries);
  file.header = moved;
  file.entryCount = plan.newCount;
  return file.Succeed();
}

bool Repair(ArchiveFile& file, const RawIndex& entries) {
  // The header copy still holds the old indexOffset: an insert changes it only after success.
  if (!file.WriteHeader(file.header)) return false;
  uint32_t position = file.header.indexOffset;
  if (file.WriteCount(position, file.entryCount) == 0) return false;
  position += kWordSize;
  if (!file.WriteEntryRun(position, entries, 0, entries.count)) return false;
  file.WriteTerminator(position);
  return false;
}

bool RemoveBare(ArchiveFile& file, const RemovePlan& plan) {
  uint32_t end = 0;
  // entryCount keeps N on failure: the restored count word on disk says N again.
  if (!WriteRemoval(file, plan, end)) return RepairRemove(file, plan.entries);
  file.entryCount = plan.count - plan.removed;
  file.Succeed();
  Trace("Finished\n");
  return true;
}

bool CleanupBare(ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan,
                 uint32_t& indexEnd) {
  const uint32_t oldIndex = file.header.indexOffset;
  ProgressUnit unit(file.progress, MovingBytes(file, sorted, plan));
  if (plan.gap) {
    Trace("Unused space at %d\n", static_cast<int>(plan.gapStart));
    if (!MoveMembers(file, sorted, plan)) return false;
  } else {
    Trace("Unused space at end %d\n", static_cast<int>(plan.newIndex));
  }

  // A failed index write leaves the archive as it was when neither the moves nor the part of the
  // new index that may have reached the disk touched bytes that the old index names.
  uint32_t length = 0;
  uint32_t reached = 0;
  if (!WriteFinalIndex(file, sorted, plan, length, reached)) {
    return reached > plan.liveFloor ? RepairCleanup(file, sorted, oldIndex) : false;
  }

  ArchiveHeader updated = file.header;
  updated.indexOffset = plan.newIndex;
  if (!file.WriteHeader(updated)) {
    // The header may be half-written: it is written again, naming the old position.
    return RepairCleanup(file, sorted, oldIndex);
  }
  file.header = updated;
  indexEnd = plan.newIndex + kWordSize + length + kWordSize;
  return true;
}
