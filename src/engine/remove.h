// Remove a member, and the pieces of it that the bare sequence (bare_edits.cpp) shares.
#ifndef PELLMOR_ENGINE_REMOVE_H
#define PELLMOR_ENGINE_REMOVE_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/crash_safe.h"

// Removes the first member of that name from the index.
bool RemoveFile(ArchiveFile& file, const char* archiveName, EditMode mode);

// A removal as it stands when every check has passed, before the first write.
struct RemovePlan {
  const EntryRecord* entries;  // the old index
  uint32_t count;              // its entries
  uint32_t match;              // the entry removed
  uint32_t indexPosition;      // where the index stays
};

// The bare writes of a removal, in their order: the entries before the removed one (landing where
// they were), the entries after it (each moved down by its length), the terminator, the count
// word. `end` is the position right after the terminator.
bool WriteRemoval(ArchiveFile& file, const RemovePlan& plan, uint32_t& end);

#endif
