// The edits without their crash protection, for the benchmark's measure of what the protection
// costs (EditMode::Bare). Each is its edit's writes in their plain order, with the header last,
// and no flush: a crash in the middle can leave an archive that does not open, or whose index
// names overwritten data. A write that fails is answered by a repair that writes an index that
// matches the data back where the header names it.
#ifndef PELLMOR_ENGINE_BARE_EDITS_H
#define PELLMOR_ENGINE_BARE_EDITS_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/cleanup.h"
#include "engine/insert.h"
#include "engine/remove.h"

// The insert's writes, then the header naming the new index.
bool InsertBare(ArchiveFile& file, InsertPlan& plan);
// After a failed bare insert: writes the header as the file layer holds it (still naming the old
// index), the count, the old entries and the terminator. False in every case.
bool Repair(ArchiveFile& file, const RawIndex& entries);

// The removal's writes in place; the header stays as it is.
bool RemoveBare(ArchiveFile& file, const RemovePlan& plan);

// The moves from the gap on, the index at P, then the header. On success the header copy names
// P and indexEnd is the position right after the terminator.
bool CleanupBare(ArchiveFile& file, const SortedBlocks& sorted, const CleanupPlan& plan,
                 uint32_t& indexEnd);

#endif
