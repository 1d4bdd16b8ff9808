// The archive file layer: file operations on the open archive, index input and output.
#include "engine/archive_file.h"

#include "engine/entry_blocks.h"
#include <cstring>

#include "support/support.h"

// --- file operations ---

bool ArchiveFile::OpenFile(const char* path, ArchiveMode mode) {
  indexCopy_.Drop();
  writable_ = mode == ArchiveMode::ReadWrite;
  unsigned access = mode == ArchiveMode::ReadWrite ? kFileReadWrite
                    : mode == ArchiveMode::Browse  ? kFileRead | kFileShareWrite
                                                   : kFileRead | kFileYieldToWriter;
  fileHandle = FileOpen(path, access, FileCreation::OpenExisting);
  if (fileHandle == kNoFile) return FailFile(ArchiveError::OpenFailed);
  if (mode == ArchiveMode::Browse && !FileStampOf(fileHandle, listed_)) {
    FileError reason = FileLastError();
    CloseFile();
    return Fail(Status(ArchiveError::OpenFailed, reason));
  }
  return true;
}

bool ArchiveFile::CloseFile() {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  if (browseHandle_ != kNoFile) EndEdit();
  indexCopy_.Drop();
  bool closed = FileClose(fileHandle);
  fileHandle = kNoFile;
  return closed;
}

bool ArchiveFile::BeginEdit(const char* path) {
  if (!IsOpen()) return Fail(ArchiveError::NoArchive);
  if (writable_) return true;
  // The check runs once write access is held: from then on no other program can change the file.
  FileHandle editing = FileOpen(path, kFileReadWrite, FileCreation::OpenExisting);
  if (editing == kNoFile) return FailFile(ArchiveError::OpenFailed);
  if (!Unchanged(editing)) {
    Status reason = status_;
    FileClose(editing);
    return Fail(reason);
  }
  browseHandle_ = fileHandle;
  fileHandle = editing;
  writable_ = true;
  return true;
}

void ArchiveFile::EndEdit() {
  if (browseHandle_ == kNoFile) return;
  Status kept = status_;
  FileClose(fileHandle);
  fileHandle = browseHandle_;
  browseHandle_ = kNoFile;
  writable_ = false;
  // A stamp that cannot be taken leaves one that the next edit will not match: it is refused.
  if (!FileStampOf(fileHandle, listed_)) listed_ = FileStamp{};
  status_ = kept;
}

bool ArchiveFile::CheckUnchanged() {
  if (!IsOpen()) return Fail(ArchiveError::NoArchive);
  return Unchanged(fileHandle);
}

bool ArchiveFile::Unchanged(FileHandle file) {
  FileStamp held;
  FileStamp now;
  if (!FileStampOf(fileHandle, held) || !FileStampOf(file, now)) {
    return FailFile(ArchiveError::ReadFailed);
  }
  // The path may lead to another file by now (renamed or replaced): the one held is the one read.
  bool same = now.volume == held.volume && now.file == held.file && now.volume == listed_.volume &&
              now.file == listed_.file && now.size == listed_.size &&
              now.modified == listed_.modified;
  if (same) {
    unsigned char read[kMaxHeaderSize];
    unsigned char expected[kMaxHeaderSize];
    unsigned char count[kWordSize];
    same = EncodeHeader(header, expected) == headerSize &&
           FileReadAt(file, 0, read, headerSize) == headerSize &&
           std::memcmp(read, expected, headerSize) == 0 &&
           FileReadAt(file, header.indexOffset, count, kWordSize) == kWordSize &&
           DecodeWord(count) == entryCount;
  }
  if (!same) return Fail(ArchiveError::Changed);
  return true;
}

uint32_t ArchiveFile::Read(void* buffer, uint32_t n) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  uint32_t got = FileRead(fileHandle, buffer, n);
  if (got < n) FailFile(ArchiveError::ReadFailed);
  return got;
}

uint32_t ArchiveFile::Write(const void* buffer, uint32_t n) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  indexCopy_.Drop();
  uint32_t put = FileWrite(fileHandle, buffer, n);
  if (put < n) FailFile(ArchiveError::WriteFailed);
  return put;
}

bool ArchiveFile::Seek(uint32_t position) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  if (!FileSeek(fileHandle, position)) return FailFile(ArchiveError::ReadFailed);
  return true;
}

// An empty file has size 0, so failure needs the separate value kFileSizeError.
uint32_t ArchiveFile::Size() {
  if (fileHandle == kNoFile) {
    Fail(ArchiveError::NoArchive);
    return kFileSizeError;
  }
  uint32_t size = FileSize(fileHandle);
  if (size == kFileSizeError) FailFile(ArchiveError::ReadFailed);
  return size;
}

bool ArchiveFile::Truncate(uint32_t position) {
  indexCopy_.Drop();
  // Seek also covers the case of no open archive, and a failed Seek must end the call: the cut
  // falls at the current position, wherever that is.
  if (!Seek(position)) return false;
  if (!FileTruncateHere(fileHandle)) return FailFile(ArchiveError::WriteFailed);
  return true;
}

bool ArchiveFile::ReadAt(uint32_t position, void* buffer, uint32_t n) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  if (FileReadAt(fileHandle, position, buffer, n) == n) return true;
  return FailFile(ArchiveError::ReadFailed);
}

bool ArchiveFile::WriteAt(uint32_t position, const void* buffer, uint32_t n) {
  return WriteSomeAt(position, buffer, n) == n;
}

uint32_t ArchiveFile::WriteSomeAt(uint32_t position, const void* buffer, uint32_t n) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  indexCopy_.Drop();
  uint32_t put = FileWriteAt(fileHandle, position, buffer, n);
  if (put < n) FailFile(ArchiveError::WriteFailed);
  return put;
}

bool ArchiveFile::Flush() {
  if (FileFlush(fileHandle)) return true;
  return FailFile(ArchiveError::WriteFailed);
}

// The lambda captures nothing and finds its file through `target`. The sink therefore holds a bare
// pointer to this ArchiveFile and must not outlive it; a short write through it leaves WriteFailed
// in the status.
ByteSink ArchiveFile::Sink() {
  auto writeAt = [](void* target, uint32_t position, const void* bytes, uint32_t n) -> uint32_t {
    ArchiveFile& file = *static_cast<ArchiveFile*>(target);
    return file.WriteSomeAt(position, bytes, n);
  };
  return ByteSink{writeAt, this};
}

// --- index input and output ---

uint32_t ArchiveFile::ReadHeader(ArchiveHeader& into) {
  // One byte per read until the separator, then the two words: the header's size is not known
  // before its separator is found.
  unsigned char bytes[kMaxHeaderSize];
  // For a version of 5 characters the separator ends at i = 6, the two words are read behind those
  // 7 bytes, and DecodeHeader gets 15 bytes, which is 5 + 10.
  for (uint32_t i = 0; i < kVersionScanLimit; ++i) {
    // NotArchive replaces the ReadFailed that Read has just set: a file that ends inside its
    // header is reported as no archive, not as a read error.
    if (Read(&bytes[i], 1) != 1) return Fail(ArchiveError::NotArchive);
    if (EndsWithSeparator(bytes, i + 1)) {
      if (Read(bytes + i + 1, kHeaderWordsSize) != kHeaderWordsSize) {
        return Fail(ArchiveError::NotArchive);
      }
      return DecodeHeader(bytes, i + 1 + kHeaderWordsSize, into);
    }
  }
  Trace("Version error\n");
  return Fail(ArchiveError::NotArchive);
}

bool ArchiveFile::WriteHeader(const ArchiveHeader& from) {
  unsigned char bytes[kMaxHeaderSize];
  uint32_t length = EncodeHeader(from, bytes);
  // A header that cannot be encoded is refused before the write, so the one in the file stays as
  // it is.
  if (length == 0) return Fail(ArchiveError::NotArchive);
  return WriteAt(0, bytes, length);
}

uint32_t ArchiveFile::ReadCount(const ArchiveHeader& from) {
  unsigned char word[kWordSize];
  if (!ReadAt(from.indexOffset, word, kWordSize)) {
    // A count of 0 is valid, hence the all-ones result for failure. The new status is built from
    // the one ReadAt left; with no archive open, NoArchive stands unchanged.
    if (IsOpen()) Fail(status_.As(ArchiveError::CountUnreadable));
    return 0xFFFFFFFFu;
  }
  return DecodeWord(word);
}

// Gives the bytes written, not the count, so that a caller can advance its position by the result.
// entryCount is left for the caller to update.
uint32_t ArchiveFile::WriteCount(uint32_t position, uint32_t count) {
  unsigned char word[kWordSize];
  EncodeWord(word, count);
  return WriteAt(position, word, kWordSize) ? kWordSize : 0;
}

uint32_t ArchiveFile::WriteTerminator(uint32_t position) { return WriteCount(position, 0); }

uint32_t ArchiveFile::ReadEntry(uint32_t position, EntryRecord& into) {
  // The index copy answers first, and 0 means it does not hold an entry at this position. A read
  // failure that it recorded there is reported again through the last error, so the caller sees
  // the same status as after a failed read of the file.
  if (uint32_t served = indexCopy_.Serve(position, into)) return served;
  FileError failure;
  if (indexCopy_.TakeReadFailure(position, failure)) {
    FileSetLastError(failure);
    return FailFile(ArchiveError::ReadFailed);
  }
  // Two reads: the name's length, then the name and the six words.
  unsigned char bytes[kMaxEntrySize];
  if (!ReadAt(position, bytes, kWordSize)) return 0;
  into.nameLength = DecodeWord(bytes);
  // The length comes from the file and sets the size of the next read, so it is checked before
  // `bytes` is filled any further. For a 12-byte name at position 100, 4 bytes are read at 100 and
  // 36 at 104, and the entry takes 40.
  if (into.nameLength > kMaxReadNameLength) {
    Trace("filepath length overflow\n");
    return Fail(ArchiveError::IndexUnreadable);
  }
  if (!ReadAt(position + kWordSize, bytes + kWordSize, into.nameLength + kEntryWordsSize)) {
    return 0;
  }
  return DecodeEntry(bytes, position, into);
}

uint32_t ArchiveFile::ReadEntries(uint32_t position, EntryRecord* into, uint32_t n) {
  uint32_t total = 0;
  uint32_t i = 0;
  // Where the index copy does not hold the run, it is read in large blocks; whatever that leaves
  // (an entry that cannot be read, one past 2^31) is read entry by entry below. Reading does
  // not make a copy: the editing operations that read the whole index write it next.
  if (IsOpen() && n != 0 && !indexCopy_.Covers(position)) {
    // ReadRun returns how many entries it filled and puts their bytes in total; position must move
    // by that total so that the loop below starts at the first entry still to be read.
    i = indexCopy_.ReadRun(fileHandle, position, into, n, total);
    position += total;
  }
  for (; i < n; ++i) {
    uint32_t length = ReadEntry(position, into[i]);
    if (length == 0) {
      Trace("Could not read header index %d\n", static_cast<int>(i));
      // i counts from the start of the whole run, including the entries that ReadRun filled. Those
      // before i stay filled in `into`, but the result of 0 makes the run a failure.
      return Fail(status_.As(ArchiveError::IndexUnreadable).At(i));
    }
    position += length;
    total += length;
  }
  return total;
}

// The entry is encoded in a local buffer first, so one that is refused leaves both the file and
// the index copy untouched.
uint32_t ArchiveFile::WriteEntry(uint32_t position, const EntryRecord& from) {
  unsigned char bytes[kMaxEntrySize];
  uint32_t length = EncodeEntry(from, bytes);
  if (length == 0) {
    // The trace texts are fixed and compared byte for byte: keep them, misspellings and all.
    Trace("GAHAHAHHA\n");
    return Fail(ArchiveError::NameTooLong);
  }
  return WriteAt(position, bytes, length) ? length : 0;
}

uint32_t ArchiveFile::WriteEntries(uint32_t position, const EntryRecord* from, uint32_t n) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < n;) {
    // The blocks stop before an entry that WriteEntry refuses (a name of more than 250 bytes, a
    // position from 2^31 on), which then fails through WriteEntry with its own trace and error.
    uint32_t failed = 0;
    uint32_t written = 0;
    // Of 5 entries where from[3] has a 251-byte name, the blocks write 0 to 2 and done is 3;
    // WriteEntry then refuses entry 3, which the status names. The three already written stay in
    // the file. `failed` counts from from + i, so i is added to it.
    uint32_t done = WriteEntryBlocks(Sink(), position, from + i, n - i, written, failed);
    if (done == kEntryBlocksFailed) {
      Trace("Could not write header\n");
      return Fail(status_.At(i + failed));
    }
    position += written;
    total += written;
    i += done;
    if (i == n) break;
    uint32_t length = WriteEntry(position, from[i]);
    if (length == 0) {
      Trace("Could not write header\n");
      return Fail(status_.At(i));
    }
    position += length;
    total += length;
    ++i;
  }
  // Fixed trace text, compared byte for byte (the misspelling included).
  Trace("%d file headers was written succesfully\n", static_cast<int>(n));
  return total;
}

bool ArchiveFile::WriteEntryRun(uint32_t& position, const RawIndex& entries, uint32_t from,
                                uint32_t to) {
  if (from >= to) return true;
  const uint32_t length = entries.RunLength(from, to);
  uint32_t put = WriteSomeAt(position, entries.Entry(from), length);
  // With entries of 40, 50 and 60 bytes from place 7 and put = 60, entry 7 is whole and place 8 is
  // named. position is not moved on failure.
  if (put != length) {
    // The first entry that did not reach the file whole.
    uint32_t failed = from;
    while (failed + 1 < to && entries.RunLength(from, failed + 1) <= put) ++failed;
    Trace("Could not write header\n");
    return Fail(status_.At(failed));
  }
  // Fixed trace text, compared byte for byte (the misspelling included).
  Trace("%d file headers was written succesfully\n", static_cast<int>(to - from));
  position += length;
  return true;
}

bool ArchiveFile::WriteIndexImage(uint32_t position, const RawIndex& entries, const uint32_t* order,
                                  const uint32_t* dataOffsets, uint32_t* reached) {
  bool noMemory = false;
  if (EncodeIndexImage(Sink(), position, entries, order, dataOffsets, noMemory, reached)) {
    return true;
  }
  // A failed write has already set the status through the sink, but running out of memory never
  // reaches the file and has to be reported here.
  if (noMemory) return Fail(ArchiveError::NoMemory);
  return false;
}

// --- the whole index ---

bool ArchiveFile::LoadIndex(MemoryBlock& block, EntryRecord*& entries) {
  entries = nullptr;
  if (!IsOpen()) return Fail(ArchiveError::NoArchive);
  if (entryCount == 0) return true;
  if (!block.Take(sizeof(EntryRecord) * entryCount)) return Fail(ArchiveError::NoMemory);
  EntryRecord* table = static_cast<EntryRecord*>(block.data());
  // entryCount is not 0 here, so a result of 0 can only mean failure. On success the table lives
  // in `block`, and entries is valid only as long as that memory is held.
  if (ReadEntries(header.indexOffset + kWordSize, table, entryCount) == 0) {
    block.Release();
    return false;
  }
  entries = table;
  return true;
}

bool ArchiveFile::WholeIndexCopy(IndexCache*& copy) {
  copy = nullptr;
  if (!IsOpen()) return Fail(ArchiveError::NoArchive);
  if (entryCount == 0) return true;
  IndexCache* held = IndexCopy();
  if (held == nullptr) return Fail(ArchiveError::NoMemory);
  // Readable() is the place of the first entry the copy lacks. Reading it again sets the detailed
  // status; should that read succeed, the copy is still incomplete, so the call fails with
  // IndexUnreadable all the same.
  if (!held->Complete()) {
    // The entry where the copy ends fails as its read from the file does.
    const uint32_t i = held->Readable();
    EntryRecord entry;
    if (ReadEntry(held->PositionOf(i), entry) != 0) Fail(ArchiveError::IndexUnreadable);
    Trace("Could not read header index %d\n", static_cast<int>(i));
    return Fail(status_.As(ArchiveError::IndexUnreadable).At(i));
  }
  copy = held;
  return true;
}

bool ArchiveFile::LoadIndex(IndexCache& into) {
  into.Drop();
  IndexCache* copy = nullptr;
  if (!WholeIndexCopy(copy)) return false;
  if (copy == nullptr) return true;
  // Handing the copy over keeps it alive through the caller's edit, whose first write would drop
  // it if it were still held here. `into` was emptied above, so the swap leaves nothing of use
  // behind.
  into.Swap(indexCopy_);
  indexCopy_.Drop();
  return true;
}

// Names of 251 to 256 bytes can be read but not written back by WriteEntry. Run this before the
// first write, so that such a name stops an edit while the index is still whole.
bool ArchiveFile::CheckRewritable(const RawIndex& entries, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    if (entries.NameLength(i) > kMaxWriteNameLength) {
      return Fail(Status(ArchiveError::NameTooLong, FileError::None, i));
    }
  }
  return true;
}

bool ArchiveFile::CheckRewritable(const EntryRecord* entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (entries[i].nameLength > kMaxWriteNameLength) {
      return Fail(Status(ArchiveError::NameTooLong, FileError::None, i));
    }
  }
  return true;
}

// A copy that is returned may still be incomplete, which WholeIndexCopy checks. nullptr comes
// without a status of its own, and the pointer is good only until the next write, Truncate, open
// or close.
IndexCache* ArchiveFile::IndexCopy() {
  if (!IsOpen() || entryCount == 0) return nullptr;
  if (!indexCopy_.Prepare(fileHandle, header.indexOffset + kWordSize, entryCount)) return nullptr;
  return &indexCopy_;
}

// Leaves the file handle, the index copy and the status alone, so a failure recorded before the
// call can still be read after it.
void ArchiveFile::Forget() {
  entryCount = 0;
  headerSize = 0;
  header = ArchiveHeader{};
}
