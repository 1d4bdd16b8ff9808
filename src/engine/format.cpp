// The encoders and decoders of the layout on disk.
#include "engine/format.h"

#include <cstring>

#include "support/support.h"

// Converts headers and index entries between their records and little-endian bytes, and writes a
// whole index through a sink. A reader calls EntryLengthIn first and DecodeEntry only once a full
// length comes back, since DecodeEntry checks nothing itself. For writing, EncodeIndexImage feeds
// a SequentialWriter: Word and Append gather bytes in its block, Drain hands the block to Put, and
// Put alone calls the sink. Finish must come last, because the destructor frees the block without
// writing what it still holds.
uint32_t EncodeHeader(const ArchiveHeader& from, unsigned char* bytes) {
  uint32_t length = from.versionLength;
  if (length == 0 || length > kMaxVersionLength) return 0;
  CopyBytes(bytes, from.versionText, length);
  bytes[length] = ' ';
  bytes[length + 1] = ' ';
  EncodeWord(bytes + length + 2, from.indexOffset);
  EncodeWord(bytes + length + 6, from.headerExtra);
  return length + kHeaderFixedSize;
}

uint32_t DecodeHeader(const unsigned char* bytes, uint32_t n, ArchiveHeader& into) {
  // The lower bound keeps the subtraction below from wrapping. With n = 15 the version text has 5
  // bytes, the separator lies at 5 and 6, and the words at 7 and 11.
  if (n < kHeaderFixedSize + 1 || n > kMaxHeaderSize) return 0;
  const uint32_t length = n - kHeaderFixedSize;
  if (!EndsWithSeparator(bytes, length + 2)) return 0;
  CopyBytes(into.versionText, bytes, length);
  into.versionText[length] = '\0';
  into.versionLength = length;
  into.indexOffset = DecodeWord(bytes + length + 2);
  into.headerExtra = DecodeWord(bytes + length + 6);
  return n;
}

uint32_t EncodeEntry(const EntryRecord& from, unsigned char* bytes, uint32_t maxName) {
  // The second limit holds whatever maxName the caller passes, so an encoded entry never exceeds
  // kMaxEntrySize.
  if (from.nameLength > maxName || from.nameLength > kMaxReadNameLength) return 0;
  EncodeWord(bytes, from.nameLength);
  CopyBytes(bytes + kWordSize, from.name, from.nameLength);
  unsigned char* words = bytes + kWordSize + from.nameLength;
  EncodeWord(words, from.storedSize);
  EncodeWord(words + 4, from.secondSize);
  EncodeWord(words + 8, from.dataOffset);
  EncodeWord(words + 12, from.extra1);
  EncodeWord(words + 16, from.extra2);
  EncodeWord(words + 20, from.extra3);
  return from.nameLength + kEntryFixedSize;
}

uint32_t EntryLengthIn(const unsigned char* bytes, uint32_t n) {
  if (n < kWordSize) return 0;
  uint32_t nameLength = DecodeWord(bytes);
  // Tested before the sum, which could wrap: a nameLength of 0xFFFFFFF0 plus 28 would give 12 and
  // pass for a short entry.
  if (nameLength > kMaxReadNameLength) return kUnreadableEntry;
  uint32_t length = nameLength + kEntryFixedSize;
  return n < length ? 0 : length;
}

uint32_t DecodeEntry(const unsigned char* bytes, uint32_t position, EntryRecord& into) {
  into.nameLength = DecodeWord(bytes);
  CopyBytes(into.name, bytes + kWordSize, into.nameLength);
  into.name[into.nameLength] = '\0';
  const unsigned char* words = bytes + kWordSize + into.nameLength;
  into.storedSize = DecodeWord(words);
  into.secondSize = DecodeWord(words + 4);
  into.dataOffset = DecodeWord(words + 8);
  into.extra1 = DecodeWord(words + 12);
  into.extra2 = DecodeWord(words + 16);
  into.extra3 = DecodeWord(words + 20);
  into.entryPos = position;
  into.entryLength = into.nameLength + kEntryFixedSize;
  return into.entryLength;
}

SequentialWriter::SequentialWriter(const ByteSink& sink, uint32_t position)
    : sink_(sink),
      block_(static_cast<unsigned char*>(AllocBlock(kCopyBlockSize))),
      position_(position) {}

SequentialWriter::~SequentialWriter() { FreeBlock(block_, kCopyBlockSize); }

void SequentialWriter::Put(const void* bytes, uint32_t n) {
  if (!ok_ || n == 0) return;
  uint32_t put = sink_.WriteAt(position_, bytes, n);
  ok_ = put == n;
  // A short write counts only what the sink took, while position_ still moves by all of n: 100 of
  // 300 bytes taken adds 100 here and 300 there.
  written_ += put < n ? put : n;
  position_ += n;
}

void SequentialWriter::Drain() {
  Put(block_, used_);
  // Emptied even after a failed write, so that position() gives the end of that write and doesn't
  // count the block twice.
  used_ = 0;
}

void SequentialWriter::Append(const void* bytes, uint32_t n) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  if (!ok()) return;
  // A piece that fills the block on its own goes out as it lies, after what is gathered.
  if (n >= kCopyBlockSize) {
    Drain();
    Put(in, n);
    return;
  }
  while (ok() && n > 0) {
    // A full block waits here until another byte arrives, so Finish may still find a whole block
    // to write.
    if (used_ == kCopyBlockSize) Drain();
    uint32_t room = kCopyBlockSize - used_;
    uint32_t take = n < room ? n : room;
    std::memcpy(block_ + used_, in, take);
    used_ += take;
    in += take;
    n -= take;
  }
}

void SequentialWriter::Word(uint32_t value) {
  unsigned char bytes[kWordSize];
  EncodeWord(bytes, value);
  Append(bytes, kWordSize);
}

bool SequentialWriter::Finish() {
  if (ok() && used_ > 0) Drain();
  return ok();
}

bool EncodeIndexImage(const ByteSink& sink, uint32_t position, const RawIndex& entries,
                      const uint32_t* order, const uint32_t* dataOffsets, bool& noMemory,
                      uint32_t* reached) {
  SequentialWriter out(sink, position);
  if (reached != nullptr) *reached = position;
  noMemory = out.noMemory();
  if (noMemory) return false;
  const uint32_t n = entries.count;
  out.Word(n);
  if (order == nullptr && dataOffsets == nullptr) {
    // With no entries, offsets[0] is not read and the run length is 0.
    out.Append(entries.bytes + (n > 0 ? entries.offsets[0] : 0), entries.RunLength(0, n));
  } else {
    unsigned char bytes[kMaxEntrySize];
    for (uint32_t p = 0; p < n && out.ok(); ++p) {
      uint32_t i = order != nullptr ? order[p] : p;
      uint32_t length = entries.Length(i);
      CopyBytes(bytes, entries.Entry(i), length);
      if (dataOffsets != nullptr) {
        // The entries are read-only, so the local copy is patched. For a 5-byte name the word lies
        // at 4 + 5 + 8 = 17. The new offset is picked by place p, not by entry i.
        EncodeWord(bytes + kWordSize + entries.NameLength(i) +
                       static_cast<uint32_t>(EntryWord::DataOffset),
                   dataOffsets[p]);
      }
      out.Append(bytes, length);
    }
  }
  // After a failed write this adds nothing, since Append returns at once.
  out.Word(0);
  bool written = out.Finish();
  if (reached != nullptr) *reached = out.position();
  return written;
}
