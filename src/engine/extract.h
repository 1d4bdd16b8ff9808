// ExtractionContext to disk: one member into one file, one member of a folder into a directory, and
// a whole folder with its sub-folders. Nothing here writes to the archive file.
#ifndef PELLMOR_ENGINE_EXTRACT_H
#define PELLMOR_ENGINE_EXTRACT_H

#include "engine/archive_file.h"
#include "engine/open_walk.h"

// What extraction works with: the archive file, the cursor that its lookups restart, and the copy
// buffer, taken by the first extraction and kept (a folder of tens of thousands of members would
// otherwise take and zero-fill a fresh 64 KiB block for each).
struct ExtractionContext {
  ArchiveFile& file;
  IndexCursor& cursor;
  MemoryBlock& buffer;
};

// Copies the first member of that name into a new file at outputPath.
bool ExtractFile(const ExtractionContext& with, const char* outputPath, const char* archiveName);
// destination (ends with the path separator) + item; folder prefix (empty or ends with "/").
bool ExtractItem(const ExtractionContext& with, const char* destination, const char* folderPrefix,
                 const char* itemName);
// Every member below parentPrefix + folderName + "/", into destination + folderName.
bool ExtractFolder(const ExtractionContext& with, const char* destination, const char* parentPrefix,
                   const char* folderName);

#endif
