// The Archive: the program's one hold on an open archive file, its index input and output, and
// the operations on it. Every operation reports its outcome in its result (a success flag, or a
// byte count where 0 means failure); none throws. After a failure, lastError says why.
#ifndef PELLMOR_ENGINE_ARCHIVE_H
#define PELLMOR_ENGINE_ARCHIVE_H

#include <cstdint>

#include "engine/file.h"
#include "engine/format.h"
#include "engine/index_cache.h"
#include "engine/progress.h"
#include "support/support.h"

struct ArchiveHeader {
  char versionText[kVersionScanLimit];  // zero-terminated where the separator began
  uint32_t versionLength;               // bytes of version text as read; written back as such
  uint32_t indexOffset;
  uint32_t headerExtra;
};

struct EntryRecord {
  uint32_t entryPos;     // file position at which the entry was read
  uint32_t entryLength;  // nameLength + 28
  uint32_t nameLength;
  char name[kMaxReadNameLength + 1];
  uint32_t storedSize;
  uint32_t secondSize;
  uint32_t dataOffset;
  uint32_t extra1;
  uint32_t extra2;
  uint32_t extra3;
};

struct IndexCursor {
  uint32_t nextPos;      // position of the entry after the last one read
  uint32_t entriesRead;  // entries passed so far, counted from the first entry of the index
};

// Why the last operation failed. Results stay plain flags and counts; this is the reason that a
// caller may show.
enum class ArchiveError {
  None,
  NoArchive,          // no archive is open
  OpenFailed,         // the archive file cannot be opened (fileError says why)
  NotArchive,         // no header
  TooManyEntries,     // count above 65535
  CountUnreadable,    // the count word at indexOffset cannot be read
  IndexUnreadable,    // entry errorEntry cannot be read
  NotFound,           // no entry of that name
  OutputFailed,       // an output file or directory cannot be created (fileError says why)
  OutputWriteFailed,  // writing an output file failed (fileError says why)
  UnsafeName,         // an entry name would leave the extraction's destination
  PathTooLong,        // a composed path does not fit its buffer
  SourceFailed,       // the file to insert cannot be opened or read (fileError says why)
  SourceChanged,      // the file to insert changed size while it was read
  ReadFailed,         // reading the archive failed (fileError says why)
  WriteFailed,        // writing the archive failed (fileError says why)
  NameTooLong,        // a name of more than 250 bytes would have to be written (errorEntry)
  IndexFull,          // an insert would raise the count above 65535
  NoMemory,
  DamagedLayout,     // a block overlaps another, lies outside the data area or past indexOffset
  LeftInconsistent,  // a failed edit could not write an index that matches the data on disk
  NoRoom,            // the disk lacks bytesMissing bytes for the edit and its protection
};
const char* ArchiveErrorText(ArchiveError error);

class Archive {
 public:
  Archive() = default;
  // The open archive, if any, is closed with its holder; one holder per open file.
  ~Archive() { CloseFile(); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // --- file operations on fileHandle ---
  bool OpenFile(const char* path);
  bool CloseFile();
  uint32_t Read(void* buffer, uint32_t n);
  uint32_t Write(const void* buffer, uint32_t n);
  // True only when the position afterwards equals the one asked for; 2^31 or more fails.
  bool Seek(uint32_t position);
  // Size of the archive file; leaves the position at 0.
  uint32_t Size();
  // Seek to position, then make it the end of the file.
  bool Truncate(uint32_t position);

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

  // --- open archive and entries ---
  // Closes the archive that is open, in every case, then opens the one at path.
  bool Open(const char* path);
  bool IsOpen() const { return fileHandle != kNoFile; }
  // The first entry of that name (byte for byte), or the first entry for nullptr. Returns the
  // Archive's cursor, restarted after the found entry, or nullptr.
  IndexCursor* FindFile(const char* name, EntryRecord& into);
  // The entry after the cursor; advances that cursor and no other. nullptr at the end.
  IndexCursor* NextFile(EntryRecord& into, IndexCursor* walk);

  // --- the whole index, for the operations that rewrite it ---
  // Reads all entryCount entries from indexOffset + 4 into a table taken in `block`. True with
  // entries == nullptr when the archive has no entries. False (nothing taken) when no archive is
  // open, memory is short or an entry cannot be read.
  bool LoadIndex(MemoryBlock& block, EntryRecord*& entries);
  // True when every one of the n entries can be written back (names of at most 250 bytes);
  // otherwise false with NameTooLong and errorEntry naming the first that cannot.
  bool CheckRewritable(const EntryRecord* entries, uint32_t n);

  // --- extraction to disk ---
  // Copies the first member of that name into a new file at outputPath.
  bool ExtractFile(const char* outputPath, const char* archiveName);
  // destination (ends with the path separator) + item; folder prefix (empty or ends with "/").
  bool ExtractItem(const char* destination, const char* folderPrefix, const char* itemName);
  // Every member below parentPrefix + folderName + "/", into destination + folderName.
  bool ExtractFolder(const char* destination, const char* parentPrefix, const char* folderName);

  // --- insert, remove, cleanup ---
  // The three edits are crash-safe (crash_safe.h): interrupted at any point, the archive reads
  // wholly as before or wholly as after the edit. They need room past the end of the file for
  // their protection and refuse with NoRoom, before the first write, when the disk lacks it. A
  // failed insert or remove puts the old index back; should the disk take no more writes, the
  // header may stay on the copy of the old index past the old end, which reads as before.
  bool InsertFile(const char* archiveName, const char* sourcePath);
  bool CopyFromFile(uint32_t position, FileHandle source, uint32_t size);
  bool Repair(const EntryRecord* entries);
  bool RemoveFile(const char* archiveName);
  // Sorts the index by dataOffset, moves member data down over the holes, writes the index right
  // behind the data, updates the header and cuts the file after the terminator. bytesReclaimed is
  // the number of bytes by which the file became shorter: 0 after every failure and when there
  // was nothing to clean (then nothing is written). Every check that can refuse the work (a
  // damaged layout, a name that cannot be rewritten) runs before the first write. When a read or
  // write fails after data began to move, the header names the last complete index that was
  // written (the old one, or one naming copies of the moving blocks, or the index of the last
  // finished step), from which a later cleanup goes on; the first failure stays the reason.
  // LeftInconsistent says that even the header could not be left naming such an index.
  bool Cleanup(uint32_t& bytesReclaimed);
  // On the table sorted by dataOffset: the first place where a block does not start where the
  // one before it ends (the header's end for the first); gapEntry is that block's place.
  bool FindFirstGap(const EntryRecord* sorted, uint32_t& gapStart, uint32_t& gapEntry);
  // On the sorted table: true when the last block ends elsewhere than at indexOffset; slackEnd is
  // that end.
  bool FindTrailingSlack(const EntryRecord* sorted, uint32_t& slackEnd);
  // Copies length bytes from source down to destination, front to back in 64 KiB blocks, so
  // overlapping ranges move correctly. Refuses a destination at or above the source, even for
  // length 0. `moved`, when given, receives the bytes that reached the destination, also when
  // the copy fails part-way.
  bool MoveBlock(uint32_t destination, uint32_t source, uint32_t length, uint32_t* moved = nullptr);

  FileHandle fileHandle = kNoFile;
  ArchiveHeader header = {};
  IndexCursor cursor = {};
  uint32_t entryCount = 0;
  uint32_t headerSize = 0;

  ArchiveError lastError = ArchiveError::None;
  uint32_t errorEntry = 0;  // the entry that lastError names, where it names one
  FileError fileError = FileError::None;
  uint64_t bytesMissing = 0;  // with NoRoom: how many more bytes the disk would need

  // Edits keep the archive readable through a crash at any point (crash_safe.h). Only the
  // benchmark turns these off: crashSafeEdits to measure what the protection costs against the
  // bare sequence, flushEdits to tell the flushes' own cost from the rest of it (without its
  // flushes the protection orders nothing against a power loss).
  bool crashSafeEdits = true;
  bool flushEdits = true;
  // The least data that one step of a crash-safe cleanup moves, 0 for the engine's own choice
  // (cleanup.cpp). Tests set it small to cover cleanups of many steps on small archives.
  uint32_t cleanupStepBytes = 0;

  // Hears of the bytes that extraction, insert and cleanup copy; it changes nothing they do.
  ProgressMeter progress;

 private:
  bool Fail(ArchiveError error);
  bool FailFile(ArchiveError error);
  // The index copy for the open archive's header and count, read if it is not held; false when
  // none can be had and the file has to be read.
  bool PrepareIndexCopy();

  // Write and Truncate drop it, as do OpenFile and CloseFile: nothing else changes the file.
  IndexCache indexCopy_;
  // The copy buffer of extraction, taken by the first ExtractFile and kept: a folder of tens of
  // thousands of members would otherwise take and zero-fill a fresh 64 KiB block for each.
  MemoryBlock extractBuffer_;
};

#endif
