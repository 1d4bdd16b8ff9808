// Extraction to disk: one member into one file, one member of a folder into a directory, and
// a whole folder with its sub-folders. Nothing here writes to the archive file.
#ifndef PELLMOR_ENGINE_EXTRACT_H
#define PELLMOR_ENGINE_EXTRACT_H

#include "engine/archive_file.h"
#include "engine/extraction_plan.h"
#include "engine/open_walk.h"

// Extraction copies a member of up to kCopyBlockSize bytes in one block, and a larger one in
// blocks of this size, so that large members move in few calls.
constexpr uint32_t kLargeCopyBlockSize = 1u << 20;

// What extraction works with: the archive file, the cursor that its lookups restart, and the copy
// buffer, taken by the first extraction (and by the first large member again, larger) and kept (a
// folder of tens of thousands of members would otherwise take and zero-fill a fresh 64 KiB block
// for each).
struct ExtractionContext {
  ArchiveFile& file;
  IndexCursor& cursor;
  MemoryBlock& buffer;
};

// Copies the first member of that name into a new file at outputPath.
bool ExtractFile(const ExtractionContext& with, const char* outputPath, const char* archiveName);
// The same into the file fileName (one level) of a directory held open (DestinationWalk).
bool ExtractFileIn(const ExtractionContext& with, DirectoryHandle directory, const char* fileName,
                   const char* archiveName);
// destination (ends with the path separator) + item; folder prefix (empty or ends with "/").
// With a plan, the item's output is claimed in it first (extraction_plan.h).
bool ExtractItem(const ExtractionContext& with, const char* destination, const char* folderPrefix,
                 const char* itemName, ExtractionPlan* plan);
// Every member below parentPrefix + folderName + "/", into destination + folderName. Stops at
// the first member that fails, also at one whose output a member before it was given
// (Collision: letter case ignored on Windows, and a name that stands twice in the index); the
// outputs are claimed in `plan` when given, else in a plan of this call's own.
bool ExtractFolder(const ExtractionContext& with, const char* destination, const char* parentPrefix,
                   const char* folderName, ExtractionPlan* plan);

#endif
