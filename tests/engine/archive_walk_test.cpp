// Looking entries up and walking the index: FindFile and NextFile, the one cursor of the
// Archive and copies of it, duplicates, letter case, and where a walk ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/opened_archive.h"
#include "support/trace_capture.h"

namespace {

// Every name a walk with the given cursor delivers from here on.
std::vector<std::string> Rest(Archive& archive, IndexCursor* walk) {
  std::vector<std::string> names;
  EntryRecord record;
  while (archive.NextFile(record, walk) != nullptr) names.push_back(record.name);
  return names;
}

ArchiveBuilder FiveEntries() {
  return ArchiveBuilder()
      .Member("a/x.txt", "one")
      .Member("a/b/y", "two")
      .Member("dup", "first")
      .Member("a/x.txt", "again")  // the same name twice
      .Member("Z", "last");
}

TEST(Walk, DeliversEveryEntryInIndexOrder) {
  OpenedArchive fixture(FiveEntries());
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  EntryRecord record;
  IndexCursor* walk = archive.FindFile(nullptr, record);
  ASSERT_EQ(walk, &archive.cursor);
  EXPECT_STREQ(record.name, "a/x.txt");
  EXPECT_EQ(walk->entriesRead, 1u);
  EXPECT_EQ(walk->nextPos, record.entryPos + record.entryLength);
  EXPECT_EQ(record.entryPos, archive.header().indexOffset + 4);
  std::vector<uint32_t> offsets = {record.dataOffset};
  uint32_t expectedPos = walk->nextPos;
  while (archive.NextFile(record, walk) == walk) {
    EXPECT_EQ(record.entryPos, expectedPos);
    expectedPos += record.entryLength;
    offsets.push_back(record.dataOffset);
  }
  EXPECT_EQ(archive.status().error(), ArchiveError::None);
  EXPECT_EQ(walk->entriesRead, 5u);
  const ArchiveBuilder builder = FiveEntries();
  std::vector<uint32_t> built;
  for (const BuiltEntry& entry : builder.Entries()) built.push_back(entry.dataOffset);
  EXPECT_EQ(offsets, built);
}

TEST(Walk, NextFileAfterTheLastEntryReadsNothing) {
  OpenedArchive fixture(ArchiveBuilder().Member("only", "1"));
  ASSERT_TRUE(fixture.opened);
  EntryRecord record;
  IndexCursor* walk = fixture.archive.FindFile(nullptr, record);
  ASSERT_NE(walk, nullptr);
  IndexCursor before = *walk;
  FaultInjector counter;
  EXPECT_EQ(fixture.archive.NextFile(record, walk), nullptr);
  EXPECT_EQ(fixture.archive.NextFile(record, walk), nullptr);
  EXPECT_EQ(counter.Reads(), 0);
  EXPECT_EQ(walk->nextPos, before.nextPos);
  EXPECT_EQ(walk->entriesRead, before.entriesRead);
  EXPECT_STREQ(record.name, "only") << "the record was touched";
}

struct LookupCase {
  const char* label;
  const char* name;
  bool found;
  uint32_t entriesRead;  // the cursor after a successful lookup
  const char* content;   // the found member's data, to tell duplicates apart
};

// Names match byte for byte, letter case included, as whole names; a duplicate is found at its
// first occurrence.
TEST(FindFile, MatchesWholeNamesCaseSensitively) {
  ArchiveBuilder builder = FiveEntries();
  OpenedArchive fixture(builder);
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  const std::string bytes = builder.Build();
  const LookupCase cases[] = {
      {"First", "a/x.txt", true, 1, "one"},     {"Middle", "dup", true, 3, "first"},
      {"Last", "Z", true, 5, "last"},           {"OtherCase", "A/X.TXT", false, 0, nullptr},
      {"LowerOfUpper", "z", false, 0, nullptr}, {"Prefix", "a/", false, 0, nullptr},
      {"Folder", "a", false, 0, nullptr},       {"Longer", "a/x.txt2", false, 0, nullptr},
      {"Empty", "", false, 0, nullptr},
  };
  for (const LookupCase& c : cases) {
    EntryRecord record;
    ASSERT_NE(archive.FindFile(nullptr, record), nullptr);
    IndexCursor before = archive.cursor;
    TraceCapture trace;
    IndexCursor* found = archive.FindFile(c.name, record);
    EXPECT_EQ(found != nullptr, c.found) << c.label;
    if (c.found) {
      EXPECT_EQ(found, &archive.cursor);
      EXPECT_EQ(found->entriesRead, c.entriesRead) << c.label;
      EXPECT_EQ(found->nextPos, record.entryPos + record.entryLength) << c.label;
      EXPECT_EQ(bytes.substr(record.dataOffset, record.storedSize), c.content) << c.label;
      EXPECT_TRUE(trace.Messages().empty()) << c.label;
    } else {
      // A lookup that finds nothing leaves the cursor alone.
      EXPECT_EQ(archive.cursor.entriesRead, before.entriesRead) << c.label;
      EXPECT_EQ(archive.cursor.nextPos, before.nextPos) << c.label;
      EXPECT_EQ(archive.status().error(), ArchiveError::NotFound) << c.label;
      EXPECT_TRUE(trace.Saw("Findfile \"" + std::string(c.name) + "\" failed\n")) << c.label;
    }
  }
}

// A walk that passes the Archive's own cursor is restarted by a lookup in its body and goes on
// after the entry found; a walk on a copy of the cursor is not moved by lookups.
TEST(Cursor, LookupsRestartTheArchivesCursorButNotACopy) {
  OpenedArchive fixture(FiveEntries());
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  EntryRecord record;
  IndexCursor copy = *archive.FindFile(nullptr, record);
  IndexCursor* own = &archive.cursor;
  ASSERT_NE(archive.NextFile(record, own), nullptr);  // a/b/y
  ASSERT_NE(archive.NextFile(record, own), nullptr);  // dup
  EXPECT_EQ(own->entriesRead, 3u);

  EntryRecord lookedUp;
  ASSERT_NE(archive.FindFile("a/x.txt", lookedUp), nullptr);
  EXPECT_EQ(own->entriesRead, 1u);
  EXPECT_EQ(Rest(archive, own), (std::vector<std::string>{"a/b/y", "dup", "a/x.txt", "Z"}));

  // The copy still stands after the first entry, and walking it leaves the Archive's alone.
  EXPECT_EQ(copy.entriesRead, 1u);
  ASSERT_NE(archive.NextFile(record, &copy), nullptr);
  EXPECT_STREQ(record.name, "a/b/y");
  ASSERT_NE(archive.FindFile("a/b/y", lookedUp), nullptr);
  const IndexCursor afterLookup = archive.cursor;
  EXPECT_EQ(Rest(archive, &copy), (std::vector<std::string>{"dup", "a/x.txt", "Z"}));
  EXPECT_EQ(archive.cursor.entriesRead, afterLookup.entriesRead);
  EXPECT_EQ(archive.cursor.nextPos, afterLookup.nextPos);
}

TEST(Walk, AnArchiveWithoutEntriesFindsNothing) {
  OpenedArchive fixture{ArchiveBuilder()};
  ASSERT_TRUE(fixture.opened);
  EXPECT_EQ(fixture.archive.entryCount(), 0u);
  EntryRecord record;
  FaultInjector counter;
  EXPECT_EQ(fixture.archive.FindFile(nullptr, record), nullptr);
  EXPECT_EQ(fixture.archive.FindFile("x", record), nullptr);
  EXPECT_EQ(counter.Reads(), 0);
  EXPECT_EQ(fixture.archive.status().error(), ArchiveError::NotFound);
}

TEST(Walk, ReadsEmptyNamesAndNamesOfEveryByte) {
  std::string odd("\x01\x7f\x80\xff/\t", 6);
  OpenedArchive fixture(ArchiveBuilder().Member("", "e").Member(odd, "o").Member("a", "x"));
  ASSERT_TRUE(fixture.opened);
  EntryRecord record;
  IndexCursor* walk = fixture.archive.FindFile(nullptr, record);
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(record.nameLength, 0u);
  EXPECT_EQ(record.entryLength, 28u);
  EXPECT_EQ(Rest(fixture.archive, walk), (std::vector<std::string>{odd, "a"}));
  EXPECT_NE(fixture.archive.FindFile(odd.c_str(), record), nullptr);
  EXPECT_EQ(fixture.archive.cursor.entriesRead, 2u);
}

struct DamageCase {
  const char* label;
  ArchiveBuilder builder;
  uint32_t readable;  // entries delivered before the walk stops
  uint32_t badEntry;
};

// A walk stops at the first entry that cannot be read and says which one it was.
TEST(Walk, StopsAtTheFirstUnreadableEntry) {
  BuiltEntry huge;
  huge.name = "h";
  huge.nameLengthOverride = 1000;
  const DamageCase cases[] = {
      {"CountAboveEntries", ArchiveBuilder().Member("a", "1").Member("b", "2").Count(4), 2, 2},
      {"IndexCutInsideEntry",
       ArchiveBuilder().Member("a", "1").Member("b", "2").CutIndexAfter(4 + 29 + 10), 1, 1},
      {"NameLengthTooLarge", ArchiveBuilder().Member("a", "1").Entry(huge).Member("c", "3"), 1, 1},
  };
  for (const DamageCase& c : cases) {
    OpenedArchive fixture(c.builder);
    ASSERT_TRUE(fixture.opened) << c.label;
    Archive& archive = fixture.archive;
    EntryRecord record;
    IndexCursor* walk = archive.FindFile(nullptr, record);
    ASSERT_NE(walk, nullptr) << c.label;
    uint32_t delivered = 1;
    while (archive.NextFile(record, walk) != nullptr) ++delivered;
    EXPECT_EQ(delivered, c.readable) << c.label;
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable) << c.label;
    EXPECT_EQ(archive.status().entry(), c.badEntry) << c.label;
    EXPECT_EQ(archive.FindFile("no such name", record), nullptr) << c.label;
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable) << c.label;
    EXPECT_EQ(archive.status().entry(), c.badEntry) << c.label;
  }
}

}  // namespace
