// Archive checks: block bounds, overlaps, repeated and unwritable names, an unreadable index.
// Overlaps are found by sorting the blocks by offset (nothing to sort for an index in data
// order), repeated names by the index copy's name table.
#include "engine/verify.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t DataOffset(const RawIndex& entries, uint32_t i) {
  return entries.Word(i, EntryWord::DataOffset);
}
uint32_t StoredSize(const RawIndex& entries, uint32_t i) {
  return entries.Word(i, EntryWord::StoredSize);
}

// The bytes of entry i's name that a lookup compares: those before the first zero byte. A stored
// name that holds a zero byte is found by the part before it, so "a\0b" and "a" are the same name
// to FindFile, and a remove or replace of "a" would take whichever comes first in the index.
uint32_t KeyLength(const RawIndex& entries, uint32_t i) {
  const void* zero = std::memchr(entries.Name(i), '\0', entries.NameLength(i));
  return zero != nullptr ? static_cast<uint32_t>(static_cast<const char*>(zero) - entries.Name(i))
                         : entries.NameLength(i);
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
// Each block is one key, its offset above its entry number, so that blocks of one offset go in
// entry order; an index in data order (every archive that create or cleanup writes) is already
// sorted and is only checked.
void CheckOverlaps(const RawIndex& entries, uint64_t* keys, ProblemReport& report) {
  auto keyOf = [&entries](uint32_t i) { return uint64_t{DataOffset(entries, i)} << 32 | i; };
  uint32_t filled = 0;
  bool sorted = true;
  uint64_t last = 0;
  for (uint32_t i = 0; i < entries.count && sorted; ++i) {
    if (StoredSize(entries, i) == 0) continue;
    sorted = filled == 0 || last < keyOf(i);
    last = keyOf(i);
    ++filled;
  }
  if (!sorted) {
    filled = 0;
    for (uint32_t i = 0; i < entries.count; ++i) {
      if (StoredSize(entries, i) != 0) keys[filled++] = keyOf(i);
    }
    std::sort(keys, keys + filled);
  }
  uint64_t reach = 0;
  uint32_t reacher = 0;
  bool any = false;
  for (uint32_t k = 0; k < (sorted ? entries.count : filled); ++k) {
    const uint32_t entry = sorted ? k : static_cast<uint32_t>(keys[k]);
    if (sorted && StoredSize(entries, entry) == 0) continue;
    if (any && DataOffset(entries, entry) < reach) {
      report.Add(VerifyProblemKind::BlockOverlap, entry, reacher);
    }
    if (!any || BlockEnd(entries, entry) > reach) {
      reach = BlockEnd(entries, entry);
      reacher = entry;
    }
    any = true;
  }
}

// An entry whose name an earlier entry has already.
struct Repeat {
  uint32_t entry;
  uint32_t first;      // the first entry of the name
  uint32_t keyLength;  // of the name, as KeyLength gives it
};

struct Repeats {
  const RawIndex* entries;
  Repeat* found;
  uint32_t count;
};

void NoteRepeat(uint32_t entry, uint32_t first, void* context) {
  Repeats& repeats = *static_cast<Repeats*>(context);
  repeats.found[repeats.count++] = Repeat{entry, first, KeyLength(*repeats.entries, first)};
}

// Repeated names come from the index copy's name table; only they are sorted, by name (bytes
// unsigned, a name before any longer one it begins) and within one name by entry, for the report.
bool CheckNames(IndexCache& copy, const RawIndex& entries, Repeat* found, ProblemReport& report) {
  Repeats repeats = {&entries, found, 0};
  if (!copy.FindRepeats(NoteRepeat, &repeats)) return false;
  std::sort(found, found + repeats.count, [&entries](const Repeat& a, const Repeat& b) {
    if (a.first != b.first) {
      int order = std::memcmp(entries.Name(a.first), entries.Name(b.first),
                              a.keyLength < b.keyLength ? a.keyLength : b.keyLength);
      if (order != 0) return order < 0;
      return a.keyLength < b.keyLength;
    }
    return a.entry < b.entry;
  });
  for (uint32_t k = 0; k < repeats.count; ++k) {
    report.Add(VerifyProblemKind::DuplicateName, found[k].entry, found[k].first);
  }
  return true;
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
  // One block serves both checks in turn: the blocks' keys, then the repeated names.
  MemoryBlock work;
  const size_t perEntry = sizeof(uint64_t) > sizeof(Repeat) ? sizeof(uint64_t) : sizeof(Repeat);
  if (readable && n > 0 && !work.Take(perEntry * n)) return archive.Fail(ArchiveError::NoMemory);

  ProblemReport report(readable ? copy : nullptr, sink, context);
  if (archive.header.indexOffset < archive.headerSize) {
    report.Add(VerifyProblemKind::IndexInHeader, 0);
  }
  if (!readable) {
    report.Add(VerifyProblemKind::EntryUnreadable, unreadable);
  } else if (n > 0) {
    const RawIndex entries = copy->Entries();
    CheckEachEntry(archive, entries, report);
    CheckOverlaps(entries, static_cast<uint64_t*>(work.data()), report);
    if (!CheckNames(*copy, entries, static_cast<Repeat*>(work.data()), report)) {
      problems = report.Count();
      return archive.Fail(ArchiveError::NoMemory);
    }
  }
  problems = report.Count();
  return archive.Succeed();
}
