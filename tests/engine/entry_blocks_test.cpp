// WriteEntries composes entries into large blocks: on disk, in its result, its error and its
// traces it must match one WriteEntry per entry, also when an entry is refused part-way and when
// the disk fills up at any byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/file.h"
#include "support/archive_builder.h"
#include "support/built_record.h"
#include "support/filling_disk.h"
#include "support/scratch.h"
#include "support/trace_capture.h"
#include "support/support.h"

namespace {

EntryRecord Record(const std::string& name, uint32_t seed) {
  EntryRecord r = {};
  for (size_t i = 0; i < name.size() && i < kMaxReadNameLength; ++i) r.name[i] = name[i];
  r.nameLength = static_cast<uint32_t>(name.size());
  r.storedSize = seed;
  r.secondSize = seed * 3;
  r.dataOffset = seed * 1000 + 11;
  r.extra1 = 0xA0000000u + seed;
  r.extra2 = seed << 8;
  r.extra3 = ~seed;
  return r;
}

// Names of every length from 0 to 250 in turn: block boundaries fall at every kind of place.
std::vector<EntryRecord> EntryRun(uint32_t n) {
  std::vector<EntryRecord> run;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t length = (i * 37) % (kMaxWriteNameLength + 1);
    std::string name = "d/" + std::to_string(i) + "/";
    name.resize(length < name.size() ? name.size() : length, 'x');
    if (name.size() > kMaxWriteNameLength) name.resize(kMaxWriteNameLength);
    run.push_back(Record(name, i));
  }
  return run;
}

std::vector<EntryRecord> WithRefused(std::vector<EntryRecord> run, uint32_t at, uint32_t length) {
  run[at] = Record(std::string(length, 'R'), 99);
  return run;
}

struct Outcome {
  uint32_t result;
  ArchiveError lastError;
  FileError fileError;
  uint32_t errorEntry;
  std::vector<std::string> traces;
  std::string bytes;
};

// One WriteEntry per entry, with the traces and the error of a failed run.
uint32_t WriteOneByOne(Archive& archive, uint32_t position, const EntryRecord* from, uint32_t n) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t length = FileOf(archive).WriteEntry(position, from[i]);
    if (length == 0) {
      Trace("Could not write header\n");
      FileOf(archive).Fail(archive.status().At(i));
      return 0;
    }
    position += length;
    total += length;
  }
  Trace("%d file headers was written succesfully\n", static_cast<int>(n));
  return total;
}

// The same run written into two copies of one archive, each with a fresh disk quota: through
// WriteEntries and one entry at a time.
class EntryBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveBuilder builder;
    builder.Member("a", "1").Member("b", "22").Trailing("old bytes");
    original = builder.Build();
    runStart = builder.DataEnd() + kWordSize;
  }

  // The file after a whole run went in, with the builder's bytes for its entries.
  std::string Expected(const std::vector<EntryRecord>& run) const {
    std::string entries;
    for (const EntryRecord& record : run) entries += EntryBytes(Built(record));
    std::string bytes = original.substr(0, runStart) + entries;
    if (original.size() > bytes.size()) bytes += original.substr(bytes.size());
    return bytes;
  }

  Outcome Write(const std::vector<EntryRecord>& run, uint64_t diskRoom, bool oneByOne) {
    std::string path = scratch.Path(oneByOne ? "one.rfa" : "blocks.rfa");
    EXPECT_TRUE(WriteWholeFile(path, original));
    Archive archive;
    EXPECT_TRUE(archive.Open(path.c_str()));
    FileOf(archive).Fail(Status(ArchiveError::None, FileError::None, 12345));
    const uint32_t at = archive.header().indexOffset + kWordSize;
    Outcome outcome;
    {
      TraceCapture log;
      FillingDisk disk(diskRoom);
      uint32_t n = static_cast<uint32_t>(run.size());
      outcome.result = oneByOne ? WriteOneByOne(archive, at, run.data(), n)
                                : FileOf(archive).WriteEntries(at, run.data(), n);
      outcome.traces = log.Messages();
    }
    outcome.lastError = archive.status().error();
    outcome.fileError = archive.status().fileError();
    outcome.errorEntry = archive.status().entry();
    archive.CloseFile();
    outcome.bytes = ReadWholeFile(path);
    return outcome;
  }

  void ExpectSame(const std::vector<EntryRecord>& run, uint64_t diskRoom, const std::string& what) {
    Outcome expected = Write(run, diskRoom, true);
    Outcome got = Write(run, diskRoom, false);
    EXPECT_EQ(got.result, expected.result) << what;
    EXPECT_EQ(got.lastError, expected.lastError) << what;
    EXPECT_EQ(got.fileError, expected.fileError) << what;
    EXPECT_EQ(got.errorEntry, expected.errorEntry) << what;
    EXPECT_EQ(got.traces, expected.traces) << what;
    EXPECT_TRUE(got.bytes == expected.bytes) << what << ": the files differ (" << got.bytes.size()
                                             << " and " << expected.bytes.size() << " bytes)";
  }

  Scratch scratch;
  std::string original;
  uint32_t runStart = 0;  // where the runs are written: past the count of the index
};

struct RunCase {
  const char* label;
  std::vector<EntryRecord> run;
};

// The first entry that no longer fits a block of 64 KiB behind the ones before it.
uint32_t FirstBeyondOneBlock(const std::vector<EntryRecord>& run) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < run.size(); ++i) {
    used += run[i].nameLength + kEntryFixedSize;
    if (used > 65536) return i;
  }
  return 0;
}

std::vector<RunCase> Runs() {
  const uint32_t edge = FirstBeyondOneBlock(EntryRun(1500));
  return {
      {"None", {}},
      {"One", EntryRun(1)},
      {"EmptyName", {Record("", 1), Record("x", 2)}},
      {"WithinOneBlock", EntryRun(40)},
      {"ManyBlocks", EntryRun(1500)},
      {"RefusedFirst", WithRefused(EntryRun(10), 0, 251)},
      {"RefusedInTheThirdBlock", WithRefused(EntryRun(1500), 1000, 251)},
      {"RefusedLast", WithRefused(EntryRun(1500), 1499, 256)},
      {"RefusedWhereTheSecondBlockBegins", WithRefused(EntryRun(1500), edge, 300)},
      {"RefusedJustBeforeThat", WithRefused(EntryRun(1500), edge - 1, 251)},
  };
}

TEST_F(EntryBlocks, WritesWhatOneWriteEntryPerEntryWrites) {
  for (const RunCase& c : Runs()) ExpectSame(c.run, ~0ull, c.label);
  // And what both write is the builder's bytes, where no entry is refused.
  for (const RunCase& c : Runs()) {
    if (std::string(c.label).rfind("Refused", 0) == 0) continue;
    Outcome got = Write(c.run, ~0ull, false);
    EXPECT_TRUE(got.bytes == Expected(c.run)) << c.label << ": not the builder's bytes";
  }
}

// The disk fills at the first byte, inside the first entry, at a block's edge, inside later
// blocks and at the run's last byte: the same bytes reach the file, and the same entry is named.
TEST_F(EntryBlocks, AFullDiskStopsAtTheSameByteAndEntry) {
  std::vector<EntryRecord> run = EntryRun(1500);
  uint64_t total = 0;
  for (const EntryRecord& r : run) total += r.nameLength + kEntryFixedSize;
  ASSERT_GT(total, 3u * 65536);
  const uint64_t rooms[] = {0,         1,     4,        27,     28,     29,
                            65535,     65536, 65537,    100000, 131072, 2 * 65536 + 1,
                            total - 1, total, total + 1};
  for (uint64_t room : rooms) ExpectSame(run, room, "room for " + std::to_string(room));
  // Room that ends exactly where an entry ends: the next one is the one that failed.
  const uint32_t edge = FirstBeyondOneBlock(run);
  for (uint32_t last : {0u, 1u, edge - 1, edge, edge + 5, 1498u}) {
    uint64_t room = 0;
    for (uint32_t i = 0; i <= last; ++i) room += run[i].nameLength + kEntryFixedSize;
    ExpectSame(run, room, "room up to the end of entry " + std::to_string(last));
  }
  ExpectSame(WithRefused(run, 1000, 251), 70000, "refused entry after a full disk");
  ExpectSame(WithRefused(run, 100, 251), 70000, "refused entry before a full disk");
}

}  // namespace
