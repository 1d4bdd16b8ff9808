// The index copy behind FindFile, NextFile and ReadEntries: on every fixture, lookups and walks
// give the same records, cursors, errors and traces as reading the index entry by entry with
// ReadEntry; and every change to the file is seen by the next lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/scratch.h"
#include "support/trace_capture.h"
#include "support/support.h"

namespace {

// What one lookup or walk step leaves behind.
struct Step {
  bool found = false;
  IndexCursor cursor = {};
  std::string record;
  ArchiveError lastError = ArchiveError::None;
  uint32_t errorEntry = 0;
  std::vector<std::string> traces;
};

// The record as far as it is defined: whole after a step that read its entry or scanned every
// entry; after an entry that could not be read only the length word is sure to have been set.
std::string Render(const EntryRecord& r, ArchiveError lastError) {
  std::ostringstream out;
  out << "nameLength " << r.nameLength;
  if (lastError == ArchiveError::IndexUnreadable) return out.str();
  uint32_t shown = r.nameLength < kMaxReadNameLength ? r.nameLength : kMaxReadNameLength;
  out << " name \"" << std::string(r.name, strnlen(r.name, shown)) << "\" at " << r.entryPos << "+"
      << r.entryLength << " words " << r.storedSize << " " << r.secondSize << " " << r.dataOffset
      << " " << r.extra1 << " " << r.extra2 << " " << r.extra3;
  return out.str();
}

std::string Describe(const Step& s) {
  std::ostringstream out;
  out << (s.found ? "found" : "none") << " cursor " << s.cursor.nextPos << "/"
      << s.cursor.entriesRead << " error " << static_cast<int>(s.lastError) << " entry "
      << s.errorEntry << " | " << s.record << " | traces:";
  for (const std::string& t : s.traces) out << " [" << t << "]";
  return out.str();
}

void Finish(Step& step, const Archive& archive, const EntryRecord& record,
            const TraceCapture& log) {
  step.lastError = archive.status().error();
  step.errorEntry = step.lastError == ArchiveError::IndexUnreadable ? archive.status().entry() : 0;
  step.record = Render(record, step.lastError);
  step.traces = log.Messages();
}

// --- the index read entry by entry, each entry with its own ReadEntry from the file ---

// An Archive on which only ReadEntry is ever called reads every entry from the file.
struct Reading {
  Archive archive;
  EntryRecord record = {};
  IndexCursor cursor = {};  // as the Archive's: restarted by every lookup that finds

  Step Find(const char* name) {
    TraceCapture log;
    Step step;
    uint32_t position = archive.header().indexOffset + kWordSize;
    FileOf(archive).Succeed();
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
      uint32_t length = FileOf(archive).ReadEntry(position, record);
      if (length == 0) {
        FileOf(archive).Fail(archive.status().As(ArchiveError::IndexUnreadable).At(i));
        Finish(step, archive, record, log);
        return step;
      }
      if (name == nullptr || TextCompare(name, record.name) == 0) {
        step.found = true;
        step.cursor = cursor = {record.entryPos + record.entryLength, i + 1};
        Finish(step, archive, record, log);
        return step;
      }
      position += length;
    }
    Trace("Findfile \"%s\" failed\n", name != nullptr ? name : "(null)");
    FileOf(archive).Fail(ArchiveError::NotFound);
    Finish(step, archive, record, log);
    return step;
  }

  Step Next(IndexCursor& walk) {
    TraceCapture log;
    Step step;
    FileOf(archive).Succeed();
    if (walk.entriesRead < archive.entryCount()) {
      if (FileOf(archive).ReadEntry(walk.nextPos, record) == 0) {
        FileOf(archive).Fail(
            archive.status().As(ArchiveError::IndexUnreadable).At(walk.entriesRead));
      } else {
        walk = {record.entryPos + record.entryLength, walk.entriesRead + 1};
        step.found = true;
      }
    }
    step.cursor = walk;
    Finish(step, archive, record, log);
    return step;
  }
};

// --- the same through the Archive's own operations ---

Step Find(Archive& archive, EntryRecord& record, const char* name) {
  TraceCapture log;
  Step step;
  FileOf(archive).Succeed();
  IndexCursor* cursor = archive.FindFile(name, record);
  step.found = cursor != nullptr;
  if (cursor != nullptr) {
    EXPECT_EQ(cursor, &archive.cursor);
    step.cursor = *cursor;
  }
  Finish(step, archive, record, log);
  return step;
}

Step Next(Archive& archive, EntryRecord& record, IndexCursor& walk) {
  TraceCapture log;
  Step step;
  FileOf(archive).Succeed();
  IndexCursor* moved = archive.NextFile(record, &walk);
  step.found = moved != nullptr;
  if (moved != nullptr) {
    EXPECT_EQ(moved, &walk);
  }
  step.cursor = walk;
  Finish(step, archive, record, log);
  return step;
}

// --- fixtures ---

std::string Name(char fill, size_t length) { return std::string(length, fill); }

BuiltEntry Damaged(const std::string& name, uint32_t nameLength) {
  BuiltEntry entry;
  entry.name = name;
  entry.nameLengthOverride = nameLength;
  return entry;
}

// Enough entries, with long names, that the index spans several of the copy's read blocks.
ArchiveBuilder ManyEntries(size_t count, const std::string& damageAfter = "") {
  ArchiveBuilder builder;
  for (size_t i = 0; i < count; ++i) {
    std::string name = "folder/" + Name('n', 150) + "/" + std::to_string(i);
    if (i % 97 == 5) name = "repeated";
    builder.Member(name, std::to_string(i));
    if (!damageAfter.empty() && i == count / 2) builder.Member(damageAfter, "x");
  }
  return builder;
}

// The archive is built when a case runs, not when the cases are listed: CTest starts the program
// once for each case, and every start lists them all.
struct Fixture {
  const char* label;
  ArchiveBuilder (*build)();
  std::vector<std::string> alsoLookUp;  // names that are not (or only partly) in the index
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.label; }

std::vector<Fixture> Fixtures() {
  return {
      {"Plain",
       [] { return ArchiveBuilder().Member("a", "1").Member("b/c", "22").Member("b/d", "333"); },
       {"b", "B/c", "b/", ""}},
      {"Empty", [] { return ArchiveBuilder(); }, {"a"}},
      {"Duplicates",
       [] {
         return ArchiveBuilder()
             .Member("x", "first")
             .Member("y", "y")
             .Member("x", "second")
             .Member("x", "3");
       },
       {"X"}},
      {"EmptyName",
       [] { return ArchiveBuilder().Member("a", "1").Member("", "empty").Member("", "again"); },
       {}},
      {"ZeroByteInName",
       [] {
         return ArchiveBuilder().Member(std::string("ab\0cd", 5), "zero").Member("ab", "plain");
       },
       {"ab\n"}},
      {"Name256",
       [] {
         return ArchiveBuilder().Member("a", "1").Member(Name('L', 256), "long").Member("z", "2");
       },
       {Name('L', 255)}},
      {"Name257InTheMiddle",
       [] {
         return ArchiveBuilder().Member("a", "1").Member(Name('L', 257), "long").Member("z", "2");
       },
       {Name('L', 257)}},
      {"LengthWordAllOnes",
       [] {
         return ArchiveBuilder().Member("a", "1").Entry(Damaged("b", 0xFFFFFFFFu)).Member("z", "2");
       },
       {}},
      {"CountAboveEntries",
       [] { return ArchiveBuilder().Member("a", "1").Member("b", "2").Count(4); },
       {"c"}},
      // The terminator and the bytes after it read as one more entry with an empty name.
      {"CountReachesIntoTrailingBytes",
       [] { return ArchiveBuilder().Member("a", "1").Count(2).Trailing(std::string(30, 'T')); },
       {}},
      {"CutInsideAnEntry",
       [] {
         return ArchiveBuilder().Member("a", "1").Member("bbbb", "2").CutIndexAfter(4 + 29 + 10);
       },
       {"bbbb"}},
      {"CutInsideALengthWord",
       [] { return ArchiveBuilder().Member("a", "1").Member("b", "2").CutIndexAfter(4 + 29 + 2); },
       {}},
      {"NameRunsPastTheEnd",
       [] { return ArchiveBuilder().Member("a", "1").Entry(Damaged("b", 200)); },
       {}},
      {"TrailingGarbage",
       [] {
         return ArchiveBuilder().Member("a", "1").Member("b", "2").Trailing(
             std::string(300000, '\x07'));
       },
       {"c"}},
      {"ManyEntries", [] { return ManyEntries(2000); }, {"folder/", "nothing"}},
      {"ManyEntriesUnreadableBeyondTheFirstBlock",
       [] { return ManyEntries(2000, Name('L', 300)); },
       {"nothing"}},
      {"ManyEntriesCut", [] { return ManyEntries(2000).CutIndexAfter(300000); }, {"nothing"}},
  };
}

// Reading looks a name up from the start of the index; in a large index every so many entries
// stand for the others.
uint32_t Stride(uint32_t entries) { return entries <= 64 ? 1 : 41; }

// The names to look up: each entry's name as a lookup sees it (up to a zero byte), and more.
std::vector<std::string> LookUps(const Fixture& f, const ArchiveBuilder& builder) {
  std::vector<std::string> names;
  const std::vector<BuiltEntry>& entries = builder.Entries();
  uint32_t stride = Stride(static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); i += stride) {
    names.push_back(std::string(entries[i].name.c_str()));
  }
  if (!entries.empty()) names.push_back(std::string(entries.back().name.c_str()));
  names.insert(names.end(), f.alsoLookUp.begin(), f.alsoLookUp.end());
  return names;
}

class IndexCopy : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    builder = GetParam().build();
    std::string path = scratch.Path("a.rfa");
    std::string copy = scratch.Path("reading.rfa");
    ASSERT_TRUE(builder.WriteTo(path));
    ASSERT_TRUE(builder.WriteTo(copy));
    ASSERT_TRUE(archive.Open(path.c_str()));
    ASSERT_TRUE(reading.archive.Open(copy.c_str()));
  }
  void TearDown() override {
    if (archive.IsOpen()) archive.CloseFile();
    if (reading.archive.IsOpen()) reading.archive.CloseFile();
  }

  // The whole walk, as a list of steps, through the Archive and by reading.
  void ExpectSameWalk(const std::string& context) {
    Step expected = reading.Find(nullptr);
    Step got = Find(archive, record, nullptr);
    ASSERT_EQ(Describe(got), Describe(expected)) << context << ": first entry";
    if (!expected.found) return;
    IndexCursor expectedWalk = expected.cursor;
    IndexCursor walk = got.cursor;
    for (uint32_t step = 1; step <= archive.entryCount() + 1; ++step) {
      expected = reading.Next(expectedWalk);
      got = Next(archive, record, walk);
      ASSERT_EQ(Describe(got), Describe(expected)) << context << ": step " << step;
      if (!expected.found) return;
    }
    FAIL() << context << ": the walk did not end";
  }

  ArchiveBuilder builder;
  Scratch scratch;
  Archive archive;
  Reading reading;
  EntryRecord record = {};
};

TEST_P(IndexCopy, WalksAsReadingDoes) {
  ExpectSameWalk("first walk");
  ExpectSameWalk("second walk");  // from the copy that the first one made
}

// The first few lookups are answered by scanning the names, the later ones through the name
// table: the rounds go on until both have answered every name.
TEST_P(IndexCopy, LooksUpAsReadingDoes) {
  const std::vector<std::string> names = LookUps(GetParam(), builder);
  const size_t rounds = 2 + (names.empty() ? 0 : 16 / names.size());
  for (size_t round = 0; round < rounds; ++round) {
    for (const std::string& name : names) {
      Step expected = reading.Find(name.c_str());
      Step got = Find(archive, record, name.c_str());
      EXPECT_EQ(Describe(got), Describe(expected)) << "\"" << name << "\" round " << round;
      EXPECT_EQ(archive.cursor.nextPos, reading.cursor.nextPos) << "\"" << name << "\"";
      EXPECT_EQ(archive.cursor.entriesRead, reading.cursor.entriesRead) << "\"" << name << "\"";
    }
  }
}

// As a folder extraction walks: its own copy of the cursor, and a lookup by name of every entry
// in its body, which restarts the Archive's cursor but not the walk's.
TEST_P(IndexCopy, WalkWithLookupsInsideAsReadingDoes) {
  Step expected = reading.Find(nullptr);
  Step got = Find(archive, record, nullptr);
  ASSERT_EQ(Describe(got), Describe(expected));
  IndexCursor expectedWalk = expected.cursor;
  IndexCursor walk = got.cursor;
  const uint32_t stride = Stride(archive.entryCount());
  for (uint32_t step = 1; expected.found && step <= archive.entryCount() + 1; ++step) {
    if (step % stride == 0 || stride == 1) {
      std::string name = reading.record.name;
      Step expectedLookup = reading.Find(name.c_str());
      Step gotLookup = Find(archive, record, name.c_str());
      ASSERT_EQ(Describe(gotLookup), Describe(expectedLookup)) << "lookup at step " << step;
    }
    expected = reading.Next(expectedWalk);
    got = Next(archive, record, walk);
    ASSERT_EQ(Describe(got), Describe(expected)) << "step " << step;
  }
}

TEST_P(IndexCopy, ReadsTheWholeIndexAsReadingDoes) {
  const uint32_t n = archive.entryCount();
  const uint32_t first = archive.header().indexOffset + kWordSize;
  std::vector<EntryRecord> expected(n + 1), got(n + 1);
  // Read in blocks first, then from the copy that a walk leaves.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) Find(archive, record, nullptr);
    uint32_t expectedTotal = 0;
    uint32_t failed = n;
    std::vector<std::string> expectedTraces;
    {
      TraceCapture log;
      uint32_t position = first;
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t length = FileOf(reading.archive).ReadEntry(position, expected[i]);
        if (length == 0) {
          Trace("Could not read header index %d\n", static_cast<int>(i));
          expectedTotal = 0;
          failed = i;
          break;
        }
        position += length;
        expectedTotal += length;
      }
      expectedTraces = log.Messages();
    }
    TraceCapture log;
    uint32_t total = FileOf(archive).ReadEntries(first, got.data(), n);
    EXPECT_EQ(total, expectedTotal) << "round " << round;
    EXPECT_EQ(log.Messages(), expectedTraces) << "round " << round;
    if (n > 0 && total == 0) {
      EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
      EXPECT_EQ(archive.status().entry(), failed);
    }
    for (uint32_t i = 0; i < n; ++i) {
      ArchiveError shown = i == failed ? ArchiveError::IndexUnreadable : ArchiveError::None;
      ASSERT_EQ(Render(got[i], shown), Render(expected[i], shown)) << "entry " << i;
    }
    if (n > 0) {
      // And as LoadIndex hands it to the editing operations.
      MemoryBlock block;
      EntryRecord* table = nullptr;
      EXPECT_EQ(FileOf(archive).LoadIndex(block, table), total != 0);
      for (uint32_t i = 0; table != nullptr && i < n; ++i) {
        ASSERT_EQ(Render(table[i], ArchiveError::None), Render(expected[i], ArchiveError::None));
      }
    }
  }
}

// Cursors that a walk would not produce: positions inside an entry or past the index, and
// counts that do not match the position. NextFile reads wherever it is sent.
TEST_P(IndexCopy, StraysCursorsReadWhereTheyPoint) {
  if (archive.entryCount() == 0) return;
  ASSERT_NE(Find(archive, record, nullptr).found, false);  // the copy is held from here on
  const uint32_t first = archive.header().indexOffset + kWordSize;
  const IndexCursor strays[] = {
      {first, 1},      {first + 1, 0},       {first + 4, 0},
      {first + 29, 0}, {first + 29, 5},      {archive.header().indexOffset, 0},
      {0, 0},          {first + 1000000, 0}, {0x80000000u, 0}};
  for (const IndexCursor& stray : strays) {
    IndexCursor expectedWalk = stray;
    IndexCursor walk = stray;
    Step expected = reading.Next(expectedWalk);
    Step got = Next(archive, record, walk);
    EXPECT_EQ(Describe(got), Describe(expected)) << stray.nextPos << "/" << stray.entriesRead;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IndexCopy, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           return std::string(info.param.label);
                         });

// --- the copy follows every change to the file ---

class IndexCopyChanges : public ::testing::Test {
 protected:
  void Open(const ArchiveBuilder& builder) {
    path = scratch.Path("a.rfa");
    ASSERT_TRUE(builder.WriteTo(path));
    ASSERT_TRUE(archive.Open(path.c_str()));
  }
  void TearDown() override {
    if (archive.IsOpen()) archive.CloseFile();
  }
  std::vector<std::string> WalkNames() {
    std::vector<std::string> names;
    EntryWalk walk(archive);
    while (walk.Next(record)) names.push_back(record.name);
    return names;
  }

  Scratch scratch;
  std::string path;
  Archive archive;
  EntryRecord record = {};
};

TEST_F(IndexCopyChanges, AnEntryRewrittenInPlaceIsSeenByTheNextLookup) {
  Open(ArchiveBuilder().Member("a", "1").Member("b", "2").Member("c", "3"));
  ASSERT_NE(archive.FindFile("b", record), nullptr);
  EntryRecord renamed = record;
  renamed.name[0] = 'q';
  renamed.dataOffset = 7;
  ASSERT_EQ(FileOf(archive).WriteEntry(record.entryPos, renamed), 29u);
  EXPECT_EQ(archive.FindFile("b", record), nullptr);
  ASSERT_NE(archive.FindFile("q", record), nullptr);
  EXPECT_EQ(record.dataOffset, 7u);
  EXPECT_EQ(archive.cursor.entriesRead, 2u);
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"a", "q", "c"}));
}

// What an insert does to the index: one more entry over the old terminator, a new terminator, a
// new count; the count is the Archive's to raise.
TEST_F(IndexCopyChanges, AnAppendedEntryIsFoundAndWalked) {
  Open(ArchiveBuilder().Member("a", "1").Member("b", "2"));
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(archive.FindFile("new", record), nullptr);
  const uint32_t end = archive.header().indexOffset + kWordSize + 2 * 29;
  EntryRecord added = {};
  TextCopy(added.name, "new");
  added.nameLength = 3;
  added.storedSize = 1;
  ASSERT_EQ(FileOf(archive).WriteEntry(end, added), 31u);
  ASSERT_EQ(FileOf(archive).WriteTerminator(end + 31), 4u);
  ASSERT_EQ(FileOf(archive).WriteCount(archive.header().indexOffset, 3), 4u);
  FileOf(archive).entryCount = 3;
  ASSERT_NE(archive.FindFile("new", record), nullptr);
  EXPECT_EQ(record.entryPos, end);
  EXPECT_EQ(archive.cursor.entriesRead, 3u);
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"a", "b", "new"}));
}

// A count changed without any write (as when an edit lowers it after a failed count write):
// lookups keep to the count.
TEST_F(IndexCopyChanges, ALowerCountIsKept) {
  Open(ArchiveBuilder().Member("a", "1").Member("b", "2").Member("c", "3"));
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"a", "b", "c"}));
  FileOf(archive).entryCount = 2;
  EXPECT_EQ(archive.FindFile("c", record), nullptr);
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(IndexCopyChanges, ATruncatedIndexEndsTheWalkWhereTheFileEnds) {
  Open(ArchiveBuilder().Member("a", "1").Member("b", "2").Member("c", "3"));
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(FileOf(archive).Truncate(archive.header().indexOffset + kWordSize + 29 + 10));
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
  EXPECT_EQ(archive.status().entry(), 1u);
  EXPECT_EQ(archive.FindFile("c", record), nullptr);
  EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
}

// How many of the builder's entries lie wholly within the first `bytes` bytes after the count.
uint32_t CompleteWithin(const ArchiveBuilder& builder, uint32_t bytes) {
  uint32_t complete = 0;
  uint32_t end = 0;
  for (const BuiltEntry& entry : builder.Entries()) {
    end += static_cast<uint32_t>(EntryBytes(entry).size());
    if (end > bytes) break;
    ++complete;
  }
  return complete;
}

// A read that fails while the index is read into memory: the entry where the bytes stop fails,
// as a read of that entry would have, and the copy is not kept.
TEST_F(IndexCopyChanges, AFailedReadEndsTheWalkWhereTheBytesStopAndIsNotKept) {
  const ArchiveBuilder builder = ManyEntries(2000);
  const uint32_t block = 256 * 1024;  // the size in which the index is read
  const std::string last = builder.Entries().back().name;
  ASSERT_LT(CompleteWithin(builder, block + 1000), 2000u);
  Open(builder);
  {
    // The whole index without a copy: read in blocks of the same size, and kept nowhere.
    FaultInjector faults;
    faults.OnlyFile(FileOf(archive).fileHandle);
    faults.ShortReadAt(1, 1000);
    MemoryBlock tableBlock;
    EntryRecord* table = nullptr;
    EXPECT_FALSE(FileOf(archive).LoadIndex(tableBlock, table));
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
    EXPECT_EQ(archive.status().entry(), CompleteWithin(builder, block + 1000));
  }
  {
    FaultInjector faults;
    faults.OnlyFile(FileOf(archive).fileHandle);
    faults.ShortReadAt(1, 1000);  // the second block comes back short
    EXPECT_EQ(WalkNames().size(), CompleteWithin(builder, block + 1000));
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
    EXPECT_EQ(archive.status().entry(), CompleteWithin(builder, block + 1000));
  }
  EXPECT_EQ(WalkNames().size(), 2000u);
  {
    FaultInjector faults;
    faults.OnlyFile(FileOf(archive).fileHandle);
    ASSERT_TRUE(FileOf(archive).WriteTerminator(archive.Size()));  // any write drops the copy
    faults.ShortReadAt(1, 0);                                      // the second block fails
    EXPECT_EQ(archive.FindFile(last.c_str(), record), nullptr);
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
    EXPECT_EQ(archive.status().entry(), CompleteWithin(builder, block));
  }
  ASSERT_NE(archive.FindFile(last.c_str(), record), nullptr);
  EXPECT_EQ(archive.cursor.entriesRead, 2000u);
}

// A read that fails after delivering an entry whose name is too long: that entry ends the walk
// as it would without the failure, with its own trace, since reading entry by entry meets it
// before the bytes that could not be read.
TEST_F(IndexCopyChanges, AnUnreadableEntryBeforeAFailedReadEndsTheWalkItself) {
  const ArchiveBuilder builder = ManyEntries(3000, Name('L', 300));
  const uint32_t block = 256 * 1024;
  uint32_t damaged = 0;
  uint32_t before = 0;
  while (builder.Entries()[damaged].name.size() != 300) {
    before += static_cast<uint32_t>(EntryBytes(builder.Entries()[damaged++]).size());
  }
  ASSERT_GT(before, block);
  const uint32_t delivered = before + 8 - block;  // the second block stops inside that entry
  Open(builder);
  for (bool withCopy : {false, true}) {
    SCOPED_TRACE(withCopy ? "walk" : "whole index");
    FaultInjector faults;
    faults.OnlyFile(FileOf(archive).fileHandle);
    faults.ShortReadAt(1, delivered);
    TraceCapture log;
    if (withCopy) {
      EXPECT_EQ(WalkNames().size(), damaged);
    } else {
      MemoryBlock tableBlock;
      EntryRecord* table = nullptr;
      EXPECT_FALSE(FileOf(archive).LoadIndex(tableBlock, table));
    }
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
    EXPECT_EQ(archive.status().entry(), damaged);
    EXPECT_EQ(log.Messages().front(), "filepath length overflow\n");
  }
}

TEST_F(IndexCopyChanges, TheNextArchiveIsNotSeenThroughTheOldCopy) {
  Open(ArchiveBuilder().Member("a", "1").Member("b", "2"));
  ASSERT_NE(archive.FindFile("b", record), nullptr);
  std::string other = scratch.Path("other.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("c", "3").Member("b", "4").WriteTo(other));
  ASSERT_TRUE(archive.Open(other.c_str()));
  ASSERT_NE(archive.FindFile("b", record), nullptr);
  EXPECT_EQ(record.storedSize, 1u);
  EXPECT_EQ(archive.cursor.entriesRead, 2u);
  EXPECT_EQ(WalkNames(), (std::vector<std::string>{"c", "b"}));
  ASSERT_TRUE(archive.CloseFile());
  EXPECT_EQ(archive.FindFile("b", record), nullptr);
}

}  // namespace
