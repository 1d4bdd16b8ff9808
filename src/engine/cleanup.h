// Cleanup: sorts the index by data position, moves member data down over the holes that replaced
// and removed members leave, writes the index right behind the data and cuts the file there. The
// pieces that the bare sequence (bare_edits.cpp) shares are declared here too.
#ifndef PELLMOR_ENGINE_CLEANUP_H
#define PELLMOR_ENGINE_CLEANUP_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/crash_safe.h"

// Archive::Cleanup (pellmor/archive.h) states what a cleanup does and leaves. `stepBytes` is the
// least data that one step of a protected cleanup moves, 0 for the engine's own choice.
bool Cleanup(ArchiveFile& file, uint32_t& bytesReclaimed, EditMode mode, uint32_t stepBytes);

// The members' blocks in the order in which a cleanup lays them out, ascending dataOffset (see
// entry_sort.h): place j holds entry order[j] of the index, whose block lies at start[j] (the
// moves change it) and is size[j] bytes long.
struct SortedBlocks {
  RawIndex entries;  // the index as it was read, in index order
  const uint32_t* order;
  uint32_t* start;
  const uint32_t* size;
};

// On the blocks sorted by dataOffset: the first place where a block does not start where the
// one before it ends (the header's end for the first); gapEntry is that block's place.
bool FindFirstGap(const ArchiveFile& file, const SortedBlocks& sorted, uint32_t& gapStart,
                  uint32_t& gapEntry);
// On the sorted blocks: true when the last block ends elsewhere than at indexOffset; slackEnd is
// that end.
bool FindTrailingSlack(const ArchiveFile& file, const SortedBlocks& sorted, uint32_t& slackEnd);
// Copies length bytes from source down to destination, front to back in 64 KiB blocks, so
// overlapping ranges move correctly. Refuses a destination at or above the source, even for
// length 0. `moved`, when given, receives the bytes that reached the destination, also when the
// copy fails part-way.
bool MoveBlock(ArchiveFile& file, uint32_t destination, uint32_t source, uint32_t length,
               uint32_t* moved);

struct CleanupPlan {
  bool work;  // false: the archive is compact, nothing is written
  bool gap;   // data moves from gapEntry on; else only the index moves down
  uint32_t gapStart;
  uint32_t gapEntry;
  uint32_t newIndex;  // P, where the index goes
  // The lowest position whose bytes the archive as it stands still reads: the first old block
  // that will move, or the old index. Writes that stay below it leave the old archive intact.
  uint32_t liveFloor;
};

// The place in index order of the entry at `sortedPlace`, to name an entry in an error.
inline uint32_t IndexPlace(const SortedBlocks& sorted, uint32_t sortedPlace) {
  return sorted.order[sortedPlace];
}
// The bytes of the blocks that move: from the gap's entry on, none when only the index moves.
uint64_t MovingBytes(const ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan);
// The index at P: count, the entries in the sorted order naming their blocks' places,
// terminator. On success `length` is the entries'
// bytes; on failure `reached` is the end of what may have been written.
bool WriteFinalIndex(ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan,
                     uint32_t& length, uint32_t& reached);

#endif
