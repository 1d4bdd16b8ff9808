// The index copy: read in large blocks, kept as the bytes on disk, looked up by position and by
// name.
#include "engine/index_cache.h"

#include <cstring>

#include "engine/format.h"
#include "support/support.h"

namespace {

// The index is read in blocks of this size. Reading stops as soon as the entries are complete,
// so at most one block's worth of whatever follows the index (an old terminator, stale entries
// that an insert or a removal left behind) is read with it.
constexpr uint32_t kReadBlock = 256 * 1024;
constexpr uint32_t kLargestEntry = kMaxEntrySize;
// Lookups by name answered by scanning the names before the name table is made.
constexpr uint32_t kScansBeforeTable = 8;
// A slot of the name table holds entry + 1 in its low bits and the name's hash above them, so
// that names which differ are mostly told apart without reading them from the copy.
constexpr uint32_t kSlotEntryBits = 17;
constexpr uint32_t kSlotEntryMask = (1u << kSlotEntryBits) - 1;
static_assert(kMaxEntryCount + 1 <= kSlotEntryMask, "every entry number fits below the hash");

}  // namespace

void IndexCache::Drop() {
  state_ = State::Empty;
  file_ = kNoFile;
  readable_ = 0;
  readFailed_ = false;
  failure_ = FileError::None;
  end_ = 0;
  nextGuess_ = 0;
  nameTableTried_ = false;
  scans_ = 0;
  bytes_.Release();
  offsets_.Release();
  slots_.Release();
}

bool IndexCache::Prepare(FileHandle file, uint32_t first, uint32_t count) {
  if (state_ != State::Empty && file_ == file && first_ == first && count_ == count) {
    return state_ == State::Loaded;
  }
  Drop();
  file_ = file;
  first_ = first;
  count_ = count;
  FileError before = FileLastError();
  bool loaded = Load(file);
  FileSetLastError(before);
  if (!loaded) {
    bytes_.Release();
    offsets_.Release();
    slots_.Release();
    readable_ = 0;
    end_ = 0;
    readFailed_ = false;
    state_ = State::Unavailable;
    return false;
  }
  state_ = State::Loaded;
  return true;
}

bool IndexCache::Load(FileHandle file) {
  if (count_ == 0 || first_ > kMaxFilePosition) return true;  // nothing can be read from here
  // Room for count_ entries of the longest name, but no more than the file holds from first_ on.
  // The block is reserved, not touched: only the bytes read occupy memory.
  uint64_t room = static_cast<uint64_t>(count_) * kLargestEntry;
  uint32_t size = FileSize(file);
  if (size != kFileSizeError) {
    uint64_t available = size > first_ ? size - first_ : 0;
    if (available < room) room = available;
  }
  if (room == 0) return true;
  if (!bytes_.Take(static_cast<size_t>(room)) ||
      !offsets_.Take(sizeof(uint32_t) * static_cast<size_t>(count_))) {
    return false;
  }
  unsigned char* bytes = static_cast<unsigned char*>(bytes_.data());
  uint32_t* offsets = static_cast<uint32_t*>(offsets_.data());
  const uint32_t capacity = static_cast<uint32_t>(room);

  uint32_t have = 0;
  bool more = true;  // the file may hold further bytes of the index
  for (;;) {
    // Take every entry that lies complete in what has been read.
    while (readable_ < count_) {
      uint32_t length = EntryLengthIn(bytes + end_, have - end_);
      // Unreadable for good: the entry is left for the file read, which says so. A read that
      // failed behind it is never reached.
      if (length == kUnreadableEntry) {
        more = false;
        readFailed_ = false;
        break;
      }
      if (length == 0) break;
      offsets[readable_++] = end_;
      end_ += length;
    }
    if (readable_ == count_ || !more || have == capacity) break;
    uint32_t at = first_ + have;
    if (at > kMaxFilePosition) break;
    uint32_t want = capacity - have < kReadBlock ? capacity - have : kReadBlock;
    uint32_t got = FileReadAt(file, at, bytes + have, want);
    if (got > want) got = 0;
    have += got;
    if (got < want) {
      // Short before the end of the file: the read failed, and the entry where the bytes stop
      // fails as its own read would have. At the end of the file, the entry there is read from
      // the file, which tells how it is cut off.
      if (size != kFileSizeError && first_ + have < size) NoteReadFailure();
      more = false;
    }
  }
  // An entry is read with one positioning at its start, which fails from 2^31 on.
  while (readable_ > 0 && first_ + offsets[readable_ - 1] > kMaxFilePosition) {
    --readable_;
    end_ = offsets[readable_];
    readFailed_ = false;
  }
  failedAt_ = first_ + end_;
  // Reading that entry fails at its positioning, before any read.
  if (failedAt_ > kMaxFilePosition) readFailed_ = false;
  return true;
}

// Built once a few lookups by name have been made: walks and listings never need it.
void IndexCache::BuildNameTable(RepeatVisit visit, void* context) {
  nameTableTried_ = true;
  if (readable_ == 0) return;
  uint32_t slots = 2;
  while (slots < 2 * readable_) slots <<= 1;
  if (!slots_.Take(sizeof(uint32_t) * slots)) return;
  slotMask_ = slots - 1;
  uint32_t* table = static_cast<uint32_t*>(slots_.data());
  for (uint32_t i = 0; i < readable_; ++i) {
    const char* name = NameOf(i);
    uint32_t length = NameKeyLength(i);
    uint32_t hash = HashBytes(name, length);
    uint32_t slot;
    // Only the first entry of a name goes in: lookups find the first in index order.
    if (!Probe(name, length, hash, slot)) {
      table[slot] = (hash & ~kSlotEntryMask) | (i + 1);
    } else if (visit != nullptr) {
      visit(i, (table[slot] & kSlotEntryMask) - 1, context);
    }
  }
}

bool IndexCache::Probe(const char* name, uint32_t length, uint32_t hash, uint32_t& slot) const {
  const uint32_t* table = static_cast<const uint32_t*>(slots_.data());
  const uint32_t tag = hash & ~kSlotEntryMask;
  for (slot = hash & slotMask_; table[slot] != 0; slot = (slot + 1) & slotMask_) {
    if ((table[slot] & ~kSlotEntryMask) == tag &&
        NameMatches((table[slot] & kSlotEntryMask) - 1, name, length)) {
      return true;
    }
  }
  return false;
}

const char* IndexCache::NameOf(uint32_t i) const {
  const unsigned char* bytes = static_cast<const unsigned char*>(bytes_.data());
  return reinterpret_cast<const char*>(bytes + static_cast<const uint32_t*>(offsets_.data())[i] +
                                       kWordSize);
}

// A record's name is compared as zero-terminated text, so a name that holds a zero byte is
// looked up by the bytes before it.
uint32_t IndexCache::NameKeyLength(uint32_t i) const {
  const char* name = NameOf(i);
  uint32_t nameLength = DecodeWord(reinterpret_cast<const unsigned char*>(name) - kWordSize);
  const void* zero = std::memchr(name, '\0', nameLength);
  return zero != nullptr ? static_cast<uint32_t>(static_cast<const char*>(zero) - name)
                         : nameLength;
}

uint32_t IndexCache::PositionOf(uint32_t i) const {
  if (i >= readable_) return first_ + end_;
  return first_ + static_cast<const uint32_t*>(offsets_.data())[i];
}

void IndexCache::Fill(uint32_t i, EntryRecord& into) const {
  uint32_t offset = static_cast<const uint32_t*>(offsets_.data())[i];
  DecodeEntry(static_cast<const unsigned char*>(bytes_.data()) + offset, first_ + offset, into);
}

bool IndexCache::FindPosition(uint32_t position, uint32_t& i) const {
  if (readable_ == 0 || position < first_) return false;
  uint32_t offset = position - first_;
  const uint32_t* offsets = static_cast<const uint32_t*>(offsets_.data());
  if (nextGuess_ < readable_ && offsets[nextGuess_] == offset) {
    i = nextGuess_;
    return true;
  }
  uint32_t low = 0;
  uint32_t high = readable_;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (offsets[middle] < offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == readable_ || offsets[low] != offset) return false;
  i = low;
  return true;
}

void IndexCache::NoteReadFailure() {
  readFailed_ = true;
  failure_ = FileLastError();
}

bool IndexCache::TakeReadFailure(uint32_t position, FileError& error) {
  if (!readFailed_ || position != failedAt_) return false;
  error = failure_;
  readFailed_ = false;
  if (state_ == State::Loaded) Drop();
  return true;
}

bool IndexCache::Covers(uint32_t position) const {
  uint32_t i;
  return state_ == State::Loaded && FindPosition(position, i);
}

uint32_t IndexCache::Serve(uint32_t position, EntryRecord& into) {
  uint32_t i;
  if (state_ != State::Loaded || !FindPosition(position, i)) return 0;
  Fill(i, into);
  nextGuess_ = i + 1;
  return into.entryLength;
}

// A stored name matches when it begins with the name's `length` bytes and ends there or has a
// zero byte there: compared as the zero-terminated text of a record.
bool IndexCache::NameMatches(uint32_t candidate, const char* name, uint32_t length) const {
  const char* stored = NameOf(candidate);
  uint32_t nameLength = DecodeWord(reinterpret_cast<const unsigned char*>(stored) - kWordSize);
  if (nameLength < length || std::memcmp(stored, name, length) != 0) return false;
  return nameLength == length || stored[length] == '\0';
}

bool IndexCache::ScanForName(const char* name, uint32_t length, uint32_t& i) const {
  for (uint32_t candidate = 0; candidate < readable_; ++candidate) {
    if (NameMatches(candidate, name, length)) {
      i = candidate;
      return true;
    }
  }
  return false;
}

bool IndexCache::FindName(const char* name, uint32_t& i) {
  if (state_ != State::Loaded) return false;
  uint32_t length = static_cast<uint32_t>(TextLength(name));
  if (!nameTableTried_ && scans_ < kScansBeforeTable) {
    ++scans_;
    return ScanForName(name, length, i);
  }
  if (!nameTableTried_) BuildNameTable();
  // Without memory for the table, the entries in order find the same first entry.
  if (slots_.data() == nullptr) return ScanForName(name, length, i);
  uint32_t slot;
  if (!Probe(name, length, HashBytes(name, length), slot)) return false;
  i = (static_cast<const uint32_t*>(slots_.data())[slot] & kSlotEntryMask) - 1;
  return true;
}

bool IndexCache::FindRepeats(RepeatVisit visit, void* context) {
  if (state_ != State::Loaded) return false;
  if (!nameTableTried_) {
    BuildNameTable(visit, context);
    return slots_.data() != nullptr || readable_ == 0;
  }
  if (slots_.data() == nullptr) return readable_ == 0;
  const uint32_t* table = static_cast<const uint32_t*>(slots_.data());
  for (uint32_t i = 0; i < readable_; ++i) {
    const char* name = NameOf(i);
    const uint32_t length = NameKeyLength(i);
    // Entry i's name went in when the table was made, by i or by an earlier entry.
    uint32_t slot;
    if (!Probe(name, length, HashBytes(name, length), slot)) continue;
    uint32_t first = (table[slot] & kSlotEntryMask) - 1;
    if (first != i) visit(i, first, context);
  }
  return true;
}

RawIndex IndexCache::Entries() const {
  return RawIndex{static_cast<const unsigned char*>(bytes_.data()),
                  static_cast<const uint32_t*>(offsets_.data()), readable_, end_};
}

void IndexCache::Swap(IndexCache& other) {
  IndexCache& a = *this;
  auto trade = [](auto& x, auto& y) {
    auto held = x;
    x = y;
    y = held;
  };
  trade(a.state_, other.state_);
  trade(a.file_, other.file_);
  trade(a.first_, other.first_);
  trade(a.count_, other.count_);
  trade(a.readable_, other.readable_);
  trade(a.end_, other.end_);
  trade(a.slotMask_, other.slotMask_);
  trade(a.nextGuess_, other.nextGuess_);
  trade(a.nameTableTried_, other.nameTableTried_);
  trade(a.scans_, other.scans_);
  trade(a.readFailed_, other.readFailed_);
  trade(a.failedAt_, other.failedAt_);
  trade(a.failure_, other.failure_);
  a.bytes_.Swap(other.bytes_);
  a.offsets_.Swap(other.offsets_);
  a.slots_.Swap(other.slots_);
}

uint32_t IndexCache::ReadRun(FileHandle file, uint32_t position, EntryRecord* into, uint32_t n,
                             uint32_t& total) {
  total = 0;
  MemoryBlock window;
  if (n == 0 || !window.Take(kReadBlock + kLargestEntry)) return 0;
  unsigned char* bytes = static_cast<unsigned char*>(window.data());
  FileError before = FileLastError();
  const uint32_t size = FileSize(file);
  uint32_t decoded = 0;
  uint32_t readAt = position;  // the file position after the bytes read so far
  uint32_t have = 0;           // bytes in the window, from the start of entry `decoded` on
  bool more = true;
  bool failed = false;
  bool unreadable = false;  // entry `decoded` is left to ReadEntry, which says why
  for (;;) {
    uint32_t parsed = 0;
    while (decoded < n && have - parsed >= kWordSize) {
      uint32_t length = EntryLengthIn(bytes + parsed, have - parsed);
      uint32_t at = position + total;
      if (length == kUnreadableEntry || at > kMaxFilePosition) {
        unreadable = true;
        break;
      }
      if (length == 0) break;
      DecodeEntry(bytes + parsed, at, into[decoded++]);
      parsed += length;
      total += length;
    }
    if (decoded == n || unreadable || !more || readAt > kMaxFilePosition) break;
    // The front of the next entry moves to the start; what follows it is read behind it, but
    // no more than the entries still to come can occupy.
    for (uint32_t b = parsed; b < have; ++b) bytes[b - parsed] = bytes[b];
    have -= parsed;
    uint64_t needed = static_cast<uint64_t>(n - decoded) * kLargestEntry - have;
    uint32_t want = needed < kReadBlock ? static_cast<uint32_t>(needed) : kReadBlock;
    bool positioned = FileSeek(file, readAt);
    uint32_t got = positioned ? FileRead(file, bytes + have, want) : 0;
    if (got > want) got = 0;
    have += got;
    readAt += got;
    if (got < want) {
      // Short before the end of the file: the read failed, and the entry where the bytes stop
      // fails as its own read would have.
      more = false;
      failed = !positioned || (size != kFileSizeError && readAt < size);
      if (failed) failure_ = FileLastError();
    }
  }
  if (failed && !unreadable && decoded < n) {
    readFailed_ = true;
    failedAt_ = position + total;
  }
  FileSetLastError(before);
  return decoded;
}
