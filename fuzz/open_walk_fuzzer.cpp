// Opening an archive and walking its index: Open, the walk with FindFile and NextFile, lookups
// by name, and loading the whole index, on any bytes at all.
#include <cstring>

#include "memory_files/memory_files.h"
#include "fuzz_support.h"

namespace {
// Lookups by name read the index from its start each time; a few dozen cover the interesting
// cases (duplicates, names with zero bytes, the last entry) without a quadratic run time.
constexpr size_t kMaxLookups = 48;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartWith(data, size);
  ParsedArchive parsed = ParseArchive(std::string(reinterpret_cast<const char*>(data), size));
  Archive archive;
  bool opened = archive.Open(kFuzzArchivePath);
  FUZZ_CHECK(opened == parsed.opens);
  if (!opened) {
    FUZZ_CHECK(!archive.IsOpen());
    FUZZ_CHECK(archive.entryCount() == 0);
    FUZZ_CHECK(archive.status().error() != ArchiveError::None);
    FUZZ_CHECK(MemoryFilesOpenHandles() == 0);
    return 0;
  }
  FUZZ_CHECK(archive.entryCount() <= kMaxEntryCount);
  FUZZ_CHECK(archive.headerSize() >= 11 && archive.headerSize() <= 136);
  FUZZ_CHECK(archive.header().versionLength + kHeaderFixedSize == archive.headerSize());
  FUZZ_CHECK(std::memchr(archive.header().versionText, '\0', kVersionScanLimit) != nullptr);

  FUZZ_CHECK(archive.headerSize() == parsed.headerSize);
  FUZZ_CHECK(archive.header().indexOffset == parsed.indexOffset);
  FUZZ_CHECK(archive.header().headerExtra == parsed.headerExtra);
  FUZZ_CHECK(archive.entryCount() == parsed.count);

  std::vector<SeenEntry> seen = FuzzWalk(archive, false);
  bool wholeIndex = seen.size() == archive.entryCount();
  FUZZ_CHECK(wholeIndex == parsed.wholeIndex);
  FUZZ_CHECK(seen.size() == parsed.entries.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    FUZZ_CHECK(seen[i].entryPos == parsed.entries[i].entryPos);
    FUZZ_CHECK(seen[i].name == parsed.entries[i].name);
    FUZZ_CHECK(seen[i].dataOffset == parsed.entries[i].dataOffset);
    FUZZ_CHECK(seen[i].storedSize == parsed.entries[i].storedSize);
  }

  // Lookups by name find the first entry whose name, up to its first zero byte, is the one asked.
  for (size_t i = 0; i < seen.size() && i < kMaxLookups; ++i) {
    const char* name = seen[i].name.c_str();
    size_t first = 0;
    while (std::strcmp(seen[first].name.c_str(), name) != 0) ++first;
    EntryRecord record;
    IndexCursor* found = archive.FindFile(name, record);
    FUZZ_CHECK(found == &archive.cursor);
    FUZZ_CHECK(record.entryPos == seen[first].entryPos);
    FUZZ_CHECK(found->entriesRead == first + 1);
  }
  if (wholeIndex) {
    EntryRecord record;
    const char* absent = "\x7f no member has this name \x7f";
    bool present = false;
    for (const SeenEntry& entry : seen)
      present = present || std::strcmp(entry.name.c_str(), absent) == 0;
    if (!present) FUZZ_CHECK(archive.FindFile(absent, record) == nullptr);
  }

  // The whole index loads exactly when the walk got through every entry, and holds the same.
  MemoryBlock block;
  EntryRecord* entries = nullptr;
  bool loaded = FileOf(archive).LoadIndex(block, entries);
  FUZZ_CHECK(loaded == wholeIndex);
  if (loaded) {
    FUZZ_CHECK((entries == nullptr) == (archive.entryCount() == 0));
    for (size_t i = 0; i < seen.size(); ++i) {
      FUZZ_CHECK(entries[i].entryPos == seen[i].entryPos);
      FUZZ_CHECK(entries[i].nameLength == seen[i].name.size());
      FUZZ_CHECK(std::memcmp(entries[i].name, seen[i].name.data(), seen[i].name.size()) == 0);
      FUZZ_CHECK(entries[i].storedSize == seen[i].storedSize);
      FUZZ_CHECK(entries[i].dataOffset == seen[i].dataOffset);
    }
    bool rewritable = FileOf(archive).CheckRewritable(entries, archive.entryCount());
    bool longName = false;
    for (const SeenEntry& entry : seen)
      longName = longName || entry.name.size() > kMaxWriteNameLength;
    FUZZ_CHECK(rewritable == !longName);
  } else {
    FUZZ_CHECK(block.data() == nullptr);
  }

  // Reading is all the walk did: the file is as it came.
  std::string after;
  FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, after));
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  archive.CloseFile();
  FUZZ_CHECK(MemoryFilesOpenHandles() == 0);
  return 0;
}
