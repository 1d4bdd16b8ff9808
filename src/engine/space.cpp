// What a file holds that nothing in its archive refers to: the gaps that replaced and removed
// members left, and whatever follows the index.
#include "engine/space.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pellmor/entry_walk.h"

namespace {

// The bytes of ranges [start, end) that lie below `limit` and in no range before them, for
// ranges given in the order of their starts; ranges that hold no bytes may come anywhere.
class OrderedCoverage {
 public:
  explicit OrderedCoverage(uint64_t limit) : limit_(limit) {}

  // False, and nothing counted, when the range starts before an earlier one.
  bool Add(uint64_t start, uint64_t end) {
    if (end <= start) return true;
    if (start < lastStart_) return false;
    lastStart_ = start;
    uint64_t from = std::max(start, reach_);  // everything below reach_ is counted already
    uint64_t to = std::min(end, limit_);
    if (to > from) {
      covered_ += to - from;
      reach_ = to;
    }
    return true;
  }
  uint64_t covered() const { return covered_; }

 private:
  uint64_t limit_;
  uint64_t lastStart_ = 0;
  uint64_t reach_ = 0;
  uint64_t covered_ = 0;
};

// Calls visit(dataOffset, storedSize, entryLength) for every entry in index order: from the
// index copy's words where it holds every entry, else by a walk of the index. False when an
// entry cannot be read.
template <typename Visit>
bool WalkBlocks(ArchiveFile& file, Visit visit) {
  IndexCache* copy = file.IndexCopy();
  if (copy != nullptr && copy->Complete()) {
    const RawIndex entries = copy->Entries();
    for (uint32_t i = 0; i < entries.count; ++i) {
      visit(entries.Word(i, EntryWord::DataOffset), entries.Word(i, EntryWord::StoredSize),
            entries.Length(i));
    }
    return true;
  }
  EntryWalk walk(file);
  EntryRecord record;
  while (walk.Next(record)) visit(record.dataOffset, record.storedSize, record.entryLength);
  return !walk.Failed();
}

}  // namespace

bool CountUnreferenced(ArchiveFile& archive, uint32_t fileSize, uint64_t& unreferenced) {
  OrderedCoverage ordered(fileSize);
  bool inOrder = ordered.Add(0, archive.headerSize);
  uint64_t indexEnd = uint64_t{archive.header.indexOffset} + kIndexWordsSize;
  bool complete = WalkBlocks(archive, [&](uint32_t offset, uint32_t size, uint32_t length) {
    inOrder = inOrder && ordered.Add(offset, uint64_t{offset} + size);
    indexEnd += length;
  });
  if (!complete) return false;
  if (inOrder && ordered.Add(archive.header.indexOffset, indexEnd)) {
    unreferenced = fileSize - ordered.covered();  // covered never exceeds the file
    return true;
  }

  using Range = std::pair<uint64_t, uint64_t>;
  std::vector<Range> used;
  used.reserve(archive.entryCount + 2);
  used.emplace_back(0, archive.headerSize);
  used.emplace_back(archive.header.indexOffset, indexEnd);
  if (!WalkBlocks(archive, [&](uint32_t offset, uint32_t size, uint32_t) {
        used.emplace_back(offset, uint64_t{offset} + size);
      })) {
    return false;
  }
  std::sort(used.begin(), used.end());
  OrderedCoverage sorted(fileSize);
  for (const Range& range : used) sorted.Add(range.first, range.second);
  unreferenced = fileSize - sorted.covered();
  return true;
}
