// Extraction to disk: one member into one file, one member of a folder into a directory, and
// a whole folder with its sub-folders. Nothing here writes to the archive file.
#ifndef PELLMOR_ENGINE_EXTRACT_H
#define PELLMOR_ENGINE_EXTRACT_H

#include "engine/archive_file.h"
#include "engine/extraction_plan.h"
#include "engine/member_copy.h"
#include "engine/open_walk.h"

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
// The same into the file fileName (one level) of a directory held open (DestinationWalk);
// outputPath is the whole output path that a failure's trace names.
bool ExtractFileIn(const ExtractionContext& with, DirectoryHandle directory, const char* fileName,
                   const char* archiveName, const char* outputPath);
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
// Every member at its full path below destination, in index order; a member that cannot be
// extracted does not stop the others. False when any could not be, or when an unreadable entry
// ended the walk before the last.
bool ExtractAll(const ExtractionContext& with, const char* destination);

// --- an extraction planned whole, written by one thread or several ---

// One output of a planned extraction: where it goes below the destination and the bytes of the
// member that it copies, as the lookup of the member's name found them. The outputs of one run
// are distinct files, and none is a directory of another (ExtractionPlan decided so).
struct PlannedOutput {
  const char* relative;  // levels with "/" between them, a safe member path; the caller's
  uint32_t dataOffset;
  uint32_t storedSize;
  Status outcome;  // set by ExtractPlanned
};

struct ExtractionRun {
  FileHandle archive;
  const char* destination;  // opened by its path
  bool keepExisting;        // true: where anything lies already, fails with FileError::Exists
  unsigned workers;         // 1: everything in the calling thread
  ProgressMeter* progress;  // told of the copies when there is one worker; nullptr for none
};

// Writes the outputs. With one worker, in the calling thread and in order: each output's
// directories are made and entered (DestinationWalk), then its file is written. With more, the
// calling thread first makes every output's directories in order, then that many threads write
// the files, a run of outputs in one directory at a time (whole directories, or single members
// when they are large); they read the archive only at positions and touch no ArchiveFile. Either
// way `finished(context, i)` is called in the calling thread for every output in order, once its
// outcome is known, so what is reported does not depend on the number of workers. An output where
// a file lies already is replaced by a new file, never written into (unless keepExisting); with
// several workers these replacements are made by the calling thread after the new files.
void ExtractPlanned(const ExtractionRun& run, PlannedOutput* outputs, size_t count,
                    void (*finished)(void* context, size_t index), void* context);

#endif
