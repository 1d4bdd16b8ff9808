// The archive shared with other programs: a reader that opens it as games do (read access,
// sharing reading only) while the program browses it, the program opening it while such a reader
// holds it, and an archive that another program changed between its listing and an edit.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "other_program.h"
#include "ui_harness.h"

namespace {

const char kAddFileError[] =
    "Error: Error, could not add file!\n\nReasons may be:\n  - No disc space\n  - Can't read "
    "source file\n\nThe Rfa archive has been automatically repaired.";
const char kDeleteError[] = "Error: Error, could not delete file!";
const char kCleanError[] = "Error: Error, could not clean archive";
const char kExtractError[] = "Error: Error, could not extract file!";

class SharingTest : public MainWindowTest {
 protected:
  // A reader as games are: GENERIC_READ and FILE_SHARE_READ, through the engine's own open.
  std::unique_ptr<OtherProgram> Reader(const std::string& archive) {
    auto reader = std::make_unique<OtherProgram>("hold_archive.exe", "read " + Quoted(archive));
    EXPECT_TRUE(reader->Started());
    held_ = reader->FirstLine();
    return reader;
  }
  // Every edit while the reader holds the archive: each shows its error and writes nothing.
  void EachEditShowsItsError(const std::string& archive) {
    std::string before = ReadWholeFile(archive);
    Log().boxes.clear();
    Log().openAnswers.push_back(DiskFile("new.txt", "new"));
    Command(40007);
    DropFiles({DiskFile("dropped.txt", "dropped")});
    Pump();
    SelectRows({"x"});
    Command(40006);
    Command(40005);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{kAddFileError, kAddFileError, kDeleteError, kCleanError}));
    EXPECT_EQ(ReadWholeFile(archive), before);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"x|0 kB||file", "y|0 kB||file"}));
  }
  std::string held_;
};

TEST_F(SharingTest, AReaderOpensTheArchiveWhileItIsBrowsedAndKeepsEditsOut) {
  std::string archive = OpenBuilt(Named({"a/x", "a/y"}));
  SelectFolder("a");
  {
    auto reader = Reader(archive);
    EXPECT_EQ(held_, "held");
    EachEditShowsItsError(archive);
    // Reading goes on beside it.
    std::string out = scratch.Path("out");
    CreateDirectoryA(out.c_str(), nullptr);
    Log().boxes.clear();
    Log().browseAnswers.push_back(BrowseAnswer{true, true, out});
    SelectRows({"x"});
    Command(40003);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(ReadWholeFile(out + "\\x"), "data of a/x");
    EXPECT_EQ(reader->Finish(), 0);
  }
  // Once the reader lets go, an edit takes write access, and gives it back after.
  Log().boxes.clear();
  SelectRows({"x"});
  Command(40006);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"y|0 kB||file"}));
  auto reader = Reader(archive);
  EXPECT_EQ(held_, "held");
}

TEST_F(SharingTest, TheArchiveOpensForBrowsingWhileAReaderHoldsIt) {
  std::string archive = scratch.Path("held.rfa");
  ASSERT_TRUE(Named({"a/x", "a/y"}).WriteTo(archive));
  auto reader = Reader(archive);
  ASSERT_EQ(held_, "held");
  OpenThroughMenu(archive);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " a"}));
  SelectFolder("a");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"x|0 kB||file", "y|0 kB||file"}));
  EachEditShowsItsError(archive);
}

// What another program does to the archive after the program listed it.
struct Change {
  const char* name;
  const char* arguments;  // of rfa.exe, before and after the archive's path
  const char* after;
  std::vector<std::string> outline;  // the tree once listed afresh
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class ChangedByAnotherProgram : public SharingTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangedByAnotherProgram, TheEditShowsItsErrorWritesNothingAndTheArchiveIsListedAfresh) {
  const Change& change = GetParam();
  std::string archive = OpenBuilt(Named({"a/x", "a/y", "b/z"}));
  SelectFolder("a");
  SelectRows({"x"});
  std::string source = DiskFile("late.txt", "late");
  std::string command = std::string(change.arguments) + " " + Quoted(archive) + change.after;
  for (size_t at; (at = command.find("SOURCE")) != std::string::npos;) {
    command.replace(at, 6, Quoted(source));
  }
  ASSERT_EQ(RunBeside("rfa.exe", command), 0);
  std::string changed = ReadWholeFile(archive);
  Command(40006);
  EXPECT_EQ(Texts(), (std::vector<std::string>{kDeleteError}));
  EXPECT_EQ(ReadWholeFile(archive), changed);
  EXPECT_EQ(TreeOutline(), change.outline);
  EXPECT_TRUE(Rows().empty());
  // The archive as it is now is the one the next edit works on.
  SelectFolder("a");
  SelectRows({"y"});
  Log().boxes.clear();
  Command(40006);
  EXPECT_TRUE(Texts().empty());
  std::vector<std::string> rows = Rows();
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "y|0 kB||file"), rows.end());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedByAnotherProgram,
    ::testing::Values(Change{"Removed", "remove", " b/z", {"*", " a"}},
                      Change{"Inserted", "insert --into c", " SOURCE", {"*", " a", " b", " c"}}),
    [](const ::testing::TestParamInfo<Change>& info) { return info.param.name; });

TEST_F(SharingTest, AnExtractionAfterAnotherProgramsChangeShowsItsErrorAndListsAfresh) {
  std::string archive = OpenBuilt(Named({"a/x", "a/y", "b/z"}));
  SelectFolder("a");
  SelectRows({"x"});
  ASSERT_EQ(RunBeside("rfa.exe", "remove " + Quoted(archive) + " a/y"), 0);
  std::string out = scratch.Path("out");
  CreateDirectoryA(out.c_str(), nullptr);
  Log().browseAnswers.push_back(BrowseAnswer{true, true, out});
  Command(40003);
  EXPECT_EQ(Texts(), (std::vector<std::string>{kExtractError}));
  EXPECT_EQ(GetFileAttributesA((out + "\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " a", " b"}));
}

}  // namespace
