// Archive checks: block bounds, overlaps, repeated and unwritable names, an unreadable index.
// Overlaps and repeated names are found by sorting, so an index of 65,535 entries is checked in
// O(n log n).
#include "engine/verify.h"

namespace {

using Before = bool (*)(const EntryRecord* entries, uint32_t a, uint32_t b);

// Heap sort of entry numbers. `before` must be a strict total order (ties broken by entry
// number), so the result does not depend on the sort being unstable.
void SortPlaces(uint32_t* places, uint32_t n, const EntryRecord* entries, Before before) {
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

bool ByOffset(const EntryRecord* entries, uint32_t a, uint32_t b) {
  if (entries[a].dataOffset != entries[b].dataOffset) {
    return entries[a].dataOffset < entries[b].dataOffset;
  }
  return a < b;
}

// Names compare as lookups compare them: bytes unsigned, up to the first zero byte. A stored name
// that holds a zero byte is found by the part before it, so "a\0b" and "a" are the same name to
// FindFile, and a remove or replace of "a" would take whichever comes first in the index.
int CompareNames(const EntryRecord& a, const EntryRecord& b) { return TextCompare(a.name, b.name); }

bool ByName(const EntryRecord* entries, uint32_t a, uint32_t b) {
  int order = CompareNames(entries[a], entries[b]);
  if (order != 0) return order < 0;
  return a < b;
}

uint64_t BlockEnd(const EntryRecord& entry) {
  return static_cast<uint64_t>(entry.dataOffset) + entry.storedSize;
}

class ProblemReport {
 public:
  ProblemReport(const EntryRecord* entries, VerifyProblemSink sink, void* context)
      : entries_(entries), sink_(sink), context_(context) {}

  void Add(VerifyProblemKind kind, uint32_t entry, uint32_t other = 0) {
    bool named = entries_ != nullptr && kind != VerifyProblemKind::EntryUnreadable &&
                 kind != VerifyProblemKind::IndexInHeader;
    bool hasOther = named && (kind == VerifyProblemKind::BlockOverlap ||
                              kind == VerifyProblemKind::DuplicateName);
    VerifyProblem problem = {kind, entry, named ? &entries_[entry] : nullptr, other,
                             hasOther ? &entries_[other] : nullptr};
    ++count_;
    if (sink_ != nullptr) sink_(problem, context_);
  }
  uint32_t Count() const { return count_; }

 private:
  const EntryRecord* entries_;
  VerifyProblemSink sink_;
  void* context_;
  uint32_t count_ = 0;
};

void CheckEachEntry(const ArchiveFile& archive, const EntryRecord* entries, ProblemReport& report) {
  const uint32_t indexOffset = archive.header.indexOffset;
  for (uint32_t i = 0; i < archive.entryCount; ++i) {
    const EntryRecord& entry = entries[i];
    if (entry.dataOffset < archive.headerSize) {
      report.Add(VerifyProblemKind::BlockInHeader, i);
    }
    if (BlockEnd(entry) > 0xFFFFFFFFu) {
      report.Add(VerifyProblemKind::BlockOverflow, i);
    } else if (BlockEnd(entry) > indexOffset) {
      report.Add(VerifyProblemKind::BlockPastIndex, i);
    }
    if (entry.nameLength > kMaxWriteNameLength) report.Add(VerifyProblemKind::NameTooLong, i);
  }
}

// Walks the blocks by dataOffset and keeps the one that reaches furthest: a block that starts
// before that reach shares bytes with it. Blocks of size 0 hold no bytes and overlap nothing.
void CheckOverlaps(const EntryRecord* entries, uint32_t* places, uint32_t n,
                   ProblemReport& report) {
  uint32_t filled = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (entries[i].storedSize != 0) places[filled++] = i;
  }
  SortPlaces(places, filled, entries, ByOffset);
  uint64_t reach = 0;
  uint32_t reacher = 0;
  for (uint32_t k = 0; k < filled; ++k) {
    const EntryRecord& entry = entries[places[k]];
    if (k > 0 && entry.dataOffset < reach) {
      report.Add(VerifyProblemKind::BlockOverlap, places[k], reacher);
    }
    if (k == 0 || BlockEnd(entry) > reach) {
      reach = BlockEnd(entry);
      reacher = places[k];
    }
  }
}

void CheckNames(const EntryRecord* entries, uint32_t* places, uint32_t n, ProblemReport& report) {
  for (uint32_t i = 0; i < n; ++i) places[i] = i;
  SortPlaces(places, n, entries, ByName);
  uint32_t first = 0;
  for (uint32_t k = 1; k < n; ++k) {
    if (CompareNames(entries[places[k]], entries[places[first]]) == 0) {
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
  MemoryBlock table;
  EntryRecord* entries = nullptr;
  bool readable = archive.LoadIndex(table, entries);
  if (!readable && archive.status().error() != ArchiveError::IndexUnreadable) return false;
  const uint32_t unreadable = archive.status().entry();
  MemoryBlock order;
  if (readable && n > 0 && !order.Take(sizeof(uint32_t) * n)) {
    return archive.Fail(ArchiveError::NoMemory);
  }

  ProblemReport report(entries, sink, context);
  if (archive.header.indexOffset < archive.headerSize) {
    report.Add(VerifyProblemKind::IndexInHeader, 0);
  }
  if (!readable) {
    report.Add(VerifyProblemKind::EntryUnreadable, unreadable);
  } else if (n > 0) {
    uint32_t* places = static_cast<uint32_t*>(order.data());
    CheckEachEntry(archive, entries, report);
    CheckOverlaps(entries, places, n, report);
    CheckNames(entries, places, n, report);
  }
  problems = report.Count();
  return archive.Succeed();
}
