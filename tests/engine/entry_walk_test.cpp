// The entry walk on a cursor of its own (EntryWalk) and the reader of a member's bytes
// (Archive::ReadMember): what a walk delivers and where it ends, and the bytes and failures of a
// member copied into a sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/opened_archive.h"

namespace {

struct Walked {
  std::vector<std::string> names;
  std::vector<uint32_t> places;
  bool failed = false;
  ArchiveError error = ArchiveError::None;
  uint32_t entry = 0;
};

Walked WalkAll(EntryWalk& walk) {
  Walked walked;
  EntryRecord record;
  while (walk.Next(record)) {
    walked.names.push_back(record.name);
    walked.places.push_back(walk.Place());
  }
  walked.failed = walk.Failed();
  walked.error = walk.status().error();
  walked.entry = walk.status().entry();
  return walked;
}

struct WalkCase {
  const char* label;
  ArchiveBuilder builder;
  std::vector<std::string> names;  // delivered in this order
  bool failed;                     // an unreadable entry ended the walk
  uint32_t badEntry;
};

TEST(EntryWalk, DeliversTheReadableEntriesAndTellsAnUnreadableOneFromTheEnd) {
  BuiltEntry huge;
  huge.name = "h";
  huge.nameLengthOverride = 1000;
  const WalkCase cases[] = {
      {"NoEntries", ArchiveBuilder(), {}, false, 0},
      {"SameNameTwice",
       ArchiveBuilder().Member("a/x", "1").Member("b", "2").Member("a/x", "3"),
       {"a/x", "b", "a/x"},
       false,
       0},
      {"CountAboveEntries",
       ArchiveBuilder().Member("a", "1").Member("b", "2").Count(3),
       {"a", "b"},
       true,
       2},
      {"FirstEntryCutOff", ArchiveBuilder().Member("a", "1").CutIndexAfter(4 + 10), {}, true, 0},
      {"NameLengthTooLarge",
       ArchiveBuilder().Member("a", "1").Entry(huge).Member("c", "3"),
       {"a"},
       true,
       1},
  };
  for (const WalkCase& c : cases) {
    OpenedArchive fixture(c.builder);
    ASSERT_TRUE(fixture.opened) << c.label;
    EntryWalk walk(fixture.archive);
    Walked walked = WalkAll(walk);
    EXPECT_EQ(walked.names, c.names) << c.label;
    std::vector<uint32_t> places;
    for (uint32_t i = 0; i < c.names.size(); ++i) places.push_back(i);
    EXPECT_EQ(walked.places, places) << c.label;
    EXPECT_EQ(walked.failed, c.failed) << c.label;
    EXPECT_EQ(walked.error, c.failed ? ArchiveError::IndexUnreadable : ArchiveError::None)
        << c.label;
    EXPECT_EQ(walked.entry, c.badEntry) << c.label;
    // An ended walk stays ended and reads nothing more.
    FaultInjector counter;
    EntryRecord record;
    EXPECT_FALSE(walk.Next(record)) << c.label;
    EXPECT_EQ(counter.Reads(), 0) << c.label;
    EXPECT_EQ(walk.Failed(), c.failed) << c.label;
  }
}

TEST(EntryWalk, GoesOnPastLookupsByNameAndOtherWalks) {
  OpenedArchive fixture(
      ArchiveBuilder().Member("a", "1").Member("b", "2").Member("c", "3").Member("d", "4"));
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  EntryWalk outer(archive);
  std::vector<std::string> names;
  EntryRecord record;
  while (outer.Next(record)) {
    names.push_back(record.name);
    // What extraction does for each member: a lookup by name, which restarts the Archive's
    // cursor, and a walk of its own to the end.
    EntryRecord looked;
    ASSERT_NE(archive.FindFile("d", looked), nullptr);
    EntryWalk inner(archive);
    size_t innerCount = 0;
    while (inner.Next(looked)) ++innerCount;
    EXPECT_EQ(innerCount, 4u);
  }
  EXPECT_FALSE(outer.Failed());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(EntryWalk, FindStartsAtTheFirstEntryOfTheName) {
  OpenedArchive fixture(
      ArchiveBuilder().Member("x", "1").Member("dup", "2").Member("y", "3").Member("dup", "4"));
  ASSERT_TRUE(fixture.opened);
  EntryWalk walk(fixture.archive);
  EntryRecord record;
  ASSERT_TRUE(walk.Find("dup", record));
  EXPECT_EQ(walk.Place(), 1u);
  std::vector<std::string> rest;
  while (walk.Next(record)) rest.push_back(record.name);
  EXPECT_EQ(rest, (std::vector<std::string>{"y", "dup"}));
  EXPECT_FALSE(walk.Failed());
  // A name that no entry has ends the walk, as the end of the index does.
  EXPECT_FALSE(walk.Find("none", record));
  EXPECT_FALSE(walk.Failed());
  EXPECT_FALSE(walk.Next(record));
}

// --- ReadMember ---

// Takes the bytes into a string; refuses every block from the `refuseAt`th on (0-based).
struct StringSink {
  std::string bytes;
  int blocks = 0;
  int refuseAt = -1;
  bool operator()(const void* data, uint32_t n) {
    if (blocks++ == refuseAt) return false;
    bytes.append(static_cast<const char*>(data), n);
    return true;
  }
};

struct Report {
  uint64_t done;
  uint64_t total;
};

void Record(void* context, uint64_t done, uint64_t total) {
  static_cast<std::vector<Report>*>(context)->push_back({done, total});
}

TEST(ReadMember, HandsEveryByteOfMembersOfAnySizeToTheSink) {
  const uint32_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 262144 + 5};
  ArchiveBuilder builder;
  for (uint32_t size : sizes) {
    builder.Member("m" + std::to_string(size), Content(static_cast<char>('a' + size % 23), size));
  }
  OpenedArchive fixture(builder);
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  std::vector<Report> reports;
  archive.progress().SetReport(Record, &reports);
  for (uint32_t size : sizes) {
    std::string name = "m" + std::to_string(size);
    EntryRecord entry;
    ASSERT_NE(archive.FindFile(name.c_str(), entry), nullptr) << name;
    StringSink into;
    reports.clear();
    ASSERT_TRUE(archive.ReadMember(entry, SinkTo(into))) << name;
    EXPECT_EQ(archive.status().error(), ArchiveError::None) << name;
    EXPECT_EQ(into.bytes, Content(static_cast<char>('a' + size % 23), size)) << name;
    uint64_t before = 0;
    for (const Report& report : reports) {
      EXPECT_EQ(report.total, size) << name;
      EXPECT_GT(report.done, before) << name;
      EXPECT_LE(report.done - before, 65536u) << name;
      before = report.done;
    }
    EXPECT_EQ(before, size) << name;
  }
}

struct FailureCase {
  const char* label;
  uint32_t storedSize;  // of an entry whose data starts where the member's does
  int refuseAt;         // the sink's block that it refuses; -1 for none
  int shortReadAt;      // the read that comes up short; -1 for none
  ArchiveError error;
  size_t bytesBefore;  // what reached the sink before the failure
};

TEST(ReadMember, ReportsWhereTheCopyStopped) {
  const std::string content = Content('r', 300000);
  ArchiveBuilder builder = ArchiveBuilder().Member("m", content);
  const FailureCase cases[] = {
      {"PastTheEndOfTheFile", 4 * 262144, -1, -1, ArchiveError::ReadFailed, 262144},
      {"SinkRefusesTheSecondBlock", 300000, 1, -1, ArchiveError::OutputWriteFailed, 262144},
      {"SinkRefusesTheFirstBlock", 300000, 0, -1, ArchiveError::OutputWriteFailed, 0},
      {"ShortRead", 300000, -1, 1, ArchiveError::ReadFailed, 262144},
  };
  for (const FailureCase& c : cases) {
    OpenedArchive fixture(builder);
    ASSERT_TRUE(fixture.opened) << c.label;
    Archive& archive = fixture.archive;
    EntryRecord entry;
    ASSERT_NE(archive.FindFile("m", entry), nullptr) << c.label;
    entry.storedSize = c.storedSize;
    StringSink into;
    into.refuseAt = c.refuseAt;
    FaultInjector faults;
    if (c.shortReadAt >= 0) faults.ShortReadAt(c.shortReadAt, 10);
    EXPECT_FALSE(archive.ReadMember(entry, SinkTo(into))) << c.label;
    EXPECT_EQ(archive.status().error(), c.error) << c.label;
    EXPECT_EQ(into.bytes, content.substr(0, c.bytesBefore)) << c.label;
  }
}

TEST(ReadMember, NeedsAnOpenArchive) {
  Archive archive;
  EntryRecord entry = {};
  entry.storedSize = 10;
  StringSink into;
  EXPECT_FALSE(archive.ReadMember(entry, SinkTo(into)));
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
  EXPECT_TRUE(into.bytes.empty());
}

}  // namespace
