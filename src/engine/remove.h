// Remove members, one or many in one edit, and the pieces of it that the bare sequence
// (bare_edits.cpp) shares.
#ifndef PELLMOR_ENGINE_REMOVE_H
#define PELLMOR_ENGINE_REMOVE_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/crash_safe.h"

// Removes the entries at the n places of the index (counted from 0 in index order, ascending,
// none twice) in one edit. The index is written again in place without them, once; the file
// keeps its length. Refused before the first write: a place past the index or out of order, an
// entry that stays and cannot be rewritten, a damaged layout, too little room.
bool RemoveEntries(ArchiveFile& file, const uint32_t* places, uint32_t n, EditMode mode);

// Removes the first member of that name from the index: RemoveEntries of its place.
bool RemoveFile(ArchiveFile& file, const char* archiveName, EditMode mode);

// A removal as it stands when every check has passed, before the first write.
struct RemovePlan {
  RawIndex entries;        // the old index
  uint32_t count;          // its entries
  const uint32_t* places;  // the entries removed, ascending
  uint32_t removed;        // how many
  uint32_t indexPosition;  // where the index stays
};

// The bare writes of a removal, in their order: the runs of entries that stay, the first landing
// where it was and each later one moved down over the entries removed before it, the terminator,
// the count word. `end` is the position right after the terminator.
bool WriteRemoval(ArchiveFile& file, const RemovePlan& plan, uint32_t& end);

#endif
