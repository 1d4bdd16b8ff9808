// Insert or replace a member, and the pieces of it that the bare sequence (bare_edits.cpp)
// shares.
#ifndef PELLMOR_ENGINE_INSERT_H
#define PELLMOR_ENGINE_INSERT_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/crash_safe.h"

// Inserts the file at sourcePath as the member archiveName, replacing a member of that name.
bool InsertFile(ArchiveFile& file, const char* archiveName, const char* sourcePath, EditMode mode);

// Copies size bytes from the open disk file `source`, from its current read position, into the
// archive from `position`.
bool CopyFromFile(ArchiveFile& file, uint32_t position, FileHandle source, uint32_t size);

// The file being inserted, closed on every way out of InsertFile.
class SourceFile {
 public:
  explicit SourceFile(const char* path)
      : handle_(FileOpen(path, kFileRead, FileCreation::OpenExisting)) {}
  ~SourceFile() { Close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool IsOpen() const { return handle_ != kNoFile; }
  FileHandle handle() const { return handle_; }
  void Close() {
    if (handle_ != kNoFile) FileClose(handle_);
    handle_ = kNoFile;
  }

 private:
  FileHandle handle_;
};

// An insert as it stands when every check has passed, before the first write.
struct InsertPlan {
  const EntryRecord* entries;  // the old index
  uint32_t count;              // its entries
  uint32_t match;              // the entry replaced, or count for a new name
  EntryRecord entry;           // the new entry, or the replacing one
  uint32_t oldIndex;           // where the new data goes
  uint32_t newIndex;           // where the new index goes, right behind the data
  uint32_t newIndexEnd;        // the end of the new index
  uint32_t newCount;
};

// The bare writes of an insert, in their order: the data over the old index, the entries behind
// it, the terminator, the count word. The source is closed once its data is copied.
bool WriteInsertion(ArchiveFile& file, const InsertPlan& plan, SourceFile& source);

#endif
