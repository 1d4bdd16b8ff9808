// Archive access: the file operations on the open archive, index input and output, Open, and
// the lookup and walk over the entries.
#include "engine/archive.h"

#include "engine/entry_blocks.h"
#include "support/support.h"

// The switch has no default; a value outside the enumeration falls through to the last return. The
// limits in the texts are written out and do not follow the constants.
const char* ArchiveErrorText(ArchiveError error) {
  switch (error) {
    case ArchiveError::None: return "no error";
    case ArchiveError::NoArchive: return "no archive is open";
    case ArchiveError::OpenFailed: return "cannot open archive";
    case ArchiveError::NotArchive: return "not an archive";
    case ArchiveError::TooManyEntries: return "too many entries";
    case ArchiveError::CountUnreadable: return "index unreadable: no entry count";
    case ArchiveError::IndexUnreadable: return "index unreadable";
    case ArchiveError::NotFound: return "no such member";
    case ArchiveError::OutputFailed: return "cannot create output";
    case ArchiveError::OutputWriteFailed: return "cannot write output";
    case ArchiveError::UnsafeName: return "unsafe member name";
    case ArchiveError::PathTooLong: return "path too long";
    case ArchiveError::SourceFailed: return "cannot read source file";
    case ArchiveError::SourceChanged: return "changed while being read";
    case ArchiveError::ReadFailed: return "cannot read archive";
    case ArchiveError::WriteFailed: return "cannot write archive";
    case ArchiveError::NameTooLong: return "name longer than 250 bytes";
    case ArchiveError::IndexFull: return "archive holds the maximum of 65535 entries";
    case ArchiveError::NoMemory: return "out of memory";
    case ArchiveError::DamagedLayout: return "damaged archive layout";
    case ArchiveError::LeftInconsistent:
      return "archive left inconsistent: its index no longer matches the data";
    case ArchiveError::NoRoom: return "not enough free space on the disk";
  }
  return "unknown error";
}

// Returns false so that a caller can record and return in one statement; in the functions that
// return a count it becomes 0, their failure value. Clearing fileError keeps an old system reason
// from being shown with this error.
bool Archive::Fail(ArchiveError error) {
  lastError = error;
  fileError = FileError::None;
  return false;
}

// Takes the reason from the file primitives' last error, so it must run before another primitive
// replaces that.
bool Archive::FailFile(ArchiveError error) {
  lastError = error;
  fileError = FileLastError();
  return false;
}

// --- file operations ---

bool Archive::OpenFile(const char* path) {
  // The copy describes the file that was open before.
  indexCopy_.Drop();
  fileHandle = FileOpen(path, kFileReadWrite, FileCreation::OpenExisting);
  if (fileHandle == kNoFile) return FailFile(ArchiveError::OpenFailed);
  return true;
}

bool Archive::CloseFile() {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  indexCopy_.Drop();
  bool closed = FileClose(fileHandle);
  // The handle is given up even when closing fails, so the archive counts as closed either way.
  fileHandle = kNoFile;
  return closed;
}

// Read, Write and Seek clear the primitives' last error first: a short read at the end of the
// file sets none, and the reason shown must not be one left over from an earlier failure.
uint32_t Archive::Read(void* buffer, uint32_t n) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  FileSetLastError(FileError::None);
  uint32_t got = FileRead(fileHandle, buffer, n);
  // A short read records the error but still returns the bytes it got, so callers compare the
  // result with n.
  if (got < n) FailFile(ArchiveError::ReadFailed);
  return got;
}

uint32_t Archive::Write(const void* buffer, uint32_t n) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  // The bytes written may belong to the index, so the copy is dropped even if the write then
  // fails. The next lookup prepares a new one.
  indexCopy_.Drop();
  FileSetLastError(FileError::None);
  uint32_t put = FileWrite(fileHandle, buffer, n);
  if (put < n) FailFile(ArchiveError::WriteFailed);
  return put;
}

bool Archive::Seek(uint32_t position) {
  if (fileHandle == kNoFile) return Fail(ArchiveError::NoArchive);
  FileSetLastError(FileError::None);
  if (!FileSeek(fileHandle, position)) return FailFile(ArchiveError::ReadFailed);
  return true;
}

uint32_t Archive::Size() {
  if (fileHandle == kNoFile) {
    Fail(ArchiveError::NoArchive);
    // Failure has its own value here because 0 is a valid file size.
    return kFileSizeError;
  }
  uint32_t size = FileSize(fileHandle);
  if (size == kFileSizeError) FailFile(ArchiveError::ReadFailed);
  return size;
}

bool Archive::Truncate(uint32_t position) {
  indexCopy_.Drop();
  // The file is cut at its current position, so the seek has to succeed first.
  if (!Seek(position)) return false;
  if (!FileTruncateHere(fileHandle)) return FailFile(ArchiveError::WriteFailed);
  return true;
}

// --- index input and output ---

uint32_t Archive::ReadHeader(ArchiveHeader& into) {
  // The version text has no stored length: it is read byte by byte until two spaces end it.
  // Reaching kVersionScanLimit without them means that this is not an archive.
  for (uint32_t i = 0; i < kVersionScanLimit; ++i) {
    if (Read(&into.versionText[i], 1) != 1) return Fail(ArchiveError::NotArchive);
    // Starting at index 2 leaves at least one byte of text before the two spaces.
    if (i >= 2 && into.versionText[i - 1] == ' ' && into.versionText[i] == ' ') {
      // The first space becomes the terminator, and the length is kept beside it because the text
      // may itself hold zero bytes.
      into.versionText[i - 1] = '\0';
      into.versionLength = i - 1;
      unsigned char words[kHeaderWordsSize];
      if (Read(words, kHeaderWordsSize) != kHeaderWordsSize) return Fail(ArchiveError::NotArchive);
      into.indexOffset = DecodeWord(words);
      into.headerExtra = DecodeWord(words + kWordSize);
      // This is the size of the whole header. For "1.1" and two spaces i ends at 4: 3 bytes of
      // text, 2 spaces and two 4-byte words make 13.
      return i + 9;
    }
  }
  Trace("Version error\n");
  return Fail(ArchiveError::NotArchive);
}

bool Archive::WriteHeader(const ArchiveHeader& from) {
  // The version text goes back as the bytes that were read, zero bytes included, so that the
  // header keeps its size and the next Open finds the same separator.
  unsigned char bytes[kVersionScanLimit + kHeaderFixedSize];
  uint32_t length = from.versionLength;
  // The bound protects the buffer, and an empty text is refused because ReadHeader would not
  // recognise the separator after it.
  if (length == 0 || length > kMaxVersionLength) return Fail(ArchiveError::NotArchive);
  CopyBytes(bytes, from.versionText, length);
  bytes[length] = ' ';
  bytes[length + 1] = ' ';
  EncodeWord(bytes + length + 2, from.indexOffset);
  EncodeWord(bytes + length + 6, from.headerExtra);
  uint32_t total = length + kHeaderFixedSize;
  return Seek(0) && Write(bytes, total) == total;
}

uint32_t Archive::ReadCount(const ArchiveHeader& from) {
  unsigned char word[kWordSize];
  if (!Seek(from.indexOffset) || Read(word, kWordSize) != kWordSize) {
    // Only lastError is replaced, so fileError still holds the system's reason. Without an open
    // archive, NoArchive stays.
    if (IsOpen()) lastError = ArchiveError::CountUnreadable;
    return 0xFFFFFFFFu;
  }
  return DecodeWord(word);
}

uint32_t Archive::WriteCount(uint32_t position, uint32_t count) {
  unsigned char word[kWordSize];
  EncodeWord(word, count);
  if (!Seek(position) || Write(word, kWordSize) != kWordSize) return 0;
  return kWordSize;
}

// The terminator is a zero word, which has the same form as a count of 0.
uint32_t Archive::WriteTerminator(uint32_t position) { return WriteCount(position, 0); }

// Tries the index copy, then a failure that the copy has recorded for this position, then the
// file. The result is the entry's length on disk, which includes a fixed part and so is never 0 on
// success.
uint32_t Archive::ReadEntry(uint32_t position, EntryRecord& into) {
  if (uint32_t served = indexCopy_.Serve(position, into)) return served;
  FileError failure;
  if (indexCopy_.TakeReadFailure(position, failure)) {
    // FailFile reads the last error, so the recorded reason is put back before the call.
    FileSetLastError(failure);
    return FailFile(ArchiveError::ReadFailed);
  }
  if (!Seek(position)) return 0;
  unsigned char word[kWordSize];
  if (Read(word, kWordSize) != kWordSize) return 0;
  into.nameLength = DecodeWord(word);
  // The length comes from the file and must be checked before that many bytes are read into the
  // name.
  if (into.nameLength > kMaxReadNameLength) {
    Trace("filepath length overflow\n");
    return Fail(ArchiveError::IndexUnreadable);
  }
  if (Read(into.name, into.nameLength) != into.nameLength) return 0;
  into.name[into.nameLength] = '\0';
  unsigned char words[kEntryWordsSize];
  if (Read(words, kEntryWordsSize) != kEntryWordsSize) return 0;
  into.storedSize = DecodeWord(words);
  into.secondSize = DecodeWord(words + 4);
  into.dataOffset = DecodeWord(words + 8);
  into.extra1 = DecodeWord(words + 12);
  into.extra2 = DecodeWord(words + 16);
  into.extra3 = DecodeWord(words + 20);
  into.entryPos = position;
  // The fixed part is the length word and six more words, 28 bytes, so an entry with a 10-byte
  // name takes 38 and the next one starts there.
  into.entryLength = into.nameLength + kEntryFixedSize;
  return into.entryLength;
}

// Returns the bytes that the n entries take, or 0 if one of them fails; errorEntry is then its
// index within this run.
uint32_t Archive::ReadEntries(uint32_t position, EntryRecord* into, uint32_t n) {
  uint32_t total = 0;
  uint32_t i = 0;
  // Where the index copy does not hold the run, it is read in large blocks; whatever that leaves
  // (an entry that cannot be read, one past 2^31) is read entry by entry below. Reading does
  // not make a copy: the editing operations that read the whole index write it next.
  if (IsOpen() && n != 0 && !indexCopy_.Covers(position)) {
    // Returns how many entries it read and sets their bytes in total, so the loop below starts at
    // the first one left over.
    i = indexCopy_.ReadRun(fileHandle, position, into, n, total);
    position += total;
  }
  for (; i < n; ++i) {
    uint32_t length = ReadEntry(position, into[i]);
    if (length == 0) {
      Trace("Could not read header index %d\n", static_cast<int>(i));
      // Set directly rather than through Fail, which would erase the file error that ReadEntry
      // left.
      lastError = ArchiveError::IndexUnreadable;
      errorEntry = i;
      return 0;
    }
    position += length;
    total += length;
  }
  return total;
}

uint32_t Archive::WriteEntry(uint32_t position, const EntryRecord& from) {
  if (!Seek(position)) return 0;
  // Checked before the copy, because the buffer below has room for a name of this length at most.
  if (from.nameLength > kMaxWriteNameLength) {
    // The trace texts are fixed and compared byte for byte: keep them, misspellings and all.
    Trace("GAHAHAHHA\n");
    return Fail(ArchiveError::NameTooLong);
  }
  // The entry is put together in memory and goes out in a single Write.
  unsigned char bytes[kMaxWriteNameLength + kEntryFixedSize];
  EncodeWord(bytes, from.nameLength);
  CopyBytes(bytes + kWordSize, from.name, from.nameLength);
  unsigned char* words = bytes + kWordSize + from.nameLength;
  EncodeWord(words, from.storedSize);
  EncodeWord(words + 4, from.secondSize);
  EncodeWord(words + 8, from.dataOffset);
  EncodeWord(words + 12, from.extra1);
  EncodeWord(words + 16, from.extra2);
  EncodeWord(words + 20, from.extra3);
  uint32_t length = from.nameLength + kEntryFixedSize;
  if (Write(bytes, length) != length) return 0;
  return length;
}

uint32_t Archive::WriteEntries(uint32_t position, const EntryRecord* from, uint32_t n) {
  uint32_t failed = 0;
  uint32_t total = WriteEntryBlocks(*this, position, from, n, failed);
  // With n of 0 a total of 0 is a success, so callers must not take every 0 for a failure.
  if (n != 0 && total == 0) {
    Trace("Could not write header\n");
    errorEntry = failed;
    return 0;
  }
  // Fixed trace text, compared byte for byte (the misspelling included).
  Trace("%d file headers was written succesfully\n", static_cast<int>(n));
  return total;
}

// --- open archive and entries ---

bool Archive::Open(const char* path) {
  if (fileHandle != kNoFile) CloseFile();
  // Everything from the previous archive is cleared before the new file is tried, so a failed Open
  // leaves no old count or cursor behind.
  entryCount = 0;
  headerSize = 0;
  header = ArchiveHeader{};
  cursor = IndexCursor{};
  lastError = ArchiveError::None;
  if (!OpenFile(path)) {
    Trace("Could not open file\n");
    return false;
  }
  headerSize = ReadHeader(header);
  if (headerSize == 0) {
    Trace("Invalid rfa header\n");
    CloseFile();
    // A header that failed to parse may hold 128 bytes without a terminator.
    header = ArchiveHeader{};
    return Fail(ArchiveError::NotArchive);
  }
  uint32_t count = ReadCount(header);
  // The 0xFFFFFFFF that ReadCount returns on failure is above the limit too and ends up here. A
  // damaged file can hold that same value as its count, so lastError decides which reason is
  // given.
  if (count > kMaxEntryCount) {
    Trace("Too many files\n");
    ArchiveError reason =
        lastError == ArchiveError::CountUnreadable ? lastError : ArchiveError::TooManyEntries;
    CloseFile();
    headerSize = 0;
    header = ArchiveHeader{};
    return Fail(reason);
  }
  entryCount = count;
  Trace("Version is \"%s\"\n", header.versionText);
  Trace("Number of files: %d\n", static_cast<int>(entryCount));
  lastError = ArchiveError::None;
  return true;
}

// False means that there is no copy to use, not that the archive is bad: callers then read from
// the file. The entries start right after the count word.
bool Archive::PrepareIndexCopy() {
  if (!IsOpen() || entryCount == 0) return false;
  return indexCopy_.Prepare(fileHandle, header.indexOffset + kWordSize, entryCount);
}

// Finds the first entry of that name, or the first entry of all when name is null. The result
// points to the archive's own cursor, which the next call overwrites; a walk that must outlast it
// needs its own copy.
IndexCursor* Archive::FindFile(const char* name, EntryRecord& into) {
  uint32_t position = header.indexOffset + kWordSize;
  uint32_t i = 0;
  if (PrepareIndexCopy() && name != nullptr) {
    // The name table holds the first entry of each name among the entries that read; only when
    // none of them matches does the scan go on, from the file, where they end.
    uint32_t found;
    if (indexCopy_.FindName(name, found)) {
      indexCopy_.Fill(found, into);
      cursor.nextPos = into.entryPos + into.entryLength;
      // entriesRead counts the entry just found, so its place in the index is entriesRead - 1.
      cursor.entriesRead = found + 1;
      lastError = ArchiveError::None;
      return &cursor;
    }
    // If 60 of 100 entries are in the copy, the scan goes on at entry 60 and the record holds
    // entry 59.
    i = indexCopy_.Readable();
    position = indexCopy_.PositionOf(i);
    if (i > 0) indexCopy_.Fill(i - 1, into);  // the record holds the last entry scanned
  }
  for (; i < entryCount; ++i) {
    uint32_t length = ReadEntry(position, into);
    if (length == 0) {
      lastError = ArchiveError::IndexUnreadable;
      errorEntry = i;
      return nullptr;
    }
    // The comparison ends at a zero byte and does not look at nameLength, so a caller that needs
    // the exact name must compare the length itself.
    if (name == nullptr || TextCompare(name, into.name) == 0) {
      cursor.nextPos = into.entryPos + into.entryLength;
      cursor.entriesRead = i + 1;
      lastError = ArchiveError::None;
      return &cursor;
    }
    position += length;
  }
  Trace("Findfile \"%s\" failed\n", name != nullptr ? name : "(null)");
  // Without an open archive the loop has no entries to read, and that case is told apart here from
  // a name that is missing.
  lastError = IsOpen() ? ArchiveError::NotFound : ArchiveError::NoArchive;
  return nullptr;
}

IndexCursor* Archive::NextFile(EntryRecord& into, IndexCursor* walk) {
  // The end of the walk and a failure both return null; lastError is None for the end and
  // IndexUnreadable for a failure.
  if (walk->entriesRead >= entryCount) {
    lastError = ArchiveError::None;
    return nullptr;
  }
  // The result can be ignored, as ReadEntry goes to the file when the copy does not serve.
  PrepareIndexCopy();
  if (ReadEntry(walk->nextPos, into) == 0) {
    lastError = ArchiveError::IndexUnreadable;
    errorEntry = walk->entriesRead;
    return nullptr;
  }
  // The cursor moves only after a successful read, so a failure leaves it at the entry that
  // errorEntry names.
  walk->nextPos = into.entryPos + into.entryLength;
  walk->entriesRead += 1;
  return walk;
}

// --- the whole index ---

bool Archive::LoadIndex(MemoryBlock& block, EntryRecord*& entries) {
  entries = nullptr;
  if (!IsOpen()) return Fail(ArchiveError::NoArchive);
  // An empty index is a success with entries still null, so callers go by the result and not by
  // the pointer.
  if (entryCount == 0) return true;
  if (!block.Take(sizeof(EntryRecord) * entryCount)) return Fail(ArchiveError::NoMemory);
  EntryRecord* table = static_cast<EntryRecord*>(block.data());
  if (ReadEntries(header.indexOffset + kWordSize, table, entryCount) == 0) {
    // The memory is given back at once, so a failed load leaves no half-filled table in the block.
    block.Release();
    return false;
  }
  // The table lies inside the block and is valid only as long as the block keeps its memory.
  entries = table;
  return true;
}

// Finds the first entry that WriteEntry would refuse without touching the file, so a caller can
// learn of it before it changes anything.
bool Archive::CheckRewritable(const EntryRecord* entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (entries[i].nameLength > kMaxWriteNameLength) {
      errorEntry = i;
      return Fail(ArchiveError::NameTooLong);
    }
  }
  return true;
}
