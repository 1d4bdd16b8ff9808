// Checks of what the editing operations rely on and do not test themselves: that every block lies
// in the data area, that no two blocks share bytes, that names are unique and can be written
// back, and that the whole index can be read. An archive that passes can be edited safely.
#ifndef PELLMOR_ENGINE_VERIFY_H
#define PELLMOR_ENGINE_VERIFY_H

#include <cstdint>

#include "engine/archive_file.h"
#include "pellmor/verify.h"

// Checks the open archive and calls `sink` once per problem: first the problems of each entry on
// its own in index order, then overlaps in the order of dataOffset, then repeated names.
// `problems` receives their number. False when the check could not be made (no archive open,
// memory short); the status says why. Reads the archive, from its index copy, and writes
// nothing.
bool VerifyArchive(ArchiveFile& archive, VerifyProblemSink sink, void* context, uint32_t& problems);

#endif
