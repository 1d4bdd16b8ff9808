// Extraction to disk as the Archive offers it: one member into one file, one member of a folder
// into a directory, a whole folder with its sub-folders, and the whole archive. Each call feeds
// the one extraction writer (extraction_writer.h). Nothing here writes to the archive file.
#ifndef PELLMOR_ENGINE_EXTRACT_H
#define PELLMOR_ENGINE_EXTRACT_H

#include "engine/archive_file.h"
#include "engine/member_copy.h"
#include "engine/open_walk.h"
#include "engine/paths.h"

// What extraction works with: the archive file, the cursor that its lookups restart, and the copy
// buffer, taken by the first extraction (and by the first large member again, larger) and kept.
struct ExtractionContext {
  ArchiveFile& file;
  IndexCursor& cursor;
  MemoryBlock& buffer;
};

// Copies the first member of that name into a new file at outputPath.
bool ExtractFile(const ExtractionContext& with, const char* outputPath, const char* archiveName);
// destination + item; folder prefix (empty or ends with "/"). Levels that the item holds are
// entered, never made.
bool ExtractItem(const ExtractionContext& with, const char* destination, const char* folderPrefix,
                 const char* itemName);
// Every member below parentPrefix + folderName + "/", into destination + folderName. Stops at
// the first member that fails, also at one whose output a member before it was given
// (Collision: letter case ignored on Windows, and a name that stands twice in the index).
bool ExtractFolder(const ExtractionContext& with, const char* destination, const char* parentPrefix,
                   const char* folderName);
// Every member at its full path below destination (ends with the path separator), in index
// order. A member that cannot be extracted (an unsafe name, an output that a member before it
// was given, an output that cannot be written) is traced and does not stop the others. False
// when any could not be, with the status of the first that failed, or when an unreadable entry
// ended the walk before the last (IndexUnreadable).
bool ExtractAll(const ExtractionContext& with, const char* destination);

#endif
