// The Archive: the program's one hold on an open archive. It is the archive file layer
// (archive_file.h: the file, its header and count, the index input and output, the status) with
// one member per operation, each of which forwards to the file that holds the operation:
//   open_walk.cpp: Open, FindFile, NextFile
//   extract.cpp: ExtractFile, ExtractFileIn, ExtractItem, ExtractFolder
//   insert.cpp: InsertFile, CopyFromFile
//   remove.cpp: RemoveFile
//   cleanup.cpp: Cleanup, FindFirstGap, FindTrailingSlack, MoveBlock
//   bare_edits.cpp: Repair, with the other edits without their protection
// Every operation reports its outcome in its result (a success flag, or a byte count where 0
// means failure); none throws. After a failure, status() says why.
#ifndef PELLMOR_ENGINE_ARCHIVE_H
#define PELLMOR_ENGINE_ARCHIVE_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/bare_edits.h"
#include "engine/cleanup.h"
#include "engine/crash_safe.h"
#include "engine/extract.h"
#include "engine/format.h"
#include "engine/insert.h"
#include "engine/open_walk.h"
#include "engine/remove.h"
#include "pellmor/status.h"

class Archive : public ArchiveFile {
 public:
  // --- open archive and entries ---
  // Closes the archive that is open, in every case, then opens the one at path: for reading,
  // shared with other readers, or for editing, alone (archive_file.h).
  bool Open(const char* path, ArchiveMode mode = ArchiveMode::ReadWrite) {
    return OpenArchive(*this, cursor, path, mode);
  }
  // The first entry of that name (byte for byte), or the first entry for nullptr. Returns the
  // Archive's cursor, restarted after the found entry, or nullptr.
  IndexCursor* FindFile(const char* name, EntryRecord& into) {
    return FindEntry(*this, cursor, name, into);
  }
  // The entry after the cursor; advances that cursor and no other. nullptr at the end.
  IndexCursor* NextFile(EntryRecord& into, IndexCursor* walk) {
    return NextEntry(*this, into, walk);
  }

  // --- extraction to disk ---
  bool ExtractFile(const char* outputPath, const char* archiveName) {
    return ::ExtractFile(Extracting(), outputPath, archiveName);
  }
  // Into the file `fileName` of a directory that a DestinationWalk (paths.h) entered; the whole
  // output path is for the trace of a failure.
  bool ExtractFileIn(DirectoryHandle directory, const char* fileName, const char* archiveName,
                     const char* outputPath) {
    return ::ExtractFileIn(Extracting(), directory, fileName, archiveName, outputPath);
  }
  // `plan`, when given, holds the outputs of the other calls of the same extraction (one
  // command of the front end): an output that one of them was given fails with Collision.
  bool ExtractItem(const char* destination, const char* folderPrefix, const char* itemName,
                   ExtractionPlan* plan = nullptr) {
    return ::ExtractItem(Extracting(), destination, folderPrefix, itemName, plan);
  }
  bool ExtractFolder(const char* destination, const char* parentPrefix, const char* folderName,
                     ExtractionPlan* plan = nullptr) {
    return ::ExtractFolder(Extracting(), destination, parentPrefix, folderName, plan);
  }

  // --- insert, remove, cleanup ---
  // The three edits are crash-safe (crash_safe.h) unless `mode` says otherwise: interrupted at
  // any point, the archive reads wholly as before or wholly as after the edit. They need room
  // past the end of the file for their protection and refuse with NoRoom, before the first
  // write, when the disk lacks it. A failed insert or remove puts the old index back; should the
  // disk take no more writes, the header may stay on the copy of the old index past the old end,
  // which reads as before.
  bool InsertFile(const char* archiveName, const char* sourcePath,
                  EditMode mode = EditMode::Protected) {
    return ::InsertFile(*this, archiveName, sourcePath, mode);
  }
  // Many files in one edit (insert.h): each source's status says whether it went in.
  bool InsertFiles(InsertSource* sources, uint32_t n, EditMode mode = EditMode::Protected) {
    return ::InsertFiles(*this, sources, n, mode);
  }
  bool CopyFromFile(uint32_t position, FileHandle source, uint32_t size) {
    return ::CopyFromFile(*this, position, source, size);
  }
  bool Repair(const RawIndex& entries) { return ::Repair(*this, entries); }
  bool RemoveFile(const char* archiveName, EditMode mode = EditMode::Protected) {
    return ::RemoveFile(*this, archiveName, mode);
  }
  // The entries at the n places of the index (ascending) in one edit (remove.h).
  bool RemoveEntries(const uint32_t* places, uint32_t n, EditMode mode = EditMode::Protected) {
    return ::RemoveEntries(*this, places, n, mode);
  }
  // Sorts the index by dataOffset, moves member data down over the holes, writes the index right
  // behind the data, updates the header and cuts the file after the terminator. bytesReclaimed is
  // the number of bytes by which the file became shorter: 0 after every failure and when there
  // was nothing to clean (then nothing is written). Every check that can refuse the work (a
  // damaged layout, a name that cannot be rewritten) runs before the first write. When a read or
  // write fails after data began to move, the header names the last complete index that was
  // written (the old one, or one naming copies of the moving blocks, or the index of the last
  // finished step), from which a later cleanup goes on; the first failure stays the reason.
  // LeftInconsistent says that even the header could not be left naming such an index.
  bool Cleanup(uint32_t& bytesReclaimed, EditMode mode = EditMode::Protected) {
    return ::Cleanup(*this, bytesReclaimed, mode, cleanupStepBytes);
  }
  bool FindFirstGap(const SortedBlocks& sorted, uint32_t& gapStart, uint32_t& gapEntry) {
    return ::FindFirstGap(*this, sorted, gapStart, gapEntry);
  }
  bool FindTrailingSlack(const SortedBlocks& sorted, uint32_t& slackEnd) {
    return ::FindTrailingSlack(*this, sorted, slackEnd);
  }
  bool MoveBlock(uint32_t destination, uint32_t source, uint32_t length,
                 uint32_t* moved = nullptr) {
    return ::MoveBlock(*this, destination, source, length, moved);
  }

  IndexCursor cursor = {};
  // The least data that one step of a protected cleanup moves, 0 for the engine's own choice
  // (cleanup.cpp). Tests set it small to cover cleanups of many steps on small archives.
  uint32_t cleanupStepBytes = 0;

 private:
  ExtractionContext Extracting() { return ExtractionContext{*this, cursor, extractBuffer_}; }

  MemoryBlock extractBuffer_;  // the copy buffer of extraction, taken once and kept
};

#endif
