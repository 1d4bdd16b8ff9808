// Checks of what the editing operations rely on and do not test themselves: that every block lies
// in the data area, that no two blocks share bytes, that names are unique and can be written
// back, and that the whole index can be read. An archive that passes can be edited safely.
#ifndef PELLMOR_ENGINE_VERIFY_H
#define PELLMOR_ENGINE_VERIFY_H

#include <cstdint>

#include "engine/archive_file.h"

enum class VerifyProblemKind {
  EntryUnreadable,  // entry `entry` cannot be read, and so none after it; nothing else is checked
  IndexInHeader,    // indexOffset lies before the end of the header
  BlockInHeader,    // the block starts before the end of the header
  BlockPastIndex,   // the block ends after indexOffset
  BlockOverflow,    // dataOffset + storedSize does not fit in 32 bits
  BlockOverlap,     // the block shares bytes with the block of `other`, which starts no later
  DuplicateName,    // the same name as `other`, the first entry of that name
  NameTooLong,      // more than 250 bytes: no index that holds it can be written
};

// Entries are named by their place in index order, from 0. `record` and `otherRecord` are those
// entries decoded for the call of the sink and valid only during it; they are nullptr for
// problems that name no entry (IndexInHeader, EntryUnreadable).
struct VerifyProblem {
  VerifyProblemKind kind;
  uint32_t entry;
  const EntryRecord* record;
  uint32_t other;
  const EntryRecord* otherRecord;
};

using VerifyProblemSink = void (*)(const VerifyProblem& problem, void* context);

// Checks the open archive and calls `sink` once per problem: first the problems of each entry on
// its own in index order, then overlaps in the order of dataOffset, then repeated names.
// `problems` receives their number. False when the check could not be made (no archive open,
// memory short); the status says why. Reads the archive, from its index copy, and writes
// nothing.
bool VerifyArchive(ArchiveFile& archive, VerifyProblemSink sink, void* context, uint32_t& problems);

#endif
