// Making a new archive: the bytes are those of inserting the members one by one into an empty
// archive, a failure at any point leaves neither the archive nor a temporary file, and an archive
// that exists is replaced only when asked and never while another holds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive_internals.h"
#include "pellmor/create.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/scratch.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // member name, content

// Starts from a zeroed header, so versionText holds zeros after the copied bytes and versionLength
// alone tells where the text ends. The copy has no bounds check: the text must fit versionText,
// which is why the version text test below skips invalid texts before it calls this.
ArchiveHeader HeaderOf(const std::string& text, uint32_t extra) {
  ArchiveHeader header = {};
  std::memcpy(header.versionText, text.data(), text.size());
  header.versionLength = static_cast<uint32_t>(text.size());
  header.headerExtra = extra;
  return header;
}

class NewArchiveTest : public ::testing::Test {
 protected:
  // Writes each file's content into scratch under a disk name of its own.
  std::vector<std::string> Sources(const Files& files) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < files.size(); ++i) {
      paths.push_back(scratch.Path("src" + std::to_string(i)));
      EXPECT_TRUE(WriteWholeFile(paths.back(), files[i].second));
    }
    return paths;
  }
  bool Make(const std::string& path, const Files& files, bool replace = false) {
    std::vector<std::string> sources = Sources(files);
    uint64_t names = 0;
    uint64_t data = 0;
    for (const auto& file : files) {
      names += file.first.size();
      data += file.second.size();
    }
    ArchiveCreation made(archive);
    if (!made.Begin(path.c_str(), HeaderOf("RFA Test", 7), replace) ||
        !made.Plan(files.size(), names, data)) {
      return false;
    }
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& name = files[i].first;
      if (!made.Add(name.data(), static_cast<uint32_t>(name.size()), sources[i].c_str(),
                    static_cast<uint32_t>(files[i].second.size()))) {
        return false;
      }
    }
    return made.Commit();
  }
  ~NewArchiveTest() override {
    if (archive.IsOpen()) archive.CloseFile();
  }

  Scratch scratch;
  Archive archive;
};

TEST_F(NewArchiveTest, IsByteForByteTheOneByOneInsertsIntoAnEmptyArchive) {
  const Files files = {
      {"a.txt", "alpha"},
      {"big.bin", std::string(200000, 'b') + "end"},  // several copy blocks
      {"empty", ""},
      {"sub/deep/x", "x"},
      {"z", std::string("\0\r\n\x1a", 4)},
  };
  std::string expectedPath = scratch.Path("expected.rfa");
  ASSERT_TRUE(ArchiveBuilder().Version("RFA Test").HeaderExtra(7).WriteTo(expectedPath));
  std::vector<std::string> sources = Sources(files);
  {
    Archive oneByOne;
    ASSERT_TRUE(oneByOne.Open(expectedPath.c_str()));
    for (size_t i = 0; i < files.size(); ++i) {
      ASSERT_TRUE(oneByOne.InsertFile(files[i].first.c_str(), sources[i].c_str()));
    }
    oneByOne.CloseFile();
  }

  std::string path = scratch.Path("new.rfa");
  ASSERT_TRUE(Make(path, files)) << ArchiveErrorText(archive.status().error());
  EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(expectedPath));
  // Both are what the builder makes of the members (an insert of a new name writes a second size
  // of zero).
  ArchiveBuilder built;
  built.Version("RFA Test").HeaderExtra(7);
  for (const auto& file : files) built.Member(file.first, file.second, 0, 0, 0, 0);
  EXPECT_TRUE(ReadWholeFile(path) == built.Build()) << "not the builder's bytes";
  // The Archive holds the new archive open.
  EXPECT_TRUE(archive.IsOpen());
  EXPECT_EQ(archive.entryCount(), files.size());
}

TEST_F(NewArchiveTest, EmptyArchiveIsHeaderAndEmptyIndex) {
  std::string path = scratch.Path("new.rfa");
  ASSERT_TRUE(Make(path, {}));
  EXPECT_EQ(ReadWholeFile(path), ArchiveBuilder().Version("RFA Test").HeaderExtra(7).Build());
}

// Whatever fails, once the NewArchive is gone the directory holds what it held before.
TEST_F(NewArchiveTest, AFailureLeavesNoFileBehind) {
  std::string path = scratch.Path("new.rfa");
  std::string source = scratch.Path("grown");
  ASSERT_TRUE(WriteWholeFile(source, "four"));
  struct Case {
    const char* label;
    uint32_t plannedCount;
    const char* sourcePath;
    uint32_t size;  // as measured by the caller
    ArchiveError error;
  };
  const std::string missing = scratch.Path("missing");
  const Case cases[] = {
      {"SourceMissing", 1, missing.c_str(), 4, ArchiveError::SourceFailed},
      {"SourceGrew", 1, source.c_str(), 3, ArchiveError::SourceChanged},
      {"SourceShrank", 1, source.c_str(), 5, ArchiveError::SourceChanged},
      {"MoreThanPlanned", 0, source.c_str(), 4, ArchiveError::IndexFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      ArchiveCreation made(archive);
      ASSERT_TRUE(made.Begin(path.c_str(), HeaderOf("RFA Test", 0), false));
      ASSERT_TRUE(made.Plan(c.plannedCount, 1, 5));
      EXPECT_FALSE(made.Add("m", 1, c.sourcePath, c.size));
      EXPECT_EQ(archive.status().error(), c.error);
    }
    EXPECT_EQ(ListTree(scratch.Dir()), (std::set<std::string>{"grown"}));
  }
}

// A source is read as the walk found it: the same file, of the same size, once its bytes are
// read; one that was put in another's place, rewritten, grew, shrank or went away fails the
// archive.
TEST_F(NewArchiveTest, ASourceMustStillBeTheFileThatTheWalkFound) {
  const std::string path = scratch.Path("new.rfa");
  const std::string source = scratch.Path("source");
  const std::string other = scratch.Path("other");
  struct Case {
    const char* label;
    std::string replacement;  // written beside the source and put in its place
    std::string content;      // written into the source itself
    bool removed;
    ArchiveError error;
  };
  const Case cases[] = {
      {"Unchanged", "", "", false, ArchiveError::None},
      {"AnotherFileOfTheSameSize", "FOUR", "", false, ArchiveError::SourceChanged},
      {"RewrittenInPlaceAtTheSameSize", "", "FOUR", false, ArchiveError::SourceChanged},
      {"Grew", "", "four5", false, ArchiveError::SourceChanged},
      {"Shrank", "", "fou", false, ArchiveError::SourceChanged},
      {"Removed", "", "", true, ArchiveError::SourceFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(WriteWholeFile(source, "four"));
    // An old time, so that any write now shows in it, however coarse the file system's clock.
    std::filesystem::last_write_time(
        source, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    PathInfo found;
    ASSERT_TRUE(PathInfoOf(source.c_str(), false, found));
    if (!c.replacement.empty()) {
      // Made while the source is there, so that it is another file; Windows renames onto no
      // existing file.
      ASSERT_TRUE(WriteWholeFile(other, c.replacement));
      ASSERT_EQ(std::remove(source.c_str()), 0);
      ASSERT_EQ(std::rename(other.c_str(), source.c_str()), 0);
    }
    if (!c.content.empty()) {
      ASSERT_TRUE(WriteWholeFile(source, c.content));
    }
    if (c.removed) {
      ASSERT_EQ(std::remove(source.c_str()), 0);
    }
    {
      ArchiveCreation made(archive);
      ASSERT_TRUE(made.Begin(path.c_str(), HeaderOf("RFA Test", 0), true));
      ASSERT_TRUE(made.Plan(1, 1, 4));
      bool added = made.Add("m", 1, source.c_str(), found);
      EXPECT_EQ(added, c.error == ArchiveError::None);
      if (added) {
        ASSERT_TRUE(made.Commit());
        archive.CloseFile();
        // The data right behind the header of 18 bytes.
        EXPECT_EQ(ReadWholeFile(path).substr(18, 4), "four");
      } else {
        EXPECT_EQ(archive.status().error(), c.error);
      }
    }
    std::remove(path.c_str());
    std::remove(source.c_str());
    std::set<std::string> left = ListTree(scratch.Dir());
    EXPECT_EQ(left, std::set<std::string>{});
  }
}

TEST_F(NewArchiveTest, RefusesTooManyMembersAndTwoGigabytesBeforeWriting) {
  std::string path = scratch.Path("new.rfa");
  {
    ArchiveCreation made(archive);
    ASSERT_TRUE(made.Begin(path.c_str(), HeaderOf("RFA Test", 0), false));
    EXPECT_FALSE(made.Plan(65536, 65536, 0));
    EXPECT_EQ(archive.status().error(), ArchiveError::IndexFull);
    EXPECT_TRUE(made.Plan(65535, 65535, 0));
    // Header 18, index 8 + 28: data of 2^31 - 1 - 54 bytes ends the file at 2^31 - 1.
    EXPECT_FALSE(made.Plan(1, 0, 0x7FFFFFFFu - 53));
    EXPECT_EQ(archive.status().fileError(), FileError::TooLarge);
    EXPECT_TRUE(made.Plan(1, 0, 0x7FFFFFFFu - 54));
  }
  EXPECT_EQ(ListTree(scratch.Dir()), std::set<std::string>{});
}

TEST_F(NewArchiveTest, ReplacesAnExistingArchiveOnlyWhenAskedAndNotWhileHeld) {
  std::string path = scratch.Path("old.rfa");
  const std::string old = ArchiveBuilder().Member("old", "data").Build();
  ASSERT_TRUE(WriteWholeFile(path, old));
  const Files files = {{"new", "fresh"}};

  EXPECT_FALSE(Make(path, files, false));
  EXPECT_EQ(archive.status().fileError(), FileError::Exists);
  EXPECT_EQ(ReadWholeFile(path), old);
  {
    Archive holder;
    ASSERT_TRUE(holder.Open(path.c_str()));
    EXPECT_FALSE(Make(path, files, true));
    EXPECT_EQ(archive.status().fileError(), FileError::InUse);
    // The holder must let go here, or the replacement below would fail with InUse too.
    holder.CloseFile();
  }
  EXPECT_EQ(ReadWholeFile(path), old);
  // src0 is the source that Make wrote; no temporary file is left beside the old archive.
  EXPECT_EQ(ListTree(scratch.Dir()), (std::set<std::string>{"old.rfa", "src0"}));

  ASSERT_TRUE(Make(path, files, true));
  archive.CloseFile();
  EXPECT_NE(ReadWholeFile(path), old);
  EXPECT_EQ(ListTree(scratch.Dir()), (std::set<std::string>{"old.rfa", "src0"}));
}

// A file that appears at the path while the archive is written is someone else's: without
// `replace` it stays as it is, and the temporary file goes.
TEST_F(NewArchiveTest, LeavesAFileThatAppearedAtThePathMeanwhile) {
  std::string path = scratch.Path("new.rfa");
  std::vector<std::string> sources = Sources({{"m", "member"}});
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "no replace");
    std::filesystem::remove(path);
    ArchiveCreation made(archive);
    ASSERT_TRUE(made.Begin(path.c_str(), HeaderOf("RFA Test", 0), replace));
    ASSERT_TRUE(made.Plan(1, 1, 6));
    ASSERT_TRUE(made.Add("m", 1, sources[0].c_str(), 6));
    ASSERT_TRUE(WriteWholeFile(path, "another's"));
    EXPECT_EQ(made.Commit(), replace);
    if (replace) {
      archive.CloseFile();
      EXPECT_EQ(ReadMembers(path), (MemberList{{"m", "member"}}));
    } else {
      EXPECT_EQ(archive.status().error(), ArchiveError::OutputFailed);
      EXPECT_EQ(archive.status().fileError(), FileError::Exists);
      EXPECT_EQ(ReadWholeFile(path), "another's");
    }
  }
  EXPECT_EQ(ListTree(scratch.Dir()), (std::set<std::string>{"new.rfa", "src0"}));
}

TEST_F(NewArchiveTest, KnowsItsOwnFiles) {
  std::string path = scratch.Path("old.rfa");
  std::string other = scratch.Path("other");
  ASSERT_TRUE(WriteWholeFile(path, ArchiveBuilder().Build()));
  ASSERT_TRUE(WriteWholeFile(other, ""));
  ArchiveCreation made(archive);
  ASSERT_TRUE(made.Begin(path.c_str(), HeaderOf("RFA Test", 0), true));
  PathInfo info;
  ASSERT_TRUE(PathInfoOf(path.c_str(), false, info));
  EXPECT_TRUE(made.IsOwnFile(info));
  ASSERT_TRUE(PathInfoOf((path + ".tmp").c_str(), false, info));
  EXPECT_TRUE(made.IsOwnFile(info));
  ASSERT_TRUE(PathInfoOf(other.c_str(), false, info));
  EXPECT_FALSE(made.IsOwnFile(info));
}

TEST(VersionText, ReadsBackAsWritten) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"RFA Archive", true},
      {"x", true},
      {" ", true},  // a pair at offsets 0 and 1 does not end the text
      {" a b", true},
      {std::string(126, 'v'), true},
      {"", false},
      {std::string(127, 'v'), false},
      {"two  spaces", false},
      {"trailing ", false},
      {std::string("ze\0ro", 5), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidVersionText(c.text.data(), c.text.size()), c.valid) << "\"" << c.text << "\"";
    if (!c.valid) continue;
    // Every valid text gives a header that reads back with that very text.
    Scratch scratch;
    std::string path = scratch.Path("v.rfa");
    Archive archive;
    {
      ArchiveCreation made(archive);
      ASSERT_TRUE(made.Begin(path.c_str(), HeaderOf(c.text, 0), false));
      ASSERT_TRUE(made.Plan(0, 0, 0));
      ASSERT_TRUE(made.Commit());
    }
    EXPECT_EQ(std::string(archive.header().versionText, archive.header().versionLength), c.text);
    archive.CloseFile();
  }
}

}  // namespace
