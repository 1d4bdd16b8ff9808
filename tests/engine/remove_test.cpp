// Removing members: the index rewritten in place one entry shorter, byte for byte, the refusals
// that write nothing, and the old index put back after every failing write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/edit_fixture.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

ArchiveBuilder ThreeMembers() {
  return ArchiveBuilder()
      .Member("first", "aaa")
      .Member("mid/dle", "bbbbb", 77, 1, 2, 3)
      .Member("last", "cc")
      .Trailing("TRAIL");
}
ArchiveBuilder OnlyMember() { return ArchiveBuilder().Member("only", "xyz"); }
// The member removed holds a name of 256 bytes, which the old index put back must hold too.
const std::string kLongName(256, 'L');
ArchiveBuilder LongNamed() {
  return ArchiveBuilder().Member("a", "1").Member(kLongName, "long", 3, 4, 5, 6).Member("b", "2");
}
ArchiveBuilder Duplicates() {
  return ArchiveBuilder().Member("x", "one").Member("y", "why").Member("x", "two", 3, 9, 9, 9);
}

// The bytes a removal must leave: everything as it was, except that the index region starts with
// the shorter index (count, the other entries, terminator); after its terminator the last bytes
// of the old index stay, as many as the removed entry was long.
std::string Removed(const ArchiveBuilder& before, size_t removed) {
  std::vector<BuiltEntry> rest = before.Entries();
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(removed));
  std::string bytes = before.Build();
  std::string index = IndexBytes(rest);
  bytes.replace(before.DataEnd(), index.size(), index);
  return bytes;
}

class RemoveTest : public EditTest {};

struct LayoutCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  const char* name;
  size_t removed;
};

class RemoveLayout : public RemoveTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RemoveLayout, RewritesTheIndexInPlace) {
  const LayoutCase& c = GetParam();
  ArchiveBuilder fixture = c.fixture();
  std::string original = OpenFixture(fixture);
  ArchiveHeader header = archive.header();
  uint32_t count = archive.entryCount();

  ASSERT_TRUE(archive.RemoveFile(c.name));
  EXPECT_EQ(archive.status().error(), ArchiveError::None);
  EXPECT_EQ(archive.entryCount(), count - 1);
  EXPECT_EQ(archive.header().indexOffset, header.indexOffset);
  archive.CloseFile();

  std::string now = ReadWholeFile(archivePath);
  EXPECT_EQ(now, Removed(fixture, c.removed));
  EXPECT_EQ(now.size(), original.size());
  // The stale tail: the old index's last bytes, one removed entry long.
  std::vector<BuiltEntry> rest = fixture.Entries();
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(c.removed));
  size_t newEnd = fixture.DataEnd() + IndexBytes(rest).size();
  size_t removedLength = EntryBytes(fixture.Entries()[c.removed]).size();
  size_t oldEnd = fixture.DataEnd() + IndexBytes(fixture.Entries()).size();
  EXPECT_EQ(now.substr(newEnd, removedLength),
            original.substr(oldEnd - removedLength, removedLength));
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveLayout,
                         ::testing::Values(LayoutCase{"First", ThreeMembers, "first", 0},
                                           LayoutCase{"Middle", ThreeMembers, "mid/dle", 1},
                                           LayoutCase{"Last", ThreeMembers, "last", 2},
                                           LayoutCase{"Only", OnlyMember, "only", 0},
                                           LayoutCase{"FirstOfDuplicates", Duplicates, "x", 0}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return info.param.label;
                         });

TEST_F(RemoveTest, SecondRemovalOfADuplicateRemovesTheOther) {
  OpenFixture(Duplicates());
  ASSERT_TRUE(archive.RemoveFile("x"));
  ASSERT_TRUE(archive.RemoveFile("x"));
  EXPECT_FALSE(archive.RemoveFile("x"));
  EXPECT_EQ(archive.status().error(), ArchiveError::NotFound);
  EXPECT_EQ(archive.entryCount(), 1u);
  archive.CloseFile();
  ArchiveBuilder fixture = Duplicates();
  EXPECT_EQ(ReadFileRange(archivePath, fixture.DataEnd(), 4 + 29 + 4),
            IndexBytes({fixture.Entries()[1]}));
}

// Names that match no entry: a folder, a different case, a proper beginning of a name, a name
// that continues one, the empty name.
// A member whose bytes lie inside the index would lose them to the index written again in place:
// the removal is refused before any write. One whose bytes lie behind the index keeps them.
TEST_F(RemoveTest, LeavesTheBytesOfEveryMemberAlone) {
  struct Case {
    const char* label;
    uint32_t behindTheIndex;  // where "z"'s 4 bytes lie, counted from the index's first byte
    bool removed;
  };
  const Case cases[] = {{"InsideTheIndex", 4, false}, {"BehindTheIndex", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveBuilder builder;
    builder.Member("a", "alpha").Member("b", "beta");
    const std::vector<BuiltEntry> measured = {builder.Entries()[0], builder.Entries()[1],
                                              At("z", 0, 4)};
    const uint32_t indexLength = static_cast<uint32_t>(IndexBytes(measured).size());
    const uint32_t at = builder.DataEnd() + (c.removed ? indexLength : c.behindTheIndex);
    builder.Entry(At("z", at, 4));
    if (c.removed) builder.Trailing("ZZZZ");
    std::string original = OpenFixture(builder);
    const MemberList before = ReadMembers(archivePath);
    bool removed = archive.RemoveFile("a");
    EXPECT_EQ(removed, c.removed) << ArchiveErrorText(archive.status().error());
    archive.CloseFile();
    if (c.removed) {
      EXPECT_EQ(ReadMembers(archivePath), (MemberList{{"b", "beta"}, {"z", "ZZZZ"}}));
    } else {
      EXPECT_EQ(archive.status().error(), ArchiveError::DamagedLayout);
      EXPECT_EQ(ReadWholeFile(archivePath), original);
    }
  }
}

TEST_F(RemoveTest, NameNotFoundWritesNothing) {
  ArchiveBuilder fixture = ArchiveBuilder().Member("a/bc", "1").Member("a/x", "2");
  for (const char* name : {"a/", "a", "A/bc", "a/b", "a/bcd", ""}) {
    SCOPED_TRACE(name);
    std::string original = OpenFixture(fixture);
    {
      FaultInjector counter;
      EXPECT_FALSE(archive.RemoveFile(name));
      EXPECT_EQ(counter.Writes(), 0);
    }
    EXPECT_EQ(archive.status().error(), ArchiveError::NotFound);
    EXPECT_EQ(archive.entryCount(), 2u);
    archive.CloseFile();
    EXPECT_EQ(ReadWholeFile(archivePath), original);
  }
}

TEST(RemoveWithoutArchive, FailsAndWritesNothing) {
  Archive archive;
  FaultInjector counter;
  EXPECT_FALSE(archive.RemoveFile("x"));
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
  EXPECT_EQ(counter.Writes(), 0);
}

// An entry with a name of 251 to 256 bytes can be read but not written anew. A removal that
// would have to write it again is refused before the first write, wherever it lies; removing
// that entry itself works.
TEST_F(RemoveTest, LongNameIsCheckedBeforeTheFirstWrite) {
  for (size_t length : {251u, 256u}) {
    std::string longName(length, 'L');
    ArchiveBuilder longFirst =
        ArchiveBuilder().Member(longName, "long").Member("a", "1").Member("b", "2");
    ArchiveBuilder longLast =
        ArchiveBuilder().Member("a", "1").Member("b", "2").Member(longName, "long");
    for (const ArchiveBuilder* fixture : {&longFirst, &longLast}) {
      for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(std::to_string(length) + " bytes, " +
                     (fixture == &longFirst ? "first" : "last") + ", removing " + name);
        std::string original = OpenFixture(*fixture);
        {
          FaultInjector counter;
          EXPECT_FALSE(archive.RemoveFile(name));
          EXPECT_EQ(counter.Writes(), 0);
        }
        EXPECT_EQ(archive.status().error(), ArchiveError::NameTooLong);
        EXPECT_EQ(archive.status().entry(), fixture == &longFirst ? 0u : 2u);
        EXPECT_EQ(archive.entryCount(), 3u);
        archive.CloseFile();
        EXPECT_EQ(ReadWholeFile(archivePath), original);
      }
      OpenFixture(*fixture);
      ASSERT_TRUE(archive.RemoveFile(longName.c_str()));
      archive.CloseFile();
      EXPECT_EQ(ReadWholeFile(archivePath), Removed(*fixture, fixture == &longFirst ? 0 : 2));
    }
  }
}

struct FaultCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  const char* name;
};
const FaultCase kFaultCases[] = {{"first", ThreeMembers, "first"},
                                 {"middle", ThreeMembers, "mid/dle"},
                                 {"last", ThreeMembers, "last"},
                                 {"only", OnlyMember, "only"},
                                 {"long name", LongNamed, kLongName.c_str()}};

// Fails the k-th write of a removal, for every k until the removal gets through; the write moves
// nothing or a single byte. Every time the old index is put back: the file is byte for byte as
// before, it reads as before, and entryCount still says N, as the count word on disk does.
TEST_F(RemoveTest, EveryFailingWriteRestoresTheOldIndex) {
  for (const FaultCase& c : kFaultCases) {
    ArchiveBuilder fixture = c.fixture();
    uint32_t count = static_cast<uint32_t>(fixture.Entries().size());
    for (uint32_t bytes : {0u, 1u}) {
      int k = 0;
      for (;; ++k) {
        SCOPED_TRACE(std::string(c.label) + ", write " + std::to_string(k) + " moves " +
                     std::to_string(bytes));
        std::string original = OpenFixture(fixture);
        bool removed;
        int writes;
        {
          FaultInjector faults;
          faults.OnlyFile(FileOf(archive).fileHandle);
          faults.ShortWriteAt(k, bytes, false);
          removed = archive.RemoveFile(c.name);
          writes = faults.Writes();
        }
        if (removed) {
          EXPECT_LE(writes, k);  // the failing write was never reached
          EXPECT_EQ(archive.entryCount(), count - 1);
          break;
        }
        EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed);
        EXPECT_EQ(archive.entryCount(), count);
        archive.CloseFile();
        EXPECT_EQ(ReadWholeFile(archivePath), original);
        EXPECT_EQ(ReadBack(archivePath), readBefore);
        ASSERT_LT(k, 100);
      }
      EXPECT_GE(k, 2) << c.label;  // at least the terminator and the count write were failed
    }
  }
}

// A disk that takes no write from the k-th on, those that put the old index back included.
// Nothing that the removal does can then break the archive: it reads every member as before, and
// the report is the write failure. Until the index is first written in place the header still
// names it and the file is byte for byte as before; after that the header names the copy of the
// index past the old end, which reached the disk before the index was touched.
TEST_F(RemoveTest, DeadDiskIsReportedTruthfully) {
  bool sawIntact = false;
  bool sawCopy = false;
  for (const FaultCase& c : kFaultCases) {
    ArchiveBuilder fixture = c.fixture();
    for (int k = 0;; ++k) {
      SCOPED_TRACE(std::string(c.label) + ", writes fail from " + std::to_string(k));
      std::string original = OpenFixture(fixture);
      bool removed;
      {
        FaultInjector faults;
        faults.OnlyFile(FileOf(archive).fileHandle);
        faults.FailWritesFrom(k);
        removed = archive.RemoveFile(c.name);
      }
      if (removed) break;
      EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed);
      EXPECT_EQ(archive.entryCount(), fixture.Entries().size());
      archive.CloseFile();
      if (archive.header().indexOffset == fixture.DataEnd()) {
        sawIntact = true;
        EXPECT_EQ(ReadWholeFile(archivePath), original);
      } else {
        sawCopy = true;
        EXPECT_GE(archive.header().indexOffset, original.size());
        std::string now = ReadBack(archivePath);
        EXPECT_NE(now.find(" index " + std::to_string(archive.header().indexOffset) + " "),
                  std::string::npos)
            << now;
        EXPECT_EQ(Members(now), Members(readBefore));
      }
      ASSERT_LT(k, 100);
    }
  }
  EXPECT_TRUE(sawIntact && sawCopy);
}

TEST_F(RemoveTest, UnreadableIndexWritesNothing) {
  for (int k = 0;; ++k) {
    SCOPED_TRACE("read " + std::to_string(k));
    std::string original = OpenFixture(ThreeMembers());
    bool removed;
    {
      FaultInjector faults;
      faults.ShortReadAt(k, 0);
      removed = archive.RemoveFile("mid/dle");
      if (!removed) {
        EXPECT_EQ(faults.Writes(), 0);
      }
    }
    if (removed) break;
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
    archive.CloseFile();
    EXPECT_EQ(ReadWholeFile(archivePath), original);
    ASSERT_LT(k, 100);
  }
}

}  // namespace
