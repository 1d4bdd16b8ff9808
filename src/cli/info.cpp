// rfa info: the header fields and the entry count of an archive, then the file's size and how
// many of its bytes nothing refers to.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/commands.h"

namespace {

// Bytes of the file that neither the header, a member's block nor the index (count, entries,
// terminator) covers: the gaps that replaced and removed members left, and whatever follows
// the terminator. Overlapping blocks and blocks that run past the end are counted once, and
// only within the file. False when an entry cannot be read.
bool CountUnreferenced(Archive& archive, uint32_t fileSize, uint64_t& unreferenced) {
  using Range = std::pair<uint64_t, uint64_t>;
  std::vector<Range> used;
  used.emplace_back(0, archive.headerSize());
  uint64_t indexEnd = uint64_t{archive.header().indexOffset} + kIndexWordsSize;
  EntryRecord record;
  IndexCursor* first = archive.FindFile(nullptr, record);
  if (first != nullptr) {
    IndexCursor walk = *first;
    do {
      used.emplace_back(record.dataOffset, uint64_t{record.dataOffset} + record.storedSize);
      indexEnd += record.entryLength;
    } while (archive.NextFile(record, &walk) != nullptr);
  }
  if (archive.status().error() == ArchiveError::IndexUnreadable) return false;
  used.emplace_back(archive.header().indexOffset, indexEnd);
  std::sort(used.begin(), used.end());
  uint64_t covered = 0;
  uint64_t reach = 0;  // everything below it is counted already
  for (const Range& range : used) {
    uint64_t start = std::max(range.first, reach);
    uint64_t end = std::min<uint64_t>(range.second, fileSize);
    if (end > start) {
      covered += end - start;
      reach = end;
    }
  }
  unreferenced = fileSize - covered;  // covered never exceeds the file
  return true;
}

}  // namespace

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
