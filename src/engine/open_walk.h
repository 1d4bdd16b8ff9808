// Opening an archive, and the lookup and walk over its entries.
#ifndef PELLMOR_ENGINE_OPEN_WALK_H
#define PELLMOR_ENGINE_OPEN_WALK_H

#include <cstdint>

#include "engine/archive_file.h"

// Closes the archive that is open, in every case, then opens the one at path: its header and
// count. The cursor starts again. On failure no archive is open and entryCount is 0.
bool OpenArchive(ArchiveFile& file, IndexCursor& cursor, const char* path,
                 ArchiveMode mode = ArchiveMode::ReadWrite);

// The first entry of that name (byte for byte), or the first entry for nullptr. Returns
// `cursor`, restarted after the found entry, or nullptr.
IndexCursor* FindEntry(ArchiveFile& file, IndexCursor& cursor, const char* name, EntryRecord& into);

// The entry after the cursor `walk`; advances that cursor and no other. nullptr at the end.
IndexCursor* NextEntry(ArchiveFile& file, EntryRecord& into, IndexCursor* walk);

#endif
