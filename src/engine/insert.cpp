// Insert or replace members. The new data goes where the index began, each file's behind the one
// before it, the whole index is written again right behind the data, and the header last. One
// file or many, it is one edit: one copy of the index, one commit of the header.
//
// The bare sequence (data over the old index, entries, terminator, count, header) leaves an
// archive that does not open if it is cut short: the old index is gone before the header names
// the new one. The protected sequence wraps it (RunProtectedEdit):
//   1. a copy of the current index at B, past the end of the file and of the new index; flush;
//   2. header -> B; flush.          The archive reads as before, from the copy.
//   3. the bare writes: data at the old index position, entries, terminator, count; flush.
//      None of them reaches B.
//   4. header -> new index; flush.  The archive reads as after the insert.
//   5. cut the file back to where the bare sequence leaves it, which drops the copy.
// A crash before 2 leaves the old archive untouched but for bytes past its end; between 2 and 4
// the old archive through the copy; after 4 the new one, at most with the copy still behind it.
// A failure in 3 or 4 puts the old index back at its place from the table, flushes, switches the
// header back and cuts the file to its old length; the header goes back only once the old index
// is whole again, so a crash during that repair too leaves the old archive.
//
// Which sources go in is known only once each has been copied: a file may fail to open or read
// after it was measured. B therefore lies past the end the new index would have if every source
// went in; the cut in 5 goes to the end it has.
#include "engine/insert.h"

#include <algorithm>

#include "engine/bare_edits.h"
#include "support/support.h"

namespace {

// The work tables of one insert, released on every way out.
class InsertTables {
 public:
  bool Take(uint32_t count, uint32_t n) {
    return Table(replacedBy_, count) && Table(sizes_, n) && Table(firstOld_, n) &&
           Table(sameName_, n) && Table(addedSlot_, n) && Table(offsets_, n) &&
           Table(addedFirst_, n) && Table(addedLast_, n) && Table(order_, n);
  }
  uint32_t* replacedBy() { return Words(replacedBy_); }
  uint32_t* sizes() { return Words(sizes_); }
  uint32_t* firstOld() { return Words(firstOld_); }
  uint32_t* sameName() { return Words(sameName_); }
  uint32_t* addedSlot() { return Words(addedSlot_); }
  uint32_t* offsets() { return Words(offsets_); }
  uint32_t* order() { return Words(order_); }
  uint32_t* addedFirst() { return Words(addedFirst_); }
  uint32_t* addedLast() { return Words(addedLast_); }

 private:
  static bool Table(MemoryBlock& block, uint32_t n) {
    return n == 0 || block.Take(sizeof(uint32_t) * n);
  }
  static uint32_t* Words(MemoryBlock& block) { return static_cast<uint32_t*>(block.data()); }
  MemoryBlock replacedBy_, sizes_, firstOld_, sameName_, addedSlot_, offsets_, order_, addedFirst_,
      addedLast_;
};

// For each source: the first old entry of its name, looked up in the index copy's name table,
// and the first source of its name, found by sorting rather than by comparing every source with
// every other.
void MatchNames(IndexCache& index, const InsertSource* sources, uint32_t n, uint32_t* order,
                uint32_t* firstOld, uint32_t* sameName) {
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t found = 0;
    firstOld[k] = index.FindName(sources[k].name, found) ? found : kNoSource;
  }
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order, order + n, [&](uint32_t a, uint32_t b) {
    int c = TextCompare(sources[a].name, sources[b].name);
    return c != 0 ? c < 0 : a < b;
  });
  for (uint32_t i = 0; i < n; ++i) {
    bool first = i == 0 || TextCompare(sources[order[i - 1]].name, sources[order[i]].name) != 0;
    sameName[order[i]] = first ? order[i] : sameName[order[i - 1]];
  }
}

// Measures every source and refuses, before the first write, what would break a limit were
// every source to go in. Sources that cannot be measured are left out here.
bool PlanInsert(ArchiveFile& file, InsertSource* sources, uint32_t n, uint32_t removals,
                IndexCache& index, InsertTables& tables, InsertPlan& plan) {
  const uint32_t count = file.entryCount;
  const RawIndex entries = index.Entries();
  uint32_t* sizes = tables.sizes();
  uint32_t* firstOld = tables.firstOld();
  uint32_t* sameName = tables.sameName();
  MatchNames(index, sources, n, tables.order(), firstOld, sameName);

  uint64_t data = 0;
  uint64_t addedBytes = 0;
  uint32_t addedNames = 0;
  uint32_t* counted = tables.addedSlot();  // per first source of a name: whether it is counted
  for (uint32_t k = 0; k < n; ++k) counted[k] = 0;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t size = sizes[k];
    if (size == kFileSizeError) continue;
    Trace("Datasize is %d\n", static_cast<int>(size));
    size_t nameLength = TextLength(sources[k].name);
    if (nameLength > kMaxWriteNameLength) {
      uint32_t place = firstOld[k] != kNoSource ? firstOld[k] : count;
      sources[k].status = Status(ArchiveError::NameTooLong, FileError::None, place);
      sizes[k] = kFileSizeError;
      continue;
    }
    data += size;
    // A new name counts once, however many sources carry it.
    if (firstOld[k] == kNoSource && counted[sameName[k]] == 0) {
      counted[sameName[k]] = 1;
      ++addedNames;
      addedBytes += kEntryFixedSize + nameLength;
    }
  }
  bool any = false;
  for (uint32_t k = 0; k < n && !any; ++k) any = sizes[k] != kFileSizeError;
  if (!any && removals == 0) {
    InsertPlan none = {};
    none.sources = sources;
    none.n = n;
    return FailWithFirstSource(file, none);
  }
  if (uint64_t{count} + addedNames > kMaxEntryCount) return file.Fail(ArchiveError::IndexFull);
  if (!file.CheckRewritable(entries, 0, count)) return false;
  // The new data goes where the index began, or, where members' bytes lie behind the index (a
  // layout that other writers leave), behind the last of them; what a block names past the end
  // of the file holds nothing to keep.
  uint64_t dataStart = file.header.indexOffset;
  const uint32_t size = file.Size();
  if (size == kFileSizeError) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t end = entries.BlockEnd(i) < size ? entries.BlockEnd(i) : size;
    if (end > dataStart && end > entries.BlockStart(i)) dataStart = end;
  }
  if (dataStart > kMaxFilePosition) {
    return file.Fail(Status(ArchiveError::WriteFailed, FileError::TooLarge));
  }
  const uint32_t oldIndex = static_cast<uint32_t>(dataStart);
  uint64_t indexEnd = uint64_t{oldIndex} + data + kWordSize + entries.end + addedBytes + kWordSize;
  if (indexEnd > kMaxFilePosition) {
    return file.Fail(Status(ArchiveError::WriteFailed, FileError::TooLarge));
  }

  plan = InsertPlan{};
  plan.entries = entries;
  plan.count = count;
  plan.sources = sources;
  plan.sizes = sizes;
  plan.n = n;
  plan.oldIndex = oldIndex;
  plan.replacedBy = tables.replacedBy();
  plan.addedFirst = tables.addedFirst();
  plan.addedLast = tables.addedLast();
  plan.firstOld = firstOld;
  plan.sameName = sameName;
  plan.addedSlot = tables.addedSlot();
  plan.offsets = tables.offsets();
  plan.newIndexEnd = static_cast<uint32_t>(indexEnd);  // the bound, until the writes say more
  return true;
}

// The sources' data on its way to the archive: many small files go out in one write, where a
// seek and a write each would cost more than their copying. A source that fails part-way is
// taken back: the next one's data goes where its data began.
class DataWriter {
 public:
  DataWriter(ArchiveFile& file, uint32_t position) : file_(file), start_(position) {}
  bool Ready() { return buffer_.Take(kBufferSize) || file_.Fail(ArchiveError::NoMemory); }

  // Appends the size bytes of the open source; false when the source or the archive fails (the
  // status says which: SourceFailed for the source).
  bool Append(FileHandle source, uint32_t size) {
    const uint32_t begin = start_ + used_;
    for (uint32_t remaining = size; remaining > 0;) {
      Trace("Copying remaining is %d\n", static_cast<int>(remaining));
      uint32_t n = remaining < kCopyBlockSize ? remaining : kCopyBlockSize;
      if (used_ + n > kBufferSize && !Drain()) return false;
      if (FileRead(source, Bytes() + used_, n) != n) {
        file_.FailFile(ArchiveError::SourceFailed);
        TakeBack(begin);
        return false;
      }
      used_ += n;
      remaining -= n;
    }
    return true;
  }
  bool Drain() {
    if (used_ > 0 && !file_.WriteAt(start_, Bytes(), used_)) return false;
    // The bytes count once they are written.
    file_.progress.AdvanceInSteps(used_);
    if (file_.progress.stopped()) return file_.Fail(ArchiveError::Cancelled);
    start_ += used_;
    used_ = 0;
    return true;
  }

  // Forgets what was appended from `position` on.
  void TakeBack(uint32_t position) {
    if (position >= start_) {
      used_ = position - start_;
    } else {
      start_ = position;
      used_ = 0;
    }
  }

 private:
  static constexpr uint32_t kBufferSize = 16 * kCopyBlockSize;
  unsigned char* Bytes() { return static_cast<unsigned char*>(buffer_.data()); }

  ArchiveFile& file_;
  MemoryBlock buffer_;
  uint32_t start_;  // where the buffer's first byte goes
  uint32_t used_ = 0;
};

// What a source that went in makes of the index: the entry of its name replaced, or one more.
void Apply(InsertPlan& plan, uint32_t k, uint32_t offset) {
  plan.offsets[k] = offset;
  uint32_t old = plan.firstOld[k];
  if (old != kNoSource) {
    plan.replacedBy[old] = k;
    return;
  }
  uint32_t first = plan.sameName[k];
  uint32_t slot = plan.addedSlot[first];
  if (slot == kNoSource) {
    slot = plan.addedSlot[first] = plan.addedCount++;
    plan.addedFirst[slot] = k;
    Trace("File did not exist, adding to \"%s\"\n", plan.sources[k].name);
  }
  plan.addedLast[slot] = k;
}

// The insert's own writes in the protected sequence; with no source left to go in, the edit is
// undone.
bool WriteInsertionStep(void* plan, ArchiveFile& file, WrittenIndex& written) {
  InsertPlan& insertion = *static_cast<InsertPlan*>(plan);
  if (!WriteInsertion(file, insertion)) return false;
  if (insertion.inserted == 0 && insertion.removedCount == 0) {
    return FailWithFirstSource(file, insertion);
  }
  written.offset = insertion.newIndex;
  written.count = insertion.newCount;
  written.end = insertion.newIndexEnd;
  return true;
}

}  // namespace

bool FailWithFirstSource(ArchiveFile& file, const InsertPlan& plan) {
  for (uint32_t k = 0; k < plan.n; ++k) {
    if (!plan.sources[k].status.ok()) return file.Fail(plan.sources[k].status);
  }
  return file.Fail(ArchiveError::SourceFailed);
}

bool InsertFiles(ArchiveFile& file, InsertSource* sources, uint32_t n, EditMode mode) {
  return InsertAndRemove(file, sources, n, nullptr, 0, mode);
}

bool InsertAndRemove(ArchiveFile& file, InsertSource* sources, uint32_t n, const uint32_t* removals,
                     uint32_t m, EditMode mode) {
  if (!file.CanEdit()) return false;
  InsertTables tables;
  if (!tables.Take(file.entryCount, n)) return file.Fail(ArchiveError::NoMemory);
  uint32_t* sizes = tables.sizes();
  uint64_t total = 0;
  for (uint32_t k = 0; k < n; ++k) {
    sources[k].status = Status();
    sizes[k] = kFileSizeError;
    SourceFile source(sources[k].path);
    if (!source.IsOpen()) {
      sources[k].status = Status(ArchiveError::SourceFailed, FileLastError());
      continue;
    }
    Trace("File was opened\n");
    // Measured when it was opened; the copy checks that it still has that size.
    if (source.size() > kMaxFilePosition) {
      sources[k].status = Status(ArchiveError::SourceFailed, FileError::TooLarge);
    } else {
      sizes[k] = static_cast<uint32_t>(source.size());
      total += sizes[k];
    }
  }

  // An index that starts inside the header (a damaged archive) shares bytes with it: the new data
  // would land on the header, and the header, written last, on the new index.
  if (file.header.indexOffset < file.headerSize) return file.Fail(ArchiveError::DamagedLayout);
  IndexCache index;
  if (!file.LoadIndex(index)) return false;  // an empty index gives an empty copy
  const RawIndex entries = index.Entries();
  InsertPlan plan;
  if (!PlanInsert(file, sources, n, m, index, tables, plan)) return false;
  for (uint32_t i = 0; i < plan.count; ++i) plan.replacedBy[i] = kNoSource;
  plan.removedCount = m;
  for (uint32_t r = 0; r < m; ++r) {
    bool ordered = removals[r] < plan.count && (r == 0 || removals[r] > removals[r - 1]);
    if (!ordered) return file.Fail(ArchiveError::NotFound);
    plan.replacedBy[removals[r]] = kRemovedEntry;
  }
  for (uint32_t k = 0; k < n; ++k) {
    // A source replaces the first entry of its name, which must then stay.
    if (plan.firstOld[k] != kNoSource && plan.replacedBy[plan.firstOld[k]] == kRemovedEntry) {
      return file.Fail(ArchiveError::NotFound);
    }
  }
  for (uint32_t k = 0; k < n; ++k) plan.addedSlot[k] = kNoSource;
  ProgressUnit unit(file.progress, total);
  if (mode == EditMode::Bare) return InsertBare(file, plan);

  // The copy goes past the end the new index would have if every source went in.
  const uint64_t reach = plan.newIndexEnd;
  return RunProtectedEdit(file, mode, entries,
                          EditWrites{WriteInsertionStep, &plan, plan.oldIndex, reach});
}

bool InsertFile(ArchiveFile& file, const char* archiveName, const char* sourcePath, EditMode mode) {
  InsertSource source{archiveName, sourcePath, Status()};
  if (!InsertFiles(file, &source, 1, mode)) return false;
  return source.status.ok() || file.Fail(source.status);
}

namespace {

// Old entry i as the source that replaced it made it: its sizes and data are the source's.
void AppendReplaced(SequentialWriter& out, const InsertPlan& plan, uint32_t i) {
  unsigned char bytes[kMaxEntrySize];
  const uint32_t length = plan.entries.Length(i);
  CopyBytes(bytes, plan.entries.Entry(i), length);
  unsigned char* words = bytes + kWordSize + plan.entries.NameLength(i);
  const uint32_t k = plan.replacedBy[i];
  EncodeWord(words + static_cast<uint32_t>(EntryWord::StoredSize), plan.sizes[k]);
  EncodeWord(words + static_cast<uint32_t>(EntryWord::SecondSize), plan.sizes[k]);
  EncodeWord(words + static_cast<uint32_t>(EntryWord::DataOffset), plan.offsets[k]);
  out.Append(bytes, length);
}

// The entry that the sources of one new name made: the last one's data, and its size a second
// time when the name went in more than once, as for a member that the archive held.
void AppendAdded(SequentialWriter& out, const InsertPlan& plan, uint32_t slot) {
  const uint32_t k = plan.addedLast[slot];
  const char* name = plan.sources[plan.addedFirst[slot]].name;
  const uint32_t nameLength = static_cast<uint32_t>(TextLength(name));
  unsigned char bytes[kMaxEntrySize] = {};
  EncodeWord(bytes, nameLength);
  CopyBytes(bytes + kWordSize, name, nameLength);
  unsigned char* words = bytes + kWordSize + nameLength;
  EncodeWord(words + static_cast<uint32_t>(EntryWord::StoredSize), plan.sizes[k]);
  if (k != plan.addedFirst[slot]) {
    EncodeWord(words + static_cast<uint32_t>(EntryWord::SecondSize), plan.sizes[k]);
  }
  EncodeWord(words + static_cast<uint32_t>(EntryWord::DataOffset), plan.offsets[k]);
  out.Append(bytes, nameLength + kEntryFixedSize);
}

void TraceEntriesWritten(uint32_t n) {
  // Fixed trace text, compared byte for byte (the misspelling included).
  if (n != 0) Trace("%d file headers was written succesfully\n", static_cast<int>(n));
}

// The new index after its count word, from `position` on: the old entries as they were read,
// runs of them straight from their bytes, a replaced one as its source made it, then the added
// ones and the terminator. `position` ends on the terminator. The traces tell the entries in the
// steps the index was always written in: the runs between replaced entries for one source, runs
// of 4,096 and the added entries for a batch that replaced or added many.
bool WriteNewIndex(ArchiveFile& file, const InsertPlan& plan, uint32_t& position) {
  SequentialWriter out(file.Sink(), position);
  if (out.noMemory()) return file.Fail(ArchiveError::NoMemory);
  const RawIndex& entries = plan.entries;
  uint32_t replaced = 0;
  for (uint32_t i = 0; i < plan.count; ++i) replaced += plan.replacedBy[i] != kNoSource ? 1 : 0;
  replaced -= plan.removedCount;
  const bool inChunks = replaced > 1 || plan.addedCount > 1;
  uint32_t runStart = 0;
  for (uint32_t i = 0; i < plan.count && out.ok(); ++i) {
    if (plan.replacedBy[i] == kNoSource) continue;
    out.Append(entries.Entry(runStart), entries.RunLength(runStart, i));
    if (!inChunks) TraceEntriesWritten(i - runStart);
    if (plan.replacedBy[i] != kRemovedEntry) AppendReplaced(out, plan, i);
    runStart = i + 1;
  }
  if (runStart < plan.count) {
    out.Append(entries.Entry(runStart), entries.RunLength(runStart, plan.count));
  }
  if (!inChunks) TraceEntriesWritten(plan.count - runStart);
  constexpr uint32_t kChunk = 4096;
  for (uint32_t from = 0; inChunks && from < plan.count; from += kChunk) {
    TraceEntriesWritten(plan.count - from < kChunk ? plan.count - from : kChunk);
  }
  for (uint32_t a = 0; a < plan.addedCount; ++a) AppendAdded(out, plan, a);
  if (inChunks) TraceEntriesWritten(plan.addedCount);
  position = out.position();
  out.Word(0);
  return out.Finish();
}

}  // namespace

bool WriteInsertion(ArchiveFile& file, InsertPlan& plan) {
  uint32_t position = plan.oldIndex;
  plan.inserted = 0;
  plan.addedCount = 0;
  DataWriter data(file, position);
  if (!data.Ready()) return false;
  for (uint32_t k = 0; k < plan.n; ++k) {
    uint32_t size = plan.sizes[k];
    if (size == kFileSizeError) continue;
    // Opened afresh: thousands of sources cannot all be held open. One that is gone or has
    // shrunk since it was measured is left out, and the next one's data goes where its went.
    SourceFile source(plan.sources[k].path);
    if (!source.IsOpen()) {
      plan.sources[k].status = Status(ArchiveError::SourceFailed, FileLastError());
      continue;
    }
    // Another file than the walk found, reached through a link put in its place or in a
    // level's: never read.
    if (plan.sources[k].found != nullptr && !source.Is(*plan.sources[k].found)) {
      plan.sources[k].status = Status(ArchiveError::SourceChanged);
      continue;
    }
    if (size > 0 && !data.Append(source.handle(), size)) {
      if (file.status().error() != ArchiveError::SourceFailed) return false;
      plan.sources[k].status = file.status();
      file.Succeed();
      continue;
    }
    // Written meanwhile (it grew, or its time moved): what was copied may mix old and new bytes.
    if (!source.Unchanged(size)) {
      data.TakeBack(position);
      plan.sources[k].status = Status(ArchiveError::SourceChanged);
      continue;
    }
    Apply(plan, k, position);
    position += size;
    ++plan.inserted;
  }

  if (!data.Drain()) return false;
  plan.newIndex = position;
  position += kWordSize;
  if (!WriteNewIndex(file, plan, position)) return false;
  plan.newCount = plan.count + plan.addedCount - plan.removedCount;
  plan.newIndexEnd = position + kWordSize;
  return file.WriteCount(plan.newIndex, plan.newCount) != 0;
}
