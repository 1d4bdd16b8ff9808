// The archive file layer: the open archive file, the copy of its header and count, exact reads
// and writes at a position, the index input and output, the copy of the index and the status of
// the last operation. Every operation of the engine works through it; it knows none of them.
//
// Results are plain: a success flag, or a byte count where 0 means failure. After a failure the
// status says why. Each read and write clears the primitives' last error first: a short read at
// the end of the file sets none, and the reason shown must not be one left over from an earlier
// failure.
#ifndef PELLMOR_ENGINE_ARCHIVE_FILE_H
#define PELLMOR_ENGINE_ARCHIVE_FILE_H

#include <cstdint>

#include "engine/file.h"
#include "engine/format.h"
#include "engine/index_cache.h"
#include "pellmor/progress.h"
#include "pellmor/status.h"
#include "support/support.h"
#include "pellmor/modes.h"

class ArchiveFile {
 public:
  ArchiveFile() = default;
  // The open archive, if any, is closed with its holder; one holder per open file.
  ~ArchiveFile() { CloseFile(); }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // --- the status ---
  const Status& status() const { return status_; }
  // Sets the status and returns false, for `return file.Fail(...)`. To keep a first failure
  // while cleaning up after it, take a copy of status() and fail with the copy at the end.
  bool Fail(const Status& status) {
    status_ = status;
    return false;
  }
  bool Fail(ArchiveError error) { return Fail(Status(error)); }
  // A failure whose reason the file primitives reported.
  bool FailFile(ArchiveError error) { return Fail(Status(error, FileLastError())); }
  // Clears the status and returns true.
  bool Succeed() {
    status_ = Status();
    return true;
  }

  // --- file operations on fileHandle ---
  bool OpenFile(const char* path, ArchiveMode mode = ArchiveMode::ReadWrite);
  bool CloseFile();
  bool IsOpen() const { return fileHandle != kNoFile; }
  // Whether the open archive may be edited: opened with ReadWrite, or in an edit of Browse.
  bool IsWritable() const { return fileHandle != kNoFile && writable_; }
  // The Browse mode's edits and its check that the file is still the one read (Archive,
  // pellmor/archive.h, tells the whole contract).
  bool BeginEdit(const char* path);
  void EndEdit();
  bool CheckUnchanged();
  // The first check of every edit: an archive is open, and for writing.
  bool CanEdit() {
    if (!IsOpen()) return Fail(ArchiveError::NoArchive);
    if (!writable_) return Fail(ArchiveError::OpenForReading);
    return true;
  }
  uint32_t Read(void* buffer, uint32_t n);
  uint32_t Write(const void* buffer, uint32_t n);
  // True only when the position afterwards equals the one asked for; 2^31 or more fails.
  bool Seek(uint32_t position);
  // Size of the archive file; leaves the position at 0.
  uint32_t Size();
  // Seek to position, then make it the end of the file.
  bool Truncate(uint32_t position);
  // Exact reads and writes at a position: true only when all n bytes moved. They leave the
  // current position unspecified: Read and Write after them seek first. (Threads that share the
  // handle read it with FileReadAt, which sets no status.)
  bool ReadAt(uint32_t position, void* buffer, uint32_t n);
  bool WriteAt(uint32_t position, const void* buffer, uint32_t n);
  // Forces what was written to the disk; false with WriteFailed when the disk reports an error.
  bool Flush();
  // The sink through which block writers put bytes into this file.
  ByteSink Sink();

  // --- index input and output; each but ReadHeader positions the file itself ---
  // Header size H (version length + 10), or 0 on failure. Reads from the current position.
  uint32_t ReadHeader(ArchiveHeader& into);
  bool WriteHeader(const ArchiveHeader& from);
  // The count word at from.indexOffset, or 0xFFFFFFFF on failure.
  uint32_t ReadCount(const ArchiveHeader& from);
  uint32_t WriteCount(uint32_t position, uint32_t count);
  // nameLength + 28, or 0 on failure (name longer than 256 bytes included).
  uint32_t ReadEntry(uint32_t position, EntryRecord& into);
  // Total bytes of the n entries, or 0 on failure and for n == 0.
  uint32_t ReadEntries(uint32_t position, EntryRecord* into, uint32_t n);
  // nameLength + 28, or 0 on failure; a name longer than 250 bytes writes nothing and fails.
  uint32_t WriteEntry(uint32_t position, const EntryRecord& from);
  uint32_t WriteEntries(uint32_t position, const EntryRecord* from, uint32_t n);
  uint32_t WriteTerminator(uint32_t position);
  // Entries from..to-1 of `entries`, byte for byte as they were read, in one write from
  // `position`, which moves past them; an empty run writes nothing. Traces as WriteEntries does.
  bool WriteEntryRun(uint32_t& position, const RawIndex& entries, uint32_t from, uint32_t to);
  // A whole index of the entries at position, as they were read (names of up to 256 bytes), in
  // the order `order` gives and naming dataOffsets[p] at place p where given; no trace. See
  // EncodeIndexImage, which also tells what `reached`.
  bool WriteIndexImage(uint32_t position, const RawIndex& entries, const uint32_t* order = nullptr,
                       const uint32_t* dataOffsets = nullptr, uint32_t* reached = nullptr);

  // --- the whole index, for the operations that rewrite it ---
  // Reads all entryCount entries from indexOffset + 4 into a table taken in `block`. True with
  // entries == nullptr when the archive has no entries. False (nothing taken) when no archive is
  // open, memory is short or an entry cannot be read.
  bool LoadIndex(MemoryBlock& block, EntryRecord*& entries);
  // The whole index for the operations that rewrite it, as the index copy holds it: the copy
  // moves into `into` (the archive reads its index again at the next lookup). True with an empty
  // copy when the archive has no entries. False when no archive is open, memory is short or an
  // entry cannot be read, which is then named as ReadEntries names it.
  bool LoadIndex(IndexCache& into);
  // The index copy for a reader of the whole index: true with `copy` holding every entry
  // (nullptr when the archive has none); false as LoadIndex fails.
  bool WholeIndexCopy(IndexCache*& copy);
  // True when every one of the n entries can be written back (names of at most 250 bytes);
  // otherwise false with NameTooLong naming the first that cannot.
  bool CheckRewritable(const EntryRecord* entries, uint32_t n);
  // The same for entries from..to-1, named by their place in `entries`.
  bool CheckRewritable(const RawIndex& entries, uint32_t from, uint32_t to);
  // The index copy for the open archive's header and count, read if it is not held; nullptr when
  // none can be had and the file has to be read.
  IndexCache* IndexCopy();
  // Forgets the archive's header and count (no archive open, or one that failed to open).
  void Forget();

  FileHandle fileHandle = kNoFile;
  ArchiveHeader header = {};
  uint32_t entryCount = 0;
  uint32_t headerSize = 0;

  // Hears of the bytes that extraction, insert and cleanup copy; it changes nothing they do.
  ProgressMeter progress;

 private:
  // WriteAt that gives the bytes written, for a sink to tell where a short write stopped.
  uint32_t WriteSomeAt(uint32_t position, const void* buffer, uint32_t n);

  // Whether `file` is the one held and still the one that `listed_` and the header describe.
  bool Unchanged(FileHandle file);

  Status status_;
  bool writable_ = false;
  // Browse: the handle that reads between edits, kept while an edit writes through fileHandle;
  // and what the file was when it was last read or edited by this holder.
  FileHandle browseHandle_ = kNoFile;
  FileStamp listed_ = {};
  // Every write and Truncate drop it, as do OpenFile and CloseFile: nothing else changes the
  // file.
  IndexCache indexCopy_;
};

#endif
