// rfa info: the header fields and the entry count of an archive, then the file's size and how
// many of its bytes nothing refers to.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/selection.h"
#include "engine/archive_internals.h"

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
bool WalkBlocks(Archive& archive, Visit visit) {
  IndexCache* copy = FileOf(archive).IndexCopy();
  if (copy != nullptr && copy->Complete()) {
    const RawIndex entries = copy->Entries();
    for (uint32_t i = 0; i < entries.count; ++i) {
      visit(entries.Word(i, EntryWord::DataOffset), entries.Word(i, EntryWord::StoredSize),
            entries.Length(i));
    }
    return true;
  }
  return WalkIndex(archive, [&](const EntryRecord& record) {
    visit(record.dataOffset, record.storedSize, record.entryLength);
  });
}

}  // namespace

bool CountUnreferenced(Archive& archive, uint32_t fileSize, uint64_t& unreferenced) {
  OrderedCoverage ordered(fileSize);
  bool inOrder = ordered.Add(0, archive.headerSize());
  uint64_t indexEnd = uint64_t{archive.header().indexOffset} + kIndexWordsSize;
  bool complete = WalkBlocks(archive, [&](uint32_t offset, uint32_t size, uint32_t length) {
    inOrder = inOrder && ordered.Add(offset, uint64_t{offset} + size);
    indexEnd += length;
  });
  if (!complete) return false;
  if (inOrder && ordered.Add(archive.header().indexOffset, indexEnd)) {
    unreferenced = fileSize - ordered.covered();  // covered never exceeds the file
    return true;
  }

  using Range = std::pair<uint64_t, uint64_t>;
  std::vector<Range> used;
  used.reserve(archive.entryCount() + 2);
  used.emplace_back(0, archive.headerSize());
  used.emplace_back(archive.header().indexOffset, indexEnd);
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

int CommandInfo(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "info")) return options.exitStatus;
  if (options.operands.size() != 1) return UsageError(options.usage(), "info needs one archive");
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::Read, options)) return kExitFailure;
  std::printf("version: %s\n", archive.header().versionText);
  std::printf("header size: %u\n", archive.headerSize());
  std::printf("index offset: %u\n", archive.header().indexOffset);
  std::printf("header extra: %u\n", archive.header().headerExtra);
  std::printf("entries: %u\n", archive.entryCount());
  uint32_t fileSize = archive.Size();
  if (fileSize == kFileSizeError) return kExitOk;
  std::printf("file size: %u\n", fileSize);
  uint64_t unreferenced = 0;
  if (CountUnreferenced(archive, fileSize, unreferenced)) {
    std::printf("unreferenced bytes: %u\n", static_cast<unsigned>(unreferenced));
  } else {
    std::printf("unreferenced bytes: unknown (%s)\n", FailureReason(archive).c_str());
  }
  return kExitOk;
}
