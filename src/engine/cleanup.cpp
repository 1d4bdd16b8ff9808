// Cleanup: sorts the index by data position, moves member data down over the holes that replaced
// and removed members leave, writes the index right behind the data and cuts the file there.
//
// PlanCleanup decides what to do and refuses, before anything is written, every archive on which
// the moves could not all be made. The protected writes keep the header naming a complete index
// at every moment, directly, through copies of the moving blocks or in steps (crash_safe.h
// explains the rule); the bare sequence is in bare_edits.cpp. Both leave the same bytes when they
// succeed.
#include "engine/cleanup.h"

#include <cstring>

#include "engine/bare_edits.h"
#include "engine/entry_sort.h"
namespace {

// The end of a block without wrapping at 2^32, so that a damaged size cannot make a block look
// short.
uint64_t BlockEnd(const SortedBlocks& sorted, uint32_t j) {
  return static_cast<uint64_t>(sorted.start[j]) + sorted.size[j];
}

bool Refuse(ArchiveFile& file, ArchiveError error, uint32_t entry) {
  return file.Fail(Status(error, FileError::None, entry));
}

bool PlanCleanup(ArchiveFile& file, const SortedBlocks& sorted, CleanupPlan& plan) {
  const uint32_t n = file.entryCount;
  const uint32_t oldIndex = file.header.indexOffset;
  plan = CleanupPlan{};
  plan.liveFloor = oldIndex;
  for (uint32_t i = 0; i < n; ++i) {
    // Data past the index would be written over by the new index, and the moves would carry
    // bytes that no reader owns; such an archive is refused as it stands.
    if (BlockEnd(sorted, i) > oldIndex) {
      return Refuse(file, ArchiveError::DamagedLayout, IndexPlace(sorted, i));
    }
  }

  plan.gap = FindFirstGap(file, sorted, plan.gapStart, plan.gapEntry);
  if (plan.gap) {
    // Every destination is known before the first byte moves: refuse here what MoveBlock would
    // refuse part-way (a block inside the header, or one that starts before its predecessor's
    // end by at least the distance that predecessor moves down).
    uint32_t pos = plan.gapStart;
    for (uint32_t j = plan.gapEntry; j < n; ++j) {
      if (pos >= sorted.start[j]) {
        return Refuse(file, ArchiveError::DamagedLayout, IndexPlace(sorted, j));
      }
      if (sorted.size[j] != 0 && plan.liveFloor == oldIndex) {
        plan.liveFloor = sorted.start[j];
      }
      pos += sorted.size[j];
    }
    plan.newIndex = pos;
  } else if (!FindTrailingSlack(file, sorted, plan.newIndex)) {
    return true;
  }
  plan.work = true;

  // The first entry in the sorted order that cannot be written back is named.
  for (uint32_t j = 0; j < n; ++j) {
    if (sorted.entries.NameLength(sorted.order[j]) > kMaxWriteNameLength) {
      return Refuse(file, ArchiveError::NameTooLong, IndexPlace(sorted, j));
    }
  }
  return true;
}

// The last entry of the run that starts at sorted entry j: the blocks from j to it follow each
// other without a byte between them, so that they can be moved or copied as one range.
uint32_t RunEnd(const SortedBlocks& sorted, uint32_t j, uint32_t limit) {
  while (j + 1 < limit && sorted.start[j + 1] == BlockEnd(sorted, j)) ++j;
  return j;
}

// The largest read and write of a protected cleanup's moves and copies. Four times the copy block
// cuts the calls by as much again; larger windows measured slower, since the bytes then pass
// through the processor's caches instead of staying in them.
constexpr uint32_t kMoveWindow = 256u << 10;

// Puts the sorted blocks from `first` to `end` (exclusive) one after the other from `to` on, in
// data order, as the protected sequences move and copy them. A span of blocks, with the holes
// between them, is read at once into a window of up to kMoveWindow bytes and written without
// the holes in one write; a block larger than the window goes in window-sized pieces. A span
// takes a block only at or past the end of the one before it, so each block's bytes come from
// the file as it was. Writing down (`to` below every source, as the plan makes sure) never
// reaches a byte not yet read: each write ends where the next block moves to, below its
// source. A failure names the first block of the span, in index order.
class BlockMover {
 public:
  // `startFlushes`: what is written goes to the disk early (StartFlush below).
  BlockMover(ArchiveFile& file, bool startFlushes) : file_(file), startFlushes_(startFlushes) {}

  bool Gather(const SortedBlocks& sorted, uint32_t first, uint32_t end, uint32_t to) {
    flushAhead_.From(to);
    uint32_t j = first;
    uint32_t done = 0;  // bytes of block j already written
    while (j < end) {
      if (sorted.size[j] == done) {
        ++j, done = 0;
        continue;
      }
      if (!Window()) return file_.Fail(ArchiveError::NoMemory);
      const uint32_t start = sorted.start[j] + done;
      const uint32_t spanFirst = j;
      uint32_t spanEnd = start;  // the file position after the last byte the span takes
      uint32_t taken = 0;        // bytes gathered at the front of the window
      unsigned char* window = static_cast<unsigned char*>(window_.data());
      // Which bytes the span takes: pieces [from, to) of the file, gathered in order.
      uint32_t pieces = 0;
      while (j < end) {
        uint32_t from = sorted.start[j] + done;
        uint32_t length = sorted.size[j] - done;
        if (length == 0) {
          ++j, done = 0;
          continue;
        }
        if (pieces > 0 && (from < spanEnd || uint64_t{from} + length - start > kMoveWindow)) break;
        if (length > kMoveWindow - taken) length = kMoveWindow - taken;  // the first piece only
        pieceFrom_[pieces] = from - start;
        pieceLength_[pieces] = length;
        ++pieces;
        spanEnd = from + length;
        taken += length;
        done += length;
        if (done < sorted.size[j] || pieces == kPieces) break;
        ++j, done = 0;
      }
      if (!file_.ReadAt(start, window, spanEnd - start)) {
        return file_.Fail(file_.status().At(IndexPlace(sorted, spanFirst)));
      }
      uint32_t at = 0;
      for (uint32_t p = 0; p < pieces; ++p) {
        if (pieceFrom_[p] != at) std::memmove(window + at, window + pieceFrom_[p], pieceLength_[p]);
        at += pieceLength_[p];
      }
      if (!file_.WriteAt(to, window, taken)) {
        return file_.Fail(file_.status().At(IndexPlace(sorted, spanFirst)));
      }
      to += taken;
      StartFlush(to, false);
      file_.progress.AdvanceInSteps(taken);
      if (file_.progress.stopped()) {
        return file_.Fail(Status(ArchiveError::Cancelled).At(IndexPlace(sorted, spanFirst)));
      }
    }
    StartFlush(to, true);
    return true;
  }

 private:
  static constexpr uint32_t kPieces = 1024;

  bool Window() { return window_.data() != nullptr || window_.Take(kMoveWindow); }

  // At the end of a gather (`all`) whatever it wrote goes on to the disk.
  void StartFlush(uint32_t to, bool all) {
    if (startFlushes_) flushAhead_.Wrote(file_.fileHandle, to, all);
  }

  ArchiveFile& file_;
  bool startFlushes_;
  MemoryBlock window_;
  FlushAhead flushAhead_;
  uint32_t pieceFrom_[kPieces];
  uint32_t pieceLength_[kPieces];
};

// The moves from `first` on, to their final places from `pos`, each block read from where the
// current index names it; the entries then name those places. The protected sequences have an
// index on disk that the moves never touch, and a failure is only reported.
bool MoveMembers(BlockMover& mover, const SortedBlocks& sorted, uint32_t first, uint32_t end,
                 uint32_t pos) {
  if (!mover.Gather(sorted, first, end, pos)) return false;
  for (uint32_t j = first; j < end; ++j) {
    sorted.start[j] = pos;
    Trace("Moving file index %d\n", static_cast<int>(j));
    pos += sorted.size[j];
  }
  return true;
}

// The last step of every protected sequence: the final index at P, made durable, then the header
// switched to it from `live`.
bool CommitFinalIndex(ProtectedEdit& edit, const SortedBlocks& sorted, const CleanupPlan& plan,
                      uint32_t live, uint32_t& indexEnd) {
  uint32_t length = 0;
  uint32_t reached = 0;
  if (!WriteFinalIndex(edit.file(), sorted, plan, length, reached) || !edit.Flush()) {
    return false;
  }
  if (edit.SwitchIndex(live, plan.newIndex) != SwitchOutcome::Switched) return false;
  indexEnd = plan.newIndex + kWordSize + length + kWordSize;
  return true;
}

// Where the protection of a cleanup goes: `need` bytes that the compaction will not write (at or
// past finalEnd, where the file is cut afterwards) and that the archive as it stands does not
// read. The first hole between the moving blocks, or between the last block and the old index,
// that is wide enough; else the space after the old index, which may lie past the end of the file.
uint32_t FindProtectionArea(const ArchiveFile& file, const SortedBlocks& sorted,
                            const CleanupPlan& plan, uint64_t finalEnd, uint64_t oldIndexEnd,
                            uint64_t need) {
  const uint32_t n = file.entryCount;
  uint64_t freeFrom = plan.gap ? plan.gapStart : plan.newIndex;
  for (uint32_t j = plan.gap ? plan.gapEntry : n; j <= n; ++j) {
    // The next range that the current archive reads: a block that moves, or the old index.
    uint64_t next = j < n ? sorted.start[j] : file.header.indexOffset;
    uint64_t end = j < n ? next + sorted.size[j] : oldIndexEnd;
    if (j < n && sorted.size[j] == 0) continue;
    uint64_t from = freeFrom > finalEnd ? freeFrom : finalEnd;
    if (next >= from + need) return static_cast<uint32_t>(from);
    if (end > freeFrom) freeFrom = end;
  }
  return static_cast<uint32_t>(freeFrom > finalEnd ? freeFrom : finalEnd);
}

// Cuts a file that the protection made longer back to where it ended, keeping the first reason.
void DropProtection(ArchiveFile& file, uint32_t oldSize, uint64_t protectionEnd) {
  if (protectionEnd <= oldSize) return;
  const Status first = file.status();
  file.Truncate(oldSize);
  file.Fail(first);
}

// One step of a cleanup made in steps: the sorted entries from `first` to `last` move to their
// final places from `pos`, `length` bytes. Those before `copiedEnd` start below `overwritten`,
// the end of what the step writes, and so are copied before it; `copyBytes` is what their
// copies take, run by run.
struct CleanupStep {
  uint32_t first;
  uint32_t last;
  uint32_t copiedEnd;
  uint64_t length;
  uint64_t overwritten;
  uint64_t copyBytes;
};

// How much a step moves. Into the free space in front of its first block the blocks slide down
// without touching a byte that the index names, and need no copy; that costs one index per
// step, so a step slides only when that room holds at least `slide` bytes. Otherwise it moves at
// least `least` bytes and copies those that its writes reach. The last step also writes the new
// index behind the data.
struct StepSizes {
  uint64_t least;
  uint64_t slide;
};

CleanupStep NextStep(const SortedBlocks& sorted, uint32_t n, uint32_t first, uint32_t pos,
                     const StepSizes& sizes, uint64_t finalEnd) {
  CleanupStep step = {first, first, first, sorted.size[first], 0, 0};
  uint64_t room = sorted.start[first] - pos;
  uint64_t budget = room >= sizes.slide || room > sizes.least ? room : sizes.least;
  while (step.last + 1 < n && step.length + sorted.size[step.last + 1] <= budget) {
    ++step.last;
    step.length += sorted.size[step.last];
  }
  step.overwritten = step.last + 1 == n ? finalEnd : pos + step.length;
  while (step.copiedEnd <= step.last && sorted.start[step.copiedEnd] < step.overwritten) {
    ++step.copiedEnd;
  }
  for (uint32_t j = first; j < step.copiedEnd;) {
    uint32_t last = RunEnd(sorted, j, step.copiedEnd);
    step.copyBytes += BlockEnd(sorted, last) - sorted.start[j];
    j = last + 1;
  }
  return step;
}

// The sizes of the steps. A step that copies moves enough that the index written for it costs
// little beside the data, and never so little that the flushes of many small steps dominate. A
// step slides when its room is worth the index it costs (twice the index at least) and a quarter
// of a copying step, so that the number of steps stays small.
StepSizes Steps(uint32_t stepBytes, uint64_t indexLength) {
  StepSizes sizes;
  sizes.least = stepBytes != 0 ? stepBytes : 16 * indexLength;
  if (stepBytes == 0 && sizes.least < (8u << 20)) sizes.least = 8u << 20;
  sizes.slide = sizes.least / 4 > 2 * indexLength ? sizes.least / 4 : 2 * indexLength;
  return sizes;
}

// Switches the header from `live` to an index in the protection area. When the disk names the
// old index again, the protection is cut off.
bool SwitchToProtection(ProtectedEdit& edit, uint32_t live, uint32_t target, uint32_t oldIndex,
                        uint32_t oldSize, uint64_t protectionEnd) {
  SwitchOutcome outcome = edit.SwitchIndex(live, target);
  if (outcome == SwitchOutcome::Switched) return true;
  if (outcome != SwitchOutcome::Lost && edit.file().header.indexOffset == oldIndex) {
    DropProtection(edit.file(), oldSize, protectionEnd);
  }
  return false;
}

// The crash-safe sequence for a cleanup that moves more than one step's worth: the protection of
// a single step would copy every block that moves, while in steps only what a step overwrites is
// copied, and the copies take room for two steps, not for everything. Each step:
//   1. copies the blocks that its own writes reach into one of two areas past the end of the
//      file (the other may hold what the index on disk names), and writes behind them an index
//      that names the earlier steps' blocks at their final places, these blocks at their copies
//      and every other block where it is; flush; 2. header -> that index; flush;
//   3. moves its blocks to their final places. They land below every block that the index names
//      where it is, above the earlier steps' blocks, and below the areas.
// Then the new index at P (past every final block, below the areas and below every block still
// named where it was, since the last step counts the index among its writes); flush; header ->
// P; flush; cut after the index, which drops the areas. A crash leaves the archive readable
// through the last index that the header named, every member with its bytes. A failure before
// the first header switch cuts the areas off again; after it the header names the last step's
// index, from which a later cleanup goes on.
bool WriteCompactedInSteps(ProtectedEdit& edit, const SortedBlocks& sorted, const CleanupPlan& plan,
                           uint32_t oldSize, const StepSizes& sizes, uint32_t& indexEnd) {
  ArchiveFile& file = edit.file();
  const uint32_t n = file.entryCount;
  const uint32_t oldIndex = file.header.indexOffset;
  const uint64_t indexLength = IndexImageLength(sorted.entries);
  const uint64_t finalEnd = plan.newIndex + indexLength;
  const uint64_t oldIndexEnd = oldIndex + indexLength;
  const uint64_t base = oldIndexEnd > oldSize ? oldIndexEnd : oldSize;

  uint64_t largestCopy = 0;
  for (uint32_t j = plan.gapEntry, pos = plan.gapStart; j < n;) {
    CleanupStep step = NextStep(sorted, n, j, pos, sizes, finalEnd);
    if (step.copyBytes > largestCopy) largestCopy = step.copyBytes;
    pos += static_cast<uint32_t>(step.length);
    j = step.last + 1;
  }
  const uint64_t areaSize = largestCopy + indexLength;
  const uint64_t protectionEnd = base + 2 * areaSize;
  if (!edit.EnsureRoom(oldSize, protectionEnd)) return false;
  MemoryBlock offsetBlock(sizeof(uint32_t) * n);
  uint32_t* offsets = static_cast<uint32_t*>(offsetBlock.data());
  if (offsets == nullptr) return file.Fail(ArchiveError::NoMemory);
  BlockMover mover(file, edit.Flushes());

  Trace("Unused space at %d\n", static_cast<int>(plan.gapStart));
  uint32_t live = oldIndex;
  uint32_t steps = 0;
  uint32_t pos = plan.gapStart;
  for (uint32_t j = plan.gapEntry; j < n; ++steps) {
    CleanupStep step = NextStep(sorted, n, j, pos, sizes, finalEnd);
    const uint32_t area = static_cast<uint32_t>(base + (steps % 2) * areaSize);
    for (uint32_t i = 0; i < n; ++i) offsets[i] = sorted.start[i];
    uint32_t copy = area;
    for (uint32_t i = j; i < step.copiedEnd; ++i) {
      offsets[i] = copy;
      copy += sorted.size[i];
    }
    bool written = mover.Gather(sorted, j, step.copiedEnd, area);
    const uint32_t index = copy;
    written = written && file.WriteIndexImage(index, sorted.entries, sorted.order, offsets) &&
              edit.Flush();
    if (!written) {
      if (steps == 0) DropProtection(file, oldSize, protectionEnd);
      return false;
    }
    if (!SwitchToProtection(edit, live, index, oldIndex, oldSize, protectionEnd)) return false;
    live = index;
    if (!MoveMembers(mover, sorted, j, step.last + 1, pos)) return false;
    pos += static_cast<uint32_t>(step.length);
    j = step.last + 1;
  }

  return CommitFinalIndex(edit, sorted, plan, live, indexEnd);
}

// The crash-safe write sequence. The header on disk names a complete index at every moment:
//
//  Direct, when no byte that the compaction writes is read by the archive as it stands (the data
//  and the new index land in holes, below every block that moves):
//    moves, new index at P; flush; header -> P; flush; cut after the new index.
//    A crash before the header switch leaves the old archive, whose bytes were never touched;
//    after it, the new one.
//  Protected, otherwise:
//    1. copy every block that moves, in sorted order, into the protection area R (a hole past
//       the new index, or the space after the old one), then an index T that names those copies
//       and the blocks before the gap where they stand; flush;
//    2. header -> T; flush.     The archive reads as before, the moving members from their copies.
//    3. the moves and the new index at P, as in the direct sequence; flush. They write only below
//       R and above the blocks before the gap, so T and all it names stay intact;
//    4. header -> P; flush.     The archive reads as after the cleanup.
//    5. cut after the new index, which drops R with T.
//  A crash at any point leaves the archive before or after the cleanup; the cut is the only step
//  whose loss leaves more than the unprotected sequence would (bytes after the terminator, which
//  no reader looks at). A failure in 1 or 2 cuts R off again and leaves the old archive; from 3 on
//  the header names T, and a later cleanup finishes the work.
bool WriteCompactedSafely(ProtectedEdit& edit, const SortedBlocks& sorted, const CleanupPlan& plan,
                          uint32_t oldSize, uint32_t stepBytes, uint32_t& indexEnd) {
  ArchiveFile& file = edit.file();
  const uint32_t n = file.entryCount;
  const uint32_t oldIndex = file.header.indexOffset;
  const uint64_t indexLength = IndexImageLength(sorted.entries);
  const uint64_t finalEnd = plan.newIndex + indexLength;
  const uint64_t oldIndexEnd = oldIndex + indexLength;
  const bool direct = finalEnd <= plan.liveFloor;
  const uint64_t moving = MovingBytes(file, sorted, plan);
  // Protected, every block that moves is copied twice: into the protection area, then down.
  ProgressUnit unit(file.progress, direct ? moving : 2 * moving);

  // More than one step's worth of data to move: in steps (above).
  const StepSizes sizes = Steps(stepBytes, indexLength);
  if (!direct && plan.gap &&
      NextStep(sorted, n, plan.gapEntry, plan.gapStart, sizes, finalEnd).last + 1 < n) {
    return WriteCompactedInSteps(edit, sorted, plan, oldSize, sizes, indexEnd);
  }

  BlockMover mover(file, edit.Flushes());
  uint32_t temporary = oldIndex;
  uint64_t protectionEnd = 0;
  if (!direct) {
    const uint32_t firstMoving = plan.gap ? plan.gapEntry : n;
    uint32_t area =
        FindProtectionArea(file, sorted, plan, finalEnd, oldIndexEnd, moving + indexLength);
    protectionEnd = uint64_t{area} + moving + indexLength;
    if (!edit.EnsureRoom(oldSize, protectionEnd)) return false;
    // Where T names each block: the copies one after the other, without the holes between
    // them, for the blocks that move; the blocks before the gap where they are.
    MemoryBlock offsetBlock(sizeof(uint32_t) * n);
    uint32_t* offsets = static_cast<uint32_t*>(offsetBlock.data());
    if (offsets == nullptr) return file.Fail(ArchiveError::NoMemory);
    for (uint32_t j = 0; j < firstMoving; ++j) offsets[j] = sorted.start[j];
    uint32_t copy = area;
    for (uint32_t j = firstMoving; j < n; ++j) {
      offsets[j] = copy;
      copy += sorted.size[j];
    }
    bool copied = mover.Gather(sorted, firstMoving, n, area);
    temporary = copy;
    copied = copied && file.WriteIndexImage(temporary, sorted.entries, sorted.order, offsets) &&
             edit.Flush();
    if (!copied) {
      DropProtection(file, oldSize, protectionEnd);
      return false;
    }
    if (!SwitchToProtection(edit, oldIndex, temporary, oldIndex, oldSize, protectionEnd)) {
      return false;
    }
  }

  if (plan.gap) {
    Trace("Unused space at %d\n", static_cast<int>(plan.gapStart));
    if (!MoveMembers(mover, sorted, plan.gapEntry, n, plan.gapStart)) {
      return false;
    }
  } else {
    Trace("Unused space at end %d\n", static_cast<int>(plan.newIndex));
  }
  return CommitFinalIndex(edit, sorted, plan, temporary, indexEnd);
}

// Cuts whatever lies after the terminator of the index as it stands: bytes that nothing reads,
// such as the protection that an edit cut short before its final cut leaves there. The cut is
// safe at any moment, since no reader looks past the terminator.
bool CutAfterIndex(ArchiveFile& file, const RawIndex& entries, uint32_t oldSize,
                   uint32_t& bytesReclaimed) {
  // An index that begins inside the header (a damaged archive) gives no end to cut at.
  if (file.header.indexOffset < file.headerSize) return file.Succeed();
  uint64_t indexEnd = uint64_t{file.header.indexOffset} + IndexImageLength(entries);
  if (indexEnd >= oldSize) return file.Succeed();
  if (!file.Truncate(static_cast<uint32_t>(indexEnd))) return false;
  uint32_t newSize = file.Size();
  if (newSize == kFileSizeError) newSize = static_cast<uint32_t>(indexEnd);
  bytesReclaimed = newSize < oldSize ? oldSize - newSize : 0;
  return file.Succeed();
}

}  // namespace

bool Cleanup(ArchiveFile& file, uint32_t& bytesReclaimed, EditMode mode, uint32_t stepBytes) {
  bytesReclaimed = 0;
  const uint32_t oldSize = file.Size();
  Trace("Starting cleanup\n");
  if (!file.CanEdit()) return false;
  if (oldSize == kFileSizeError) return false;
  if (file.entryCount == 0) return CutAfterIndex(file, RawIndex{}, oldSize, bytesReclaimed);

  IndexCache index;
  if (!file.LoadIndex(index)) return false;
  const uint32_t n = file.entryCount;
  // Per place of the sorted order: the entry, where its block lies, how long it is; and per
  // entry its dataOffset, by which the places are sorted.
  MemoryBlock block(sizeof(uint32_t) * 4 * static_cast<size_t>(n));
  if (block.data() == nullptr) return file.Fail(ArchiveError::NoMemory);
  uint32_t* order = static_cast<uint32_t*>(block.data());
  uint32_t* start = order + n;
  uint32_t* size = start + n;
  uint32_t* dataOffsets = size + n;
  const RawIndex entries = index.Entries();
  for (uint32_t i = 0; i < n; ++i) {
    order[i] = i;
    dataOffsets[i] = entries.Word(i, EntryWord::DataOffset);
  }
  SortByDataOffset(dataOffsets, order, n);
  for (uint32_t j = 0; j < n; ++j) {
    start[j] = dataOffsets[order[j]];
    size[j] = entries.Word(order[j], EntryWord::StoredSize);
  }
  const SortedBlocks sorted{entries, order, start, size};
  Trace("Headers has been sorted\n");

  CleanupPlan plan;
  if (!PlanCleanup(file, sorted, plan)) return false;
  if (!plan.work) {
    Trace("No unused space\n");
    return CutAfterIndex(file, entries, oldSize, bytesReclaimed);
  }
  uint32_t indexEnd = 0;
  ProtectedEdit edit(file, mode);
  bool written = mode == EditMode::Bare
                     ? CleanupBare(file, sorted, plan, indexEnd)
                     : WriteCompactedSafely(edit, sorted, plan, oldSize, stepBytes, indexEnd);
  if (!written) return false;
  block.Release();
  index.Drop();

  // A failed cut leaves stale bytes behind the terminator, which readers never look at; the
  // measured size then shows how much the file really shrank.
  bool truncated = file.Truncate(indexEnd);
  uint32_t newSize = file.Size();
  if (newSize == kFileSizeError) newSize = truncated ? indexEnd : oldSize;
  bytesReclaimed = newSize < oldSize ? oldSize - newSize : 0;
  return file.Succeed();
}

bool FindFirstGap(const ArchiveFile& file, const SortedBlocks& sorted, uint32_t& gapStart,
                  uint32_t& gapEntry) {
  const uint32_t entryCount = file.entryCount;
  if (entryCount == 0) return false;
  if (sorted.start[0] != file.headerSize) {
    gapStart = file.headerSize;
    gapEntry = 0;
    return true;
  }
  for (uint32_t i = 1; i < entryCount; ++i) {
    // Inequality, not "greater": a block that starts before its predecessor's end counts as a
    // gap too, so that the move check sees it.
    uint32_t end = sorted.start[i - 1] + sorted.size[i - 1];
    if (end != sorted.start[i]) {
      gapStart = end;
      gapEntry = i;
      return true;
    }
  }
  return false;
}

bool FindTrailingSlack(const ArchiveFile& file, const SortedBlocks& sorted, uint32_t& slackEnd) {
  if (file.entryCount == 0) return false;
  const uint32_t last = file.entryCount - 1;
  uint32_t end = sorted.start[last] + sorted.size[last];
  if (end == file.header.indexOffset) return false;
  slackEnd = end;
  return true;
}

bool MoveBlock(ArchiveFile& file, uint32_t destination, uint32_t source, uint32_t length,
               uint32_t* moved) {
  if (moved != nullptr) *moved = 0;
  if (destination >= source) return file.Fail(ArchiveError::DamagedLayout);
  if (length == 0) return true;
  MemoryBlock buffer(kCopyBlockSize);
  if (buffer.data() == nullptr) return file.Fail(ArchiveError::NoMemory);
  uint32_t done = 0;
  ProgressUnit unit(file.progress, length);
  while (done < length) {
    uint32_t n = length - done < kCopyBlockSize ? length - done : kCopyBlockSize;
    if (!file.ReadAt(source + done, buffer.data(), n)) return false;
    if (!file.Seek(destination + done)) return false;
    uint32_t put = file.Write(buffer.data(), n);
    if (moved != nullptr) *moved = done + put;
    if (put != n) return false;
    done += n;
    file.progress.Advance(n);
    if (file.progress.stopped()) return file.Fail(ArchiveError::Cancelled);
  }
  return true;
}

uint64_t MovingBytes(const ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan) {
  uint64_t moving = 0;
  for (uint32_t j = plan.gap ? plan.gapEntry : file.entryCount; j < file.entryCount; ++j) {
    moving += sorted.size[j];
  }
  return moving;
}

bool WriteFinalIndex(ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan,
                     uint32_t& length, uint32_t& reached) {
  const uint32_t at = plan.newIndex;
  length = 0;
  if (!file.WriteIndexImage(at, sorted.entries, sorted.order, sorted.start, &reached)) {
    Trace("Could not write header\n");
    return false;
  }
  // Fixed trace text, compared byte for byte (the misspelling included).
  Trace("%d file headers was written succesfully\n", static_cast<int>(file.entryCount));
  length = sorted.entries.end;
  return true;
}
