// Inserts and removals of many members in one edit: the bytes they leave are those of the single
// edits one after the other, a file that cannot be read is left out without a trace, and what
// would break a limit is refused before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/edit_fixture.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

// Members with extra words, a name held twice, and bytes after the terminator.
ArchiveBuilder Fixture() {
  return ArchiveBuilder()
      .Member("a/one", Content('1', 300))
      .Member("dup", "first", 5, 4, 5, 6)
      .Member("b", Content('b', 5000), 9, 1, 2, 3)
      .Member("dup", "second", 6, 7, 8, 9)
      .Trailing(std::string(100, 'T'));
}

struct Source {
  std::string name;
  std::string file;  // a file name in scratch; "missing" is never written
};

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteWholeFile(scratch.Path("big"), Content('g', 70000)));
    ASSERT_TRUE(WriteWholeFile(scratch.Path("small"), "new"));
    ASSERT_TRUE(WriteWholeFile(scratch.Path("empty"), ""));
    ASSERT_TRUE(WriteWholeFile(scratch.Path("other"), Content('o', 900)));
  }
  std::string Fresh(const std::string& name, const ArchiveBuilder& builder) {
    std::string path = scratch.Path(name);
    EXPECT_TRUE(builder.WriteTo(path));
    return path;
  }
  // The single inserts of the sources whose files exist, in order.
  std::string OneByOne(const ArchiveBuilder& builder, const std::vector<Source>& sources) {
    std::string path = Fresh("single.rfa", builder);
    Archive archive;
    EXPECT_TRUE(archive.Open(path.c_str()));
    for (const Source& source : sources) {
      if (!FileExists(scratch.Path(source.file))) continue;
      EXPECT_TRUE(archive.InsertFile(source.name.c_str(), scratch.Path(source.file).c_str()))
          << source.name;
    }
    archive.CloseFile();
    return ReadWholeFile(path);
  }
  // The batch: its result and each source's status.
  bool Batch(const std::string& path, const std::vector<Source>& sources,
             std::vector<Status>& statuses) {
    std::vector<std::string> paths;
    for (const Source& source : sources) paths.push_back(scratch.Path(source.file));
    std::vector<InsertSource> batch;
    for (size_t i = 0; i < sources.size(); ++i) {
      batch.push_back(InsertSource{sources[i].name.c_str(), paths[i].c_str(), Status()});
    }
    Archive archive;
    EXPECT_TRUE(archive.Open(path.c_str()));
    bool stands = archive.InsertFiles(batch.data(), static_cast<uint32_t>(batch.size()));
    status = archive.status();
    archive.CloseFile();
    statuses.clear();
    for (const InsertSource& source : batch) statuses.push_back(source.status);
    return stands;
  }

  Scratch scratch;
  Status status;
};

struct LayoutCase {
  const char* label;
  std::vector<Source> sources;
};

TEST_F(BatchTest, InsertLeavesTheBytesOfTheSingleInsertsInOrder) {
  const LayoutCase cases[] = {
      {"NewNames", {{"c/new", "big"}, {"d", "small"}, {"e", "empty"}}},
      {"ReplacesKeepPlaceAndExtraWords", {{"b", "small"}, {"a/one", "big"}}},
      {"ReplacesTheFirstOfANameHeldTwice", {{"dup", "other"}}},
      {"ReplacesWhatAnEarlierSourceAdded", {{"n", "big"}, {"m", "small"}, {"n", "other"}}},
      {"SameOldNameTwice", {{"b", "big"}, {"b", "small"}}},
      {"MixedAndEmpty", {{"z", "empty"}, {"b", "empty"}, {"y", "other"}, {"a/one", "small"}}},
      // A file that is not there is left out and leaves no trace.
      {"LeftOutInTheMiddle", {{"c/new", "big"}, {"gone", "missing"}, {"d", "small"}}},
      {"LeftOutFirstOfAName", {{"n", "missing"}, {"n", "small"}, {"n", "other"}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected = OneByOne(Fixture(), c.sources);
    std::string path = Fresh("batch.rfa", Fixture());
    std::vector<Status> statuses;
    EXPECT_TRUE(Batch(path, c.sources, statuses));
    EXPECT_EQ(ReadWholeFile(path), expected);
    for (size_t i = 0; i < c.sources.size(); ++i) {
      bool there = c.sources[i].file != "missing";
      EXPECT_EQ(statuses[i].ok(), there) << c.sources[i].name;
      if (!there) {
        EXPECT_EQ(statuses[i].fileError(), FileError::NotFound);
      }
    }
  }
}

// A file that shrinks after it was measured is left out once part of it was copied: the next
// file's data goes where it went.
TEST_F(BatchTest, AFileThatShrinksIsLeftOutAndOverwritten) {
  std::string expected = OneByOne(Fixture(), {{"c/new", "big"}, {"d", "small"}});
  std::string path = Fresh("batch.rfa", Fixture());
  std::string shrinks = scratch.Path("shrinks");
  ASSERT_TRUE(WriteWholeFile(shrinks, Content('s', 70000)));
  std::vector<Status> statuses;
  bool stands;
  {
    ShrinkingSource shrink(shrinks, 2);
    stands = Batch(path, {{"c/new", "big"}, {"x", "shrinks"}, {"d", "small"}}, statuses);
  }
  EXPECT_TRUE(stands);
  EXPECT_EQ(statuses[1].error(), ArchiveError::SourceFailed);
  EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST_F(BatchTest, InsertWithNothingToInsertChangesNothing) {
  std::string path = Fresh("batch.rfa", Fixture());
  std::string before = ReadWholeFile(path);
  std::vector<Status> statuses;
  EXPECT_FALSE(Batch(path, {{"x", "missing"}, {std::string(251, 'n'), "small"}}, statuses));
  EXPECT_EQ(status.error(), ArchiveError::SourceFailed);
  EXPECT_EQ(status.fileError(), FileError::NotFound);
  EXPECT_EQ(statuses[1].error(), ArchiveError::NameTooLong);
  EXPECT_EQ(ReadWholeFile(path), before);
}

// What would break a limit if every file went in is refused before the first write.
TEST_F(BatchTest, InsertRefusesBeforeWritingWhatWouldBreakALimit) {
  ArchiveBuilder full;
  for (uint32_t i = 0; i < 65534; ++i) full.Member("m" + std::to_string(i), "");
  ArchiveBuilder longName = ArchiveBuilder().Member(std::string(251, 'l'), "x").Member("b", "y");
  struct Case {
    const char* label;
    const ArchiveBuilder* builder;
    std::vector<Source> sources;
    ArchiveError error;
  };
  const Case cases[] = {
      // One more member fits; two new names do not, however many sources carry them.
      {"TooManyMembers",
       &full,
       {{"new1", "small"}, {"m5", "small"}, {"new2", "small"}},
       ArchiveError::IndexFull},
      {"AnEntryThatCannotBeRewritten", &longName, {{"b", "small"}}, ArchiveError::NameTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = Fresh("batch.rfa", *c.builder);
    std::string before = ReadWholeFile(path);
    std::vector<Status> statuses;
    {
      FaultInjector counter;
      EXPECT_FALSE(Batch(path, c.sources, statuses));
      EXPECT_EQ(counter.Writes(), 0);
    }
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(ReadWholeFile(path), before);
  }
  // The same name twice counts once: one new member still fits.
  std::string path = Fresh("batch.rfa", full);
  std::vector<Status> statuses;
  EXPECT_TRUE(Batch(path, {{"new", "small"}, {"new", "other"}}, statuses));
}

// Removing many entries leaves, up to the terminator, what the single removals in order leave,
// and the file keeps its length.
TEST_F(BatchTest, RemoveLeavesTheBytesOfTheSingleRemovals) {
  struct Case {
    const char* label;
    std::vector<uint32_t> places;
    std::vector<std::string> names;  // the same entries, for the single removals in order
  };
  const Case cases[] = {
      {"FirstAndThird", {0, 2}, {"a/one", "b"}},
      {"FirstOfAName", {1}, {"dup"}},
      {"BothOfAName", {1, 3}, {"dup", "dup"}},
      {"All", {0, 1, 2, 3}, {"a/one", "dup", "b", "dup"}},
      {"One", {2}, {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string single = Fresh("single.rfa", Fixture());
    Archive one;
    ASSERT_TRUE(one.Open(single.c_str()));
    // Removing the first entry of a name takes these entries in this order.
    for (const std::string& name : c.names) ASSERT_TRUE(one.RemoveFile(name.c_str()));
    uint32_t end = one.header().indexOffset + 2 * kWordSize;
    EntryRecord entry;
    EntryWalk walk(one);
    while (walk.Next(entry)) end += entry.entryLength;
    one.CloseFile();
    std::string expected = ReadWholeFile(single);

    std::string path = Fresh("batch.rfa", Fixture());
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    EXPECT_TRUE(archive.RemoveEntries(c.places.data(), static_cast<uint32_t>(c.places.size())));
    archive.CloseFile();
    std::string bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(bytes.substr(0, end), expected.substr(0, end));
  }
}

TEST_F(BatchTest, RemoveRefusesPlacesOutOfOrderOrPastTheIndex) {
  std::string path = Fresh("batch.rfa", Fixture());
  std::string before = ReadWholeFile(path);
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  const std::vector<std::vector<uint32_t>> refused = {{2, 1}, {1, 1}, {4}, {}};
  for (const auto& places : refused) {
    EXPECT_FALSE(archive.RemoveEntries(places.data(), static_cast<uint32_t>(places.size())));
    EXPECT_EQ(archive.status().error(), ArchiveError::NotFound);
  }
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(path), before);
}

}  // namespace
