// Edits on a damaged archive whose index starts inside the header. Such an index opens and reads,
// but it shares bytes with the header: an insert would put its data over the header and then
// write the header over its own new index, and a removal would write the count word into the
// header. Every edit refuses such an archive before its first write.
#include <gtest/gtest.h>

#include <string>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

// The version text holds an index at offset 1 (count 1, one entry "x" naming the three data
// bytes right behind the header); the header itself names offset 1.
ArchiveBuilder IndexInHeader() {
  const uint32_t headerSize = 44;  // version text 34 bytes + 10
  std::string version = "V" + Word(1) + Word(1) + "x" + Word(3) + Word(3) + Word(headerSize) +
                        Word(0) + Word(0) + Word(0);
  return ArchiveBuilder().Version(version).Gap(3, 'd').IndexOffset(1);
}

// Fields of the header that share bytes with the index: indexOffset and the count word overlap.
ArchiveBuilder CountOverlapsHeaderWords() {
  // Version "RFA" (header 13 bytes): indexOffset at 5..8, headerExtra at 9..12. An index at 9
  // reads headerExtra as its count, and its one entry lies right behind the header.
  BuiltEntry entry;
  entry.name = "x";
  entry.storedSize = 2;
  entry.dataOffset = 13 + 29;
  std::string data = EntryBytes(entry) + "dd";
  ArchiveBuilder builder;
  builder.Version("RFA").HeaderExtra(1).IndexOffset(9);
  for (char c : data) builder.Gap(1, c);
  return builder;
}

enum class Edit { InsertNew, InsertReplace, InsertEmpty, Remove, Cleanup };

struct IndexInHeaderCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  Edit edit;
};

class EditIndexInHeader : public ::testing::TestWithParam<IndexInHeaderCase> {};

TEST_P(EditIndexInHeader, RefusesBeforeWriting) {
  const IndexInHeaderCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string source = scratch.Path("source.bin");
  std::string empty = scratch.Path("empty.bin");
  std::string original = c.fixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, original));
  ASSERT_TRUE(WriteWholeFile(source, "new member bytes"));
  ASSERT_TRUE(WriteWholeFile(empty, ""));

  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ASSERT_LT(archive.header().indexOffset, archive.headerSize());
  ASSERT_EQ(archive.entryCount(), 1u);
  const ArchiveHeader header = archive.header();
  bool done = true;
  uint32_t reclaimed = 99;
  switch (c.edit) {
    case Edit::InsertNew: done = archive.InsertFile("new", source.c_str()); break;
    case Edit::InsertReplace: done = archive.InsertFile("x", source.c_str()); break;
    case Edit::InsertEmpty: done = archive.InsertFile("new", empty.c_str()); break;
    case Edit::Remove: done = archive.RemoveFile("x"); break;
    case Edit::Cleanup: done = archive.Cleanup(reclaimed); break;
  }
  EXPECT_FALSE(done);
  EXPECT_EQ(archive.status().error(), ArchiveError::DamagedLayout);
  EXPECT_EQ(archive.entryCount(), 1u);
  EXPECT_EQ(archive.header().indexOffset, header.indexOffset);
  if (c.edit == Edit::Cleanup) {
    EXPECT_EQ(reclaimed, 0u);
  }
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(path), original);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditIndexInHeader,
    ::testing::Values(
        IndexInHeaderCase{"InsertNew", IndexInHeader, Edit::InsertNew},
        IndexInHeaderCase{"InsertReplace", IndexInHeader, Edit::InsertReplace},
        IndexInHeaderCase{"InsertEmpty", IndexInHeader, Edit::InsertEmpty},
        IndexInHeaderCase{"Remove", IndexInHeader, Edit::Remove},
        IndexInHeaderCase{"Cleanup", IndexInHeader, Edit::Cleanup},
        IndexInHeaderCase{"RemoveOverHeaderWords", CountOverlapsHeaderWords, Edit::Remove},
        IndexInHeaderCase{"InsertOverHeaderWords", CountOverlapsHeaderWords, Edit::InsertEmpty}),
    [](const ::testing::TestParamInfo<IndexInHeaderCase>& info) { return info.param.label; });

}  // namespace
