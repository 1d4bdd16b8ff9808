// Insert or replace members, one file or many in one edit, and the pieces of it that the bare
// sequence (bare_edits.cpp) shares.
#ifndef PELLMOR_ENGINE_INSERT_H
#define PELLMOR_ENGINE_INSERT_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/crash_safe.h"
#include "pellmor/modes.h"

// Inserts the n sources in one edit, as single inserts of them in this order would: each
// replaces the first member of its name (a member that an earlier source added included) and
// keeps its place and extra words, or is appended. A source that cannot be opened or read, or
// whose name is too long, is left out and leaves no trace: the result is byte for byte what the
// single inserts of the sources that went in leave (past the new index's terminator, bytes that
// a source left out had copied may stay in the file's old length, where no reader looks).
// Refused as a whole before the first write: what would break a limit if every source went in
// (65535 members, 2 GiB), an entry that cannot be rewritten, a damaged layout, too little room.
// True when the edit stands, with the sources that were not left out; false when it was refused
// or failed (the archive reads as before) or no source could go in, with the reason in the
// status (the first source's own when none could go in).
bool InsertFiles(ArchiveFile& file, InsertSource* sources, uint32_t n, EditMode mode);

// InsertFiles of the n sources together with the removal of the m entries at `removals`
// (ascending places of the old index, none of them the entry that a source replaces), in one
// edit with one switch of the index. With removals it stands even when no source goes in.
bool InsertAndRemove(ArchiveFile& file, InsertSource* sources, uint32_t n, const uint32_t* removals,
                     uint32_t m, EditMode mode);

// The insert of one file: InsertFiles of one source, failing with its reason when it is left out.
bool InsertFile(ArchiveFile& file, const char* archiveName, const char* sourcePath, EditMode mode);

// The file being inserted, closed on every way out of InsertFile. Its stamp when it was opened
// tells whether another program wrote it while it was copied (a log, a file being downloaded),
// which would store a mix of old and new bytes.
class SourceFile {
 public:
  explicit SourceFile(const char* path)
      : handle_(FileOpen(path, kFileRead, FileCreation::OpenExisting)) {
    if (handle_ != kNoFile && !FileStampOf(handle_, opened_)) {
      FileError reason = FileLastError();  // the close that follows would set its own
      Close();
      FileSetLastError(reason);
    }
  }
  ~SourceFile() { Close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool IsOpen() const { return handle_ != kNoFile; }
  FileHandle handle() const { return handle_; }
  // The size the file had when it was opened.
  uint64_t size() const { return opened_.size; }
  // Whether the file opened is the one `found` describes, as it was then.
  bool Is(const PathInfo& found) const { return SameFileState(StampOf(found), opened_); }
  // Whether the file is still as it was opened (SameFileState), of `size` bytes.
  bool Unchanged(uint32_t size) const {
    FileStamp now;
    return FileStampOf(handle_, now) && SameFileState(opened_, now) && now.size == size;
  }
  void Close() {
    if (handle_ != kNoFile) FileClose(handle_);
    handle_ = kNoFile;
  }

 private:
  FileHandle handle_;
  FileStamp opened_ = {};
};

// An insert as it stands when every check has passed, before the first write, and what the
// writes made of it.
struct InsertPlan {
  RawIndex entries;  // the old index
  uint32_t count;    // its entries
  InsertSource* sources;
  const uint32_t* sizes;  // each source's size as measured; kFileSizeError for one left out
  uint32_t n;
  uint32_t oldIndex;  // where the new data goes: the old index, or past the blocks behind it
  // Room for the new index: per old entry the source that replaces it (kNoSource if none), and
  // per entry that the sources add, in order, the first and the last source that went in with
  // its name (the last one's data is the member's; a name that went in twice is a replace).
  uint32_t* replacedBy;
  uint32_t* addedFirst;
  uint32_t* addedLast;
  uint32_t* firstOld;   // per source: the first old entry of its name, or kNoSource
  uint32_t* sameName;   // per source: the first source of its name
  uint32_t* addedSlot;  // per source that is first of its name: its place in `added`, or kNoSource
  uint32_t* offsets;    // per source: where its data went
  uint32_t removedCount;  // old entries left out of the new index (marked kRemovedEntry)
  // Set by WriteInsertion:
  uint32_t addedCount;
  uint32_t newIndex;     // where the new index goes, right behind the data
  uint32_t newIndexEnd;  // the end of the new index
  uint32_t newCount;
  uint32_t inserted;  // the sources that went in
};
constexpr uint32_t kNoSource = 0xFFFFFFFFu;
// In replacedBy: the old entry is removed.
constexpr uint32_t kRemovedEntry = 0xFFFFFFFEu;

// The bare writes of an insert, in their order: each source's data behind the previous one's,
// from the old index's place, then the entries behind the data, the terminator, the count word.
// False when writing the archive failed; a source that fails is left out, with its status.
bool WriteInsertion(ArchiveFile& file, InsertPlan& plan);

// Fails with the reason of the first source that was left out: an insert that none could go in.
bool FailWithFirstSource(ArchiveFile& file, const InsertPlan& plan);

#endif
