// Inserting and replacing members: the exact bytes an insert leaves, the refusals that leave the
// archive untouched, and the repair after every failing write and read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/edit_fixture.h"
#include "support/fault_injector.h"
#include "support/filling_disk.h"
#include "support/scratch.h"
#include "support/trace_capture.h"

namespace {

constexpr uint32_t k2GiB = 0x80000000u;

// Four members with a name held twice and extra words, and stale bytes after the terminator that
// an insert must leave where its new index does not reach.
ArchiveBuilder EditFixture() {
  return ArchiveBuilder()
      .Version("RFA v2")
      .HeaderExtra(0xABCD)
      .Member("a/one", "111")
      .Member("dup", "first", 5, 4, 5, 6)
      .Member("b", "22222", 9, 1, 2, 3)
      .Member("dup", "second", 6, 7, 8, 9)
      .Trailing(std::string(400, 'T'));
}

std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// The bytes an insert must leave: the header naming the position behind the new data, the data
// area as it was, the source's bytes where the index began, the new index, and whatever stood in
// the old file beyond the new index's end.
std::string Inserted(const std::string& original, uint32_t headerSize, uint32_t oldIndex,
                     const std::string& content, const std::vector<BuiltEntry>& entries) {
  uint32_t newIndex = oldIndex + static_cast<uint32_t>(content.size());
  std::string bytes =
      original.substr(0, headerSize - 8) + Word(newIndex) + original.substr(headerSize - 4, 4) +
      original.substr(headerSize, oldIndex - headerSize) + content + IndexBytes(entries);
  if (original.size() > bytes.size()) bytes += original.substr(bytes.size());
  return bytes;
}

// The end of the old terminator: a repaired archive holds the old bytes up to here.
uint32_t OldIndexEnd(const ArchiveBuilder& builder) {
  return builder.DataEnd() + static_cast<uint32_t>(IndexBytes(builder.Entries()).size());
}

class InsertTest : public EditTest {
 protected:
  std::string Source(const std::string& content, const char* name = "source.bin") {
    std::string path = scratch.Path(name);
    EXPECT_TRUE(WriteWholeFile(path, content));
    return path;
  }
};

struct LayoutCase {
  const char* label;
  const char* name;
  std::string content;
  int replaced;  // index of the entry that is replaced; -1 for an append
};

class InsertLayout : public InsertTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(InsertLayout, LeavesExactBytes) {
  const LayoutCase& c = GetParam();
  ArchiveBuilder fixture = EditFixture();
  std::string original = OpenFixture(fixture);
  uint32_t oldIndex = fixture.DataEnd();
  uint32_t size = static_cast<uint32_t>(c.content.size());

  std::vector<BuiltEntry> entries = fixture.Entries();
  if (c.replaced >= 0) {
    entries[c.replaced].storedSize = size;
    entries[c.replaced].secondSize = size;
    entries[c.replaced].dataOffset = oldIndex;
  } else {
    entries.push_back(BuiltEntry{c.name, size, 0, oldIndex, 0, 0, 0});
  }

  ASSERT_TRUE(archive.InsertFile(c.name, Source(c.content).c_str()));
  EXPECT_EQ(archive.status().error(), ArchiveError::None);
  EXPECT_EQ(archive.entryCount(), entries.size());
  EXPECT_EQ(archive.header().indexOffset, oldIndex + size);
  EXPECT_EQ(archive.header().headerExtra, 0xABCDu);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(archivePath),
            Inserted(original, fixture.HeaderSize(), oldIndex, c.content, entries));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertLayout,
    ::testing::Values(LayoutCase{"AppendNewName", "c/new", "fresh", -1},
                      LayoutCase{"AppendNameDifferingInCase", "A/one", "upper", -1},
                      LayoutCase{"AppendEmptySource", "empty", "", -1},
                      LayoutCase{"AppendAcrossCopyBlocks", "big", Pattern(70000), -1},
                      LayoutCase{"ReplaceFirstEntry", "a/one", "new one", 0},
                      LayoutCase{"ReplaceKeepsPlaceAndExtraWords", "b", "bbbbbbbbbb", 2},
                      LayoutCase{"ReplaceOnlyFirstOfDuplicates", "dup", "third", 1},
                      LayoutCase{"ReplaceWithEmptySource", "b", "", 2}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

// An archive whose member "z" has its bytes behind the index, a layout that other writers leave.
ArchiveBuilder MemberBehindTheIndex() {
  ArchiveBuilder builder;
  builder.Member("a", "alpha");
  const std::vector<BuiltEntry> measured = {builder.Entries()[0], At("z", 0, 4)};
  const uint32_t behind = builder.DataEnd() + static_cast<uint32_t>(IndexBytes(measured).size());
  return builder.Entry(At("z", behind, 4)).Trailing("ZZZZ");
}

// Its bytes stay through an insert of any name: the new data goes behind them, not where the
// index began.
TEST_F(InsertTest, KeepsTheBytesOfAMemberBehindTheIndex) {
  struct Case {
    const char* name;
    MemberList after;
  };
  const Case cases[] = {
      {"c", {{"a", "alpha"}, {"z", "ZZZZ"}, {"c", "fresh"}}},
      {"z", {{"a", "alpha"}, {"z", "fresh"}}},
      {"a", {{"a", "fresh"}, {"z", "ZZZZ"}}},
  };
  const std::string source = Source("fresh");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFixture(MemberBehindTheIndex());
    ASSERT_TRUE(archive.InsertFile(c.name, source.c_str()))
        << ArchiveErrorText(archive.status().error());
    archive.CloseFile();
    EXPECT_EQ(ReadMembers(archivePath), c.after);
  }
}

TEST_F(InsertTest, TracesTheCopyInBlocksOf64KiB) {
  OpenFixture(EditFixture());
  std::string source = Source(Pattern(70000));
  TraceCapture traces;
  ASSERT_TRUE(archive.InsertFile("big", source.c_str()));
  std::vector<std::string> expected = {"File was opened\n",
                                       "Datasize is 70000\n",
                                       "Copying remaining is 70000\n",
                                       "Copying remaining is 4464\n",
                                       "File did not exist, adding to \"big\"\n",
                                       "4 file headers was written succesfully\n"};
  EXPECT_EQ(traces.Messages(), expected);
}

// An archive without entries takes an insert: one whose index was always empty, and one whose
// last member was removed (stale index bytes and the removed member's data remain).
TEST_F(InsertTest, EmptyArchiveTakesAnInsert) {
  for (bool afterRemoval : {false, true}) {
    SCOPED_TRACE(afterRemoval ? "last member removed" : "never held a member");
    ArchiveBuilder fixture =
        afterRemoval ? ArchiveBuilder().Member("only", "old") : ArchiveBuilder();
    OpenFixture(fixture);
    if (afterRemoval) {
      ASSERT_TRUE(archive.RemoveFile("only"));
    }
    ASSERT_EQ(archive.entryCount(), 0u);
    archive.CloseFile();
    std::string original = ReadWholeFile(archivePath);
    ASSERT_TRUE(archive.Open(archivePath.c_str()));

    uint32_t oldIndex = fixture.DataEnd();
    ASSERT_TRUE(archive.InsertFile("new/member", Source("abc").c_str()));
    EXPECT_EQ(archive.entryCount(), 1u);
    archive.CloseFile();
    EXPECT_EQ(ReadWholeFile(archivePath),
              Inserted(original, fixture.HeaderSize(), oldIndex, "abc",
                       {BuiltEntry{"new/member", 3, 0, oldIndex, 0, 0, 0}}));
  }
}

ArchiveBuilder WithLongName(size_t length) {
  return ArchiveBuilder().Member("a/one", "111").Member(std::string(length, 'L'), "long");
}
ArchiveBuilder WithLongName251() { return WithLongName(251); }
ArchiveBuilder WithLongName256() { return WithLongName(256); }
// The count promises an entry more than the index holds.
ArchiveBuilder CountBeyondEntries() { return ArchiveBuilder().Member("a/one", "111").Count(2); }

enum class SourceKind { Regular, Missing, TheArchive };

struct RefusalCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  std::string name;
  SourceKind source;
  ArchiveError error;
  FileError fileError;
};

class InsertRefusal : public InsertTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each of these is refused before the first write: the archive stays byte for byte as it was.
TEST_P(InsertRefusal, WritesNothing) {
  const RefusalCase& c = GetParam();
  std::string original = OpenFixture(c.fixture());
  ArchiveHeader header = archive.header();
  uint32_t count = archive.entryCount();
  std::string source = c.source == SourceKind::Regular   ? Source("data")
                       : c.source == SourceKind::Missing ? scratch.Path("missing.bin")
                                                         : archivePath;
  {
    FaultInjector counter;
    EXPECT_FALSE(archive.InsertFile(c.name.c_str(), source.c_str()));
    EXPECT_EQ(counter.Writes(), 0);
  }
  EXPECT_EQ(archive.status().error(), c.error);
  if (c.fileError != FileError::None) {
    EXPECT_EQ(archive.status().fileError(), c.fileError);
  }
  EXPECT_EQ(archive.entryCount(), count);
  EXPECT_EQ(archive.header().indexOffset, header.indexOffset);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(archivePath), original);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertRefusal,
    ::testing::Values(RefusalCase{"NewNameOf251Bytes", EditFixture, std::string(251, 'n'),
                                  SourceKind::Regular, ArchiveError::NameTooLong, FileError::None},
                      RefusalCase{"IndexHolds251ByteName", WithLongName251, "c/new",
                                  SourceKind::Regular, ArchiveError::NameTooLong, FileError::None},
                      RefusalCase{"IndexHolds256ByteNameOnReplace", WithLongName256, "a/one",
                                  SourceKind::Regular, ArchiveError::NameTooLong, FileError::None},
                      RefusalCase{"ReplaceOf251ByteName", WithLongName251, std::string(251, 'L'),
                                  SourceKind::Regular, ArchiveError::NameTooLong, FileError::None},
                      RefusalCase{"SourceMissing", EditFixture, "c/new", SourceKind::Missing,
                                  ArchiveError::SourceFailed, FileError::NotFound},
                      RefusalCase{"SourceIsTheOpenArchive", EditFixture, "c/new",
                                  SourceKind::TheArchive, ArchiveError::SourceFailed,
                                  FileError::InUse},
                      RefusalCase{"IndexUnreadable", CountBeyondEntries, "c/new",
                                  SourceKind::Regular, ArchiveError::IndexUnreadable,
                                  FileError::None}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

TEST(InsertWithoutArchive, FailsAndWritesNothing) {
  Scratch scratch;
  std::string source = scratch.Path("source.bin");
  ASSERT_TRUE(WriteWholeFile(source, "data"));
  Archive archive;
  FaultInjector counter;
  EXPECT_FALSE(archive.InsertFile("x", source.c_str()));
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
  EXPECT_EQ(counter.Writes(), 0);
}

TEST_F(InsertTest, FullIndexRefusesAnAppendButTakesAReplace) {
  ArchiveBuilder fixture;
  for (uint32_t i = 0; i < kMaxEntryCount; ++i) fixture.Member("m" + std::to_string(i), "");
  std::string original = OpenFixture(fixture);
  std::string source = Source("data");
  {
    FaultInjector counter;
    EXPECT_FALSE(archive.InsertFile("one-too-many", source.c_str()));
    EXPECT_EQ(counter.Writes(), 0);
  }
  EXPECT_EQ(archive.status().error(), ArchiveError::IndexFull);
  EXPECT_EQ(archive.entryCount(), kMaxEntryCount);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(archivePath), original);

  ASSERT_TRUE(archive.Open(archivePath.c_str()));
  ASSERT_TRUE(archive.InsertFile("m65534", source.c_str()));
  ASSERT_TRUE(archive.Open(archivePath.c_str()));
  EXPECT_EQ(archive.entryCount(), kMaxEntryCount);
  EntryRecord entry;
  ASSERT_NE(archive.FindFile("m65534", entry), nullptr);
  EXPECT_EQ(entry.storedSize, 4u);
}

// A failed insert, repaired: the old bytes up to the old terminator are back, and the archive
// reads as it did.
void ExpectRepaired(const std::string& path, const ArchiveBuilder& fixture,
                    const std::string& original, const std::string& readBefore) {
  uint32_t oldEnd = OldIndexEnd(fixture);
  std::string now = ReadWholeFile(path);
  EXPECT_EQ(now.substr(0, oldEnd), original.substr(0, oldEnd));
  EXPECT_EQ(ReadBack(path), readBefore);
}

struct EditCase {
  const char* label;
  const char* name;
};
const EditCase kEdits[] = {{"append", "c/new"}, {"replace", "b"}, {"replace first", "a/one"}};

// Fails the k-th write of an insert, for every k until the insert gets through; the write moves
// nothing or one byte, and the writes after it work (a transient failure).
TEST_F(InsertTest, EveryFailingWriteIsRepaired) {
  ArchiveBuilder fixture = EditFixture();
  std::string source = Source(Pattern(70000));
  for (const EditCase& edit : kEdits) {
    for (uint32_t bytes : {0u, 1u}) {
      int k = 0;
      for (;; ++k) {
        SCOPED_TRACE(std::string(edit.label) + ", write " + std::to_string(k) + " moves " +
                     std::to_string(bytes));
        std::string original = OpenFixture(fixture);
        bool inserted;
        int writes;
        {
          FaultInjector faults;
          faults.OnlyFile(FileOf(archive).fileHandle);
          faults.ShortWriteAt(k, bytes, false);
          inserted = archive.InsertFile(edit.name, source.c_str());
          writes = faults.Writes();
        }
        if (inserted) {
          EXPECT_LE(writes, k);  // the failing write was never reached
          break;
        }
        EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed);
        EXPECT_EQ(archive.header().indexOffset, fixture.DataEnd());
        EXPECT_EQ(archive.entryCount(), fixture.Entries().size());
        archive.CloseFile();
        ExpectRepaired(archivePath, fixture, original, readBefore);
        ASSERT_LT(k, 100);
      }
      EXPECT_GT(k, 5) << edit.label;  // data, index and header writes were all failed in turn
    }
  }
}

// A disk that takes no write from the k-th on, those of the repair included. Nothing that the
// insert does can then break the archive: it reads every member as before, and the report is the
// write failure. Until the old index is first overwritten the header still names it, and the
// file reads exactly as before; after that the header names the copy of the index past the new
// end, which reached the disk before the old index was touched.
TEST_F(InsertTest, DeadDiskIsReportedTruthfully) {
  ArchiveBuilder fixture = EditFixture();
  std::string source = Source(Pattern(70000));
  for (const EditCase& edit : kEdits) {
    bool sawIntact = false;
    bool sawCopy = false;
    for (int k = 0;; ++k) {
      SCOPED_TRACE(std::string(edit.label) + ", writes fail from " + std::to_string(k));
      std::string original = OpenFixture(fixture);
      bool inserted;
      {
        FaultInjector faults;
        faults.OnlyFile(FileOf(archive).fileHandle);
        faults.FailWritesFrom(k);
        inserted = archive.InsertFile(edit.name, source.c_str());
      }
      if (inserted) break;
      EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed);
      EXPECT_EQ(archive.entryCount(), fixture.Entries().size());
      archive.CloseFile();
      std::string now = ReadBack(archivePath);
      EXPECT_EQ(
          now.rfind(
              "version \"RFA v2\" index " + std::to_string(archive.header().indexOffset) + " ", 0),
          0u)
          << now;
      if (archive.header().indexOffset == fixture.DataEnd()) {
        sawIntact = true;
        EXPECT_EQ(now, readBefore);
      } else {
        sawCopy = true;
        EXPECT_GE(archive.header().indexOffset, fixture.DataEnd() + 70000);
        EXPECT_EQ(Members(now), Members(readBefore));
      }
      ASSERT_LT(k, 100);
    }
    EXPECT_TRUE(sawIntact && sawCopy) << edit.label;
  }
}

// A disk that fills up: every write is cut off at a position beyond the old end of the file.
// The repair writes only inside the old file and so gets through. The insert needs room for the
// copy of the old index past its new end as well: with less, it fails at that first write and
// leaves the file as it was.
TEST_F(InsertTest, FullDiskIsRepaired) {
  ArchiveBuilder fixture = EditFixture();
  const uint32_t size = 70000;
  std::string source = Source(Pattern(size));
  uint32_t oldSize = static_cast<uint32_t>(fixture.Build().size());
  uint32_t newIndex = fixture.DataEnd() + size;
  const uint32_t copyLength = static_cast<uint32_t>(IndexBytes(fixture.Entries()).size());
  for (const EditCase& edit : kEdits) {
    uint32_t newEnd = newIndex + static_cast<uint32_t>(IndexBytes(fixture.Entries()).size()) +
                      (edit.name == std::string("c/new") ? 28 + 5 : 0);
    for (uint32_t limit :
         {oldSize, fixture.DataEnd() + 65536, newIndex, newIndex + 2, newIndex + 40, newEnd - 4,
          newEnd - 1, newEnd, newEnd + copyLength - 1, newEnd + copyLength}) {
      SCOPED_TRACE(std::string(edit.label) + ", disk full at " + std::to_string(limit));
      std::string original = OpenFixture(fixture);
      bool inserted;
      {
        FillingDisk disk(FileOf(archive).fileHandle, limit);
        inserted = archive.InsertFile(edit.name, source.c_str());
      }
      EXPECT_EQ(inserted, limit >= newEnd + copyLength);
      archive.CloseFile();
      if (inserted) continue;
      ExpectRepaired(archivePath, fixture, original, readBefore);
    }
  }
}

// Fails or cuts short the k-th read of an insert, for every k: a read of the index fails before
// anything is written; a short read from the source (a file that shrank) is repaired.
TEST_F(InsertTest, EveryFailingReadLeavesTheArchiveReadable) {
  ArchiveBuilder fixture = EditFixture();
  std::string source = Source(Pattern(70000));
  for (const EditCase& edit : kEdits) {
    bool sawIndexFailure = false;
    bool sawSourceFailure = false;
    for (uint32_t bytes : {0u, 1u}) {
      for (int k = 0;; ++k) {
        SCOPED_TRACE(std::string(edit.label) + ", read " + std::to_string(k) + " gives " +
                     std::to_string(bytes));
        std::string original = OpenFixture(fixture);
        bool inserted;
        int writes;
        {
          FaultInjector faults;
          faults.ShortReadAt(k, bytes);
          inserted = archive.InsertFile(edit.name, source.c_str());
          writes = faults.Writes();
        }
        if (inserted) break;
        archive.CloseFile();
        if (archive.status().error() == ArchiveError::IndexUnreadable) {
          sawIndexFailure = true;
          EXPECT_EQ(writes, 0);
          EXPECT_EQ(ReadWholeFile(archivePath), original);
        } else {
          EXPECT_EQ(archive.status().error(), ArchiveError::SourceFailed);
          sawSourceFailure = true;
          ExpectRepaired(archivePath, fixture, original, readBefore);
        }
        ASSERT_LT(k, 100);
      }
    }
    EXPECT_TRUE(sawIndexFailure && sawSourceFailure) << edit.label;
  }
}

// A source that shrinks after its size was taken (another program cut it) ends the copy early.
// The shrink happens when the insert reports the size, between measuring and copying. Windows
// lets nobody write a file that is open with read sharing, so there it cannot shrink.
TEST_F(InsertTest, SourceThatShrinksIsRepaired) {
#if defined(_WIN32)
  GTEST_SKIP() << "a file open for reading cannot be cut on Windows";
#endif
  ArchiveBuilder fixture = EditFixture();
  std::string original = OpenFixture(fixture);
  std::string source = Source(Pattern(70000));
  // An earlier failure leaves its reason behind; the shrink must not be reported with it.
  EXPECT_FALSE(archive.InsertFile("gone", scratch.Path("missing.bin").c_str()));
  ASSERT_EQ(archive.status().fileError(), FileError::NotFound);

  bool inserted;
  {
    ShrinkingSource shrink(source, 1);
    inserted = archive.InsertFile("c/new", source.c_str());
  }
  EXPECT_FALSE(inserted);
  EXPECT_EQ(archive.status().error(), ArchiveError::SourceFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::None);
  archive.CloseFile();
  ExpectRepaired(archivePath, fixture, original, readBefore);
}

// Files with a hole: size bytes, of which only `at` onwards holds `bytes`. They stand for
// archives and sources near the 2 GiB limit without taking the space.
bool WriteSparse(const std::string& path, const std::string& head, uint32_t at,
                 const std::string& bytes) {
  FileHandle file = FileOpen(path.c_str(), kFileWrite, FileCreation::CreateAlways);
  if (file == kNoFile) return false;
  uint32_t length = static_cast<uint32_t>(bytes.size());
  bool ok = FileWrite(file, head.data(), static_cast<uint32_t>(head.size())) == head.size() &&
            FileSeek(file, at) && FileWrite(file, bytes.data(), length) == length;
  return FileClose(file) && ok;
}

TEST_F(InsertTest, SourceOf2GiBIsRefused) {
  std::string original = OpenFixture(EditFixture());
  std::string source = scratch.Path("huge.bin");
  ASSERT_TRUE(WriteSparse(source, "", k2GiB - 1, "z"));
  {
    FaultInjector counter;
    EXPECT_FALSE(archive.InsertFile("huge", source.c_str()));
    EXPECT_EQ(counter.Writes(), 0);
  }
  EXPECT_EQ(archive.status().error(), ArchiveError::SourceFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::TooLarge);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(archivePath), original);
}

// The file must end below 2^31, where every position of it can still be reached, also while the
// copy of the old index lies past the new one. The archive's index lies just below the limit; a
// 10-byte source moves it up so that the copy ends at 2^31 - 1 (taken) or at 2^31 (refused), for
// an append and for a replace. A finished insert cuts the copy off again.
struct LimitCase {
  const char* label;
  const char* name;
  uint32_t copyEnd;
};

class InsertNearLimit : public InsertTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(InsertNearLimit, KeepsTheFileBelow2GiB) {
  const LimitCase& c = GetParam();
  const std::string content = "0123456789";
  ArchiveBuilder layout = ArchiveBuilder().Member("m", "mmmm");
  std::vector<BuiltEntry> entries = layout.Entries();
  bool replace = c.name == std::string("m");
  uint32_t oldIndexLength = static_cast<uint32_t>(IndexBytes(entries).size());
  uint32_t newIndexLength = oldIndexLength + (replace ? 0 : 28 + 1);
  uint32_t newEnd = c.copyEnd - oldIndexLength;
  uint32_t oldIndex = newEnd - newIndexLength - static_cast<uint32_t>(content.size());
  std::string head = HeaderBytes("RFA Test", oldIndex, 0) + "mmmm";
  ASSERT_TRUE(WriteSparse(archivePath, head, oldIndex, IndexBytes(entries)));
  ASSERT_TRUE(archive.Open(archivePath.c_str()));

  bool taken = c.copyEnd < k2GiB;
  std::string source = Source(content);
  int writes;
  bool inserted;
  {
    FaultInjector counter;
    inserted = archive.InsertFile(c.name, source.c_str());
    writes = counter.Writes();
  }
  ASSERT_EQ(inserted, taken);
  if (!taken) {
    // The insert itself would fit; its protection, the copy of the index, would not.
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(archive.status().error(), ArchiveError::NoRoomBelowLimit);
    EXPECT_EQ(archive.status().bytesMissing(), uint64_t{c.copyEnd} - (oldIndex + oldIndexLength));
    EXPECT_EQ(archive.header().indexOffset, oldIndex);
    return;
  }
  EXPECT_EQ(archive.Size(), newEnd);
  ASSERT_TRUE(archive.Open(archivePath.c_str()));
  EXPECT_EQ(archive.header().indexOffset, oldIndex + 10);
  EXPECT_EQ(archive.entryCount(), replace ? 1u : 2u);
  EntryRecord entry;
  ASSERT_NE(archive.FindFile(c.name, entry), nullptr);
  EXPECT_EQ(entry.dataOffset, oldIndex);
  archive.CloseFile();
  EXPECT_EQ(ReadFileRange(archivePath, entry.dataOffset, entry.storedSize), content);
}

INSTANTIATE_TEST_SUITE_P(Cases, InsertNearLimit,
                         ::testing::Values(LimitCase{"AppendEndsJustBelow", "n", k2GiB - 1},
                                           LimitCase{"AppendWouldReachTheLimit", "n", k2GiB},
                                           LimitCase{"ReplaceEndsJustBelow", "m", k2GiB - 1},
                                           LimitCase{"ReplaceWouldReachTheLimit", "m", k2GiB}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return info.param.label;
                         });

TEST_F(InsertTest, SourceThatCarriesTheIndexPast2GiBIsRefused) {
  ArchiveBuilder fixture = EditFixture();
  std::string original = OpenFixture(fixture);
  std::string source = scratch.Path("big.bin");
  // Below the source limit itself, but the new index would start at 2^31.
  ASSERT_TRUE(WriteSparse(source, "", k2GiB - fixture.DataEnd() - 1, "z"));
  {
    FaultInjector counter;
    EXPECT_FALSE(archive.InsertFile("big", source.c_str()));
    EXPECT_EQ(counter.Writes(), 0);
  }
  EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::TooLarge);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(archivePath), original);
}

}  // namespace
