// Archive checks: block bounds, overlaps, repeated and unwritable names, an unreadable index.
// Overlaps and repeated names are found by sorting, so an index of 65,535 entries is checked in
// O(n log n).
#include "engine/verify.h"

#include <cstring>

namespace {

using Before = bool (*)(const RawIndex& entries, uint32_t a, uint32_t b);

// Heap sort of entry numbers. `before` must be a strict total order (ties broken by entry
// number), so the result does not depend on the sort being unstable.
void SortPlaces(uint32_t* places, uint32_t n, const RawIndex& entries, Before before) {
  auto siftDown = [&](uint32_t root, uint32_t end) {
    for (;;) {
      uint32_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && before(entries, places[child], places[child + 1])) ++child;
      if (!before(entries, places[root], places[child])) return;
      uint32_t held = places[root];
      places[root] = places[child];
      places[child] = held;
      root = child;
    }
  };
  for (uint32_t i = n / 2; i > 0; --i) siftDown(i - 1, n);
  for (uint32_t end = n; end > 1; --end) {
    uint32_t held = places[0];
    places[0] = places[end - 1];
    places[end - 1] = held;
    siftDown(0, end - 1);
  }
}

uint32_t DataOffset(const RawIndex& entries, uint32_t i) {
  return entries.Word(i, EntryWord::DataOffset);
}
uint32_t StoredSize(const RawIndex& entries, uint32_t i) {
  return entries.Word(i, EntryWord::StoredSize);
}

bool ByOffset(const RawIndex& entries, uint32_t a, uint32_t b) {
  uint32_t x = DataOffset(entries, a);
  uint32_t y = DataOffset(entries, b);
  if (x != y) return x < y;
  return a < b;
}

// The bytes of entry i's name that a lookup compares: those before the first zero byte.
uint32_t KeyLength(const RawIndex& entries, uint32_t i) {
  const void* zero = std::memchr(entries.Name(i), '\0', entries.NameLength(i));
  return zero != nullptr ? static_cast<uint32_t>(static_cast<const char*>(zero) - entries.Name(i))
                         : entries.NameLength(i);
}

// Names compare as lookups compare them: bytes unsigned, up to the first zero byte. A stored name
// that holds a zero byte is found by the part before it, so "a\0b" and "a" are the same name to
// FindFile, and a remove or replace of "a" would take whichever comes first in the index.
int CompareNames(const RawIndex& entries, uint32_t a, uint32_t b) {
  uint32_t x = KeyLength(entries, a);
  uint32_t y = KeyLength(entries, b);
  int order = std::memcmp(entries.Name(a), entries.Name(b), x < y ? x : y);
  if (order != 0) return order;
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool ByName(const RawIndex& entries, uint32_t a, uint32_t b) {
  int order = CompareNames(entries, a, b);
  if (order != 0) return order < 0;
  return a < b;
}

uint64_t BlockEnd(const RawIndex& entries, uint32_t i) {
  return static_cast<uint64_t>(DataOffset(entries, i)) + StoredSize(entries, i);
}

// Hands each problem to the sink with the entries it names decoded from the index copy.
class ProblemReport {
 public:
  ProblemReport(const IndexCache* copy, VerifyProblemSink sink, void* context)
      : copy_(copy), sink_(sink), context_(context) {}

  void Add(VerifyProblemKind kind, uint32_t entry, uint32_t other = 0) {
    bool named = copy_ != nullptr && kind != VerifyProblemKind::EntryUnreadable &&
                 kind != VerifyProblemKind::IndexInHeader;
    bool hasOther = named && (kind == VerifyProblemKind::BlockOverlap ||
                              kind == VerifyProblemKind::DuplicateName);
    if (named) copy_->Fill(entry, record_);
    if (hasOther) copy_->Fill(other, otherRecord_);
    VerifyProblem problem = {kind, entry, named ? &record_ : nullptr, other,
                             hasOther ? &otherRecord_ : nullptr};
    ++count_;
    if (sink_ != nullptr) sink_(problem, context_);
  }
  uint32_t Count() const { return count_; }

 private:
  const IndexCache* copy_;
  VerifyProblemSink sink_;
  void* context_;
  uint32_t count_ = 0;
  EntryRecord record_;
  EntryRecord otherRecord_;
};

void CheckEachEntry(const ArchiveFile& archive, const RawIndex& entries, ProblemReport& report) {
  const uint32_t indexOffset = archive.header.indexOffset;
  for (uint32_t i = 0; i < entries.count; ++i) {
    if (DataOffset(entries, i) < archive.headerSize) {
      report.Add(VerifyProblemKind::BlockInHeader, i);
    }
    if (BlockEnd(entries, i) > 0xFFFFFFFFu) {
      report.Add(VerifyProblemKind::BlockOverflow, i);
    } else if (BlockEnd(entries, i) > indexOffset) {
      report.Add(VerifyProblemKind::BlockPastIndex, i);
    }
    if (entries.NameLength(i) > kMaxWriteNameLength) report.Add(VerifyProblemKind::NameTooLong, i);
  }
}

// Walks the blocks by dataOffset and keeps the one that reaches furthest: a block that starts
// before that reach shares bytes with it. Blocks of size 0 hold no bytes and overlap nothing.
void CheckOverlaps(const RawIndex& entries, uint32_t* places, ProblemReport& report) {
  uint32_t filled = 0;
  for (uint32_t i = 0; i < entries.count; ++i) {
    if (StoredSize(entries, i) != 0) places[filled++] = i;
  }
  SortPlaces(places, filled, entries, ByOffset);
  uint64_t reach = 0;
  uint32_t reacher = 0;
  for (uint32_t k = 0; k < filled; ++k) {
    if (k > 0 && DataOffset(entries, places[k]) < reach) {
      report.Add(VerifyProblemKind::BlockOverlap, places[k], reacher);
    }
    if (k == 0 || BlockEnd(entries, places[k]) > reach) {
      reach = BlockEnd(entries, places[k]);
      reacher = places[k];
    }
  }
}

void CheckNames(const RawIndex& entries, uint32_t* places, ProblemReport& report) {
  const uint32_t n = entries.count;
  for (uint32_t i = 0; i < n; ++i) places[i] = i;
  SortPlaces(places, n, entries, ByName);
  uint32_t first = 0;
  for (uint32_t k = 1; k < n; ++k) {
    if (CompareNames(entries, places[k], places[first]) == 0) {
      report.Add(VerifyProblemKind::DuplicateName, places[k], places[first]);
    } else {
      first = k;
    }
  }
}

}  // namespace

bool VerifyArchive(ArchiveFile& archive, VerifyProblemSink sink, void* context,
                   uint32_t& problems) {
  problems = 0;
  if (!archive.IsOpen()) return archive.Fail(ArchiveError::NoArchive);
  const uint32_t n = archive.entryCount;
  // Verifying writes nothing: it reads from the archive's own index copy, which stays.
  IndexCache* copy = nullptr;
  bool readable = archive.WholeIndexCopy(copy);
  if (!readable && archive.status().error() != ArchiveError::IndexUnreadable) return false;
  const uint32_t unreadable = archive.status().entry();
  MemoryBlock order;
  if (readable && n > 0 && !order.Take(sizeof(uint32_t) * n)) {
    return archive.Fail(ArchiveError::NoMemory);
  }

  ProblemReport report(readable ? copy : nullptr, sink, context);
  if (archive.header.indexOffset < archive.headerSize) {
    report.Add(VerifyProblemKind::IndexInHeader, 0);
  }
  if (!readable) {
    report.Add(VerifyProblemKind::EntryUnreadable, unreadable);
  } else if (n > 0) {
    uint32_t* places = static_cast<uint32_t*>(order.data());
    const RawIndex entries = copy->Entries();
    CheckEachEntry(archive, entries, report);
    CheckOverlaps(entries, places, report);
    CheckNames(entries, places, report);
  }
  problems = report.Count();
  return archive.Succeed();
}
