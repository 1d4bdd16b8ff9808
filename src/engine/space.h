// What a file holds that nothing in its archive refers to.
#ifndef PELLMOR_ENGINE_SPACE_H
#define PELLMOR_ENGINE_SPACE_H

#include <cstdint>

#include "engine/archive_file.h"

// Bytes of the file's first fileSize bytes that neither the header, a member's block nor the
// index (count, entries, terminator) covers: the gaps that replaced and removed members left, and
// whatever follows the terminator. Overlapping blocks and blocks that run past the end are
// counted once, and only within the file. One pass over an index in data order (as create and
// cleanup write it); any other order is sorted first. False when an entry cannot be read.
bool CountUnreferenced(ArchiveFile& archive, uint32_t fileSize, uint64_t& unreferenced);

#endif
