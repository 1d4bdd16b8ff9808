// A copy of the open archive's index in memory: the entries' bytes as they stand on disk, where
// each one begins, and a table from names to the first entry of each name, made once a few
// lookups by name have been answered by scanning the names (one scan costs a fraction of making
// the table, and a command that looks up one name needs no table). Lookups and walks are served
// from it instead of reading every entry again from the file.
//
// The copy is only as good as the bytes it was read from. The Archive holds its file open with
// read sharing only, so nobody else can change it; the Archive itself drops the copy on every
// write, truncation, open and close, and reads it again at the next lookup.
//
// Only entries that read completely are kept: the copy ends before the first entry that cannot be
// read (a name of more than 256 bytes, an entry cut off by the end of the file). Whoever asks for
// that entry or one after it reads it from the file, and meets there exactly what a reader
// without the copy meets. When a read fails before the end of the file, the entry where the
// bytes stop fails as its own read would have, once; the copy is then dropped, so that the next
// lookup reads the index again.
#ifndef PELLMOR_ENGINE_INDEX_CACHE_H
#define PELLMOR_ENGINE_INDEX_CACHE_H

#include <cstdint>

#include "engine/file.h"
#include "engine/format.h"
#include "support/support.h"

class IndexCache {
 public:
  // Forgets the copy; the next Prepare reads the index again.
  void Drop();

  // Makes sure that the copy describes the `count` entries from position `first` (indexOffset
  // + 4) of `file`, reading them if it does not. False when no copy can be had (memory is short);
  // then the file must be read instead. Leaves the file's position anywhere, and the primitives'
  // last error as it was.
  bool Prepare(FileHandle file, uint32_t first, uint32_t count);

  // Whether the copy holds an entry that begins at `position`, whatever it was prepared for.
  bool Covers(uint32_t position) const;

  // Entries that read completely, counted from the first; entries from here on come from the file.
  uint32_t Readable() const { return readable_; }
  // File position of entry i, for i up to Readable(): Readable() gives the position right after
  // the last entry that read.
  uint32_t PositionOf(uint32_t i) const;
  // Fills `into` as ReadEntry does from the file. i < Readable().
  void Fill(uint32_t i, EntryRecord& into) const;
  // The entry that begins at `position`, if the copy holds one. Fills `into` and gives its length
  // (nameLength + 28), or 0 when the copy holds no entry there.
  uint32_t Serve(uint32_t position, EntryRecord& into);
  // True, once, when the copy (or ReadRun) met a failed read at the entry that begins at
  // `position`; `error` is that read's. Drops the copy.
  bool TakeReadFailure(uint32_t position, FileError& error);

  // Without a copy: the n entries from `position` decoded into `into`, reading the file in large
  // blocks through a window of its own, released before it returns. Returns how many entries
  // it decoded, in order from the first, and in `total` their bytes; it stops before an entry
  // that is not complete in what could be read, which the caller reads from the file. A read
  // that failed is noted for TakeReadFailure at that entry.
  uint32_t ReadRun(FileHandle file, uint32_t position, EntryRecord* into, uint32_t n,
                   uint32_t& total);
  // The first entry, in index order, whose name equals `name` as the zero-terminated text that
  // ReadEntry would leave in the record; false when no readable entry has it.
  bool FindName(const char* name, uint32_t& i);
  // Calls visit(entry, first, context) for every readable entry whose name (compared as FindName
  // compares) an earlier entry has, `first` being the first of them, in index order of `entry`.
  // Made in the same pass as the name table when that is still to be made. False when memory
  // for the table is short.
  using RepeatVisit = void (*)(uint32_t entry, uint32_t first, void* context);
  bool FindRepeats(RepeatVisit visit, void* context);

  // The readable entries' bytes, as they were read.
  RawIndex Entries() const;
  // Whether every entry the copy was prepared for read completely.
  bool Complete() const { return state_ == State::Loaded && readable_ == count_; }
  // Trades copies with `other`: how an edit takes the archive's copy for its own, so that the
  // edit's writes, which drop the archive's copy, leave the bytes it works from alone.
  void Swap(IndexCache& other);

 private:
  enum class State { Empty, Loaded, Unavailable };

  bool Load(FileHandle file);
  void BuildNameTable(RepeatVisit visit = nullptr, void* context = nullptr);
  const char* NameOf(uint32_t i) const;
  uint32_t NameKeyLength(uint32_t i) const;
  bool FindPosition(uint32_t position, uint32_t& i) const;
  bool NameMatches(uint32_t candidate, const char* name, uint32_t length) const;
  // Looks a name (its bytes before any zero byte, and their hash) up in the name table: true
  // with the slot of its first entry, or false with the empty slot where it would go.
  bool Probe(const char* name, uint32_t length, uint32_t hash, uint32_t& slot) const;
  bool ScanForName(const char* name, uint32_t length, uint32_t& i) const;
  void NoteReadFailure();

  State state_ = State::Empty;
  FileHandle file_ = kNoFile;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  uint32_t readable_ = 0;
  uint32_t end_ = 0;             // bytes of bytes_ taken by the readable entries
  uint32_t slotMask_ = 0;        // name table slots - 1 (a power of two)
  uint32_t nextGuess_ = 0;       // the entry after the last one served: a walk asks for it next
  bool nameTableTried_ = false;  // slots_ is built, or could not be
  uint32_t scans_ = 0;           // lookups by name answered by a scan before the table was made
  bool readFailed_ = false;      // reading stopped at failedAt_ because a read failed
  uint32_t failedAt_ = 0;
  FileError failure_ = FileError::None;
  MemoryBlock bytes_;    // the entries' bytes, from `first_` on
  MemoryBlock offsets_;  // uint32_t per readable entry: where it begins in bytes_
  MemoryBlock slots_;    // uint32_t per slot: entry + 1, or 0 for an empty slot
};

#endif
