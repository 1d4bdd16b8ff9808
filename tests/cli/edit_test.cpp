// rfa insert and rfa remove as a user runs them: the names members get, what is replaced and
// removed, and how failures are reported while the other operands are still done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/rfa_runner.h"
#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/scratch.h"

namespace {

class RfaEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ArchiveBuilder().Member("keep", "kept").Member("x/f.txt", "old").WriteTo(archive));
    ASSERT_TRUE(WriteWholeFile(one, "first file"));
    std::filesystem::create_directories(scratch.Path("dir"));
  }
  std::string File(const std::string& relative, const std::string& content) {
    std::string path = scratch.Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(WriteWholeFile(path, content));
    return path;
  }

  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  std::string one = scratch.Path("one.txt");
};

struct NamingCase {
  const char* label;
  std::vector<std::string> options;  // placed before the archive, or after the files with "@end"
  const char* expectedName;
};

class RfaInsertNaming : public RfaEdit, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(RfaInsertNaming, NamesTheMemberFolderPlusFileName) {
  const NamingCase& c = GetParam();
  std::vector<std::string> args = {"insert"};
  bool atEnd = !c.options.empty() && c.options[0] == "@end";
  if (!atEnd) args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(archive);
  args.push_back(one);
  if (atEnd) args.insert(args.end(), c.options.begin() + 1, c.options.end());
  RunResult result = RunRfa(args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  MemberList expected = {{"keep", "kept"}, {"x/f.txt", "old"}, {c.expectedName, "first file"}};
  EXPECT_EQ(ReadMembers(archive), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RfaInsertNaming,
    ::testing::Values(NamingCase{"TopLevelByDefault", {}, "one.txt"},
                      NamingCase{"IntoFolder", {"--into", "sounds/sfx/"}, "sounds/sfx/one.txt"},
                      NamingCase{"SlashAdded", {"--into", "sounds"}, "sounds/one.txt"},
                      NamingCase{"InlineValue", {"--into=sounds"}, "sounds/one.txt"},
                      NamingCase{"OptionAfterOperands", {"@end", "--into", "late"}, "late/one.txt"},
                      NamingCase{"EmptyFolderIsTopLevel", {"--into", ""}, "one.txt"}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return info.param.label; });

TEST_F(RfaEdit, InsertReplacesAMemberOfThatName) {
  std::string f = File("f.txt", "new content");
  RunResult result = RunRfa({"a", "--into", "x", archive, f});
  EXPECT_EQ(result.status, 0) << result.err;
  MemberList expected = {{"keep", "kept"}, {"x/f.txt", "new content"}};
  EXPECT_EQ(ReadMembers(archive), expected);
}

TEST_F(RfaEdit, InsertTakesSeveralFilesAndTheLastPathComponent) {
  std::string two = File("dir/two.bin", "second");
  RunResult result = RunRfa({"insert", archive, one, two});
  EXPECT_EQ(result.status, 0) << result.err;
  MemberList expected = {
      {"keep", "kept"}, {"x/f.txt", "old"}, {"one.txt", "first file"}, {"two.bin", "second"}};
  EXPECT_EQ(ReadMembers(archive), expected);
}

// Windows takes "\" as a separator too; elsewhere it is an ordinary byte of the file name.
TEST_F(RfaEdit, InsertSplitsAtBackslashOnlyOnWindows) {
  if (RfaIsWindows()) {
    std::string path = File("dir/win.txt", "w");
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
    }
    RunResult result = RunRfa({"insert", archive, path});
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(ReadMembers(archive).size(), 3u);
    EXPECT_EQ(ReadMembers(archive)[2].first, "win.txt");
    return;
  }
  // On Linux the backslash is part of the file's name, which is not split there: a member of
  // that name would not extract again, so it is refused as extract refuses it.
  std::string path = File("back\\slash.txt", "w");
  RunResult result = RunRfa({"insert", archive, path});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: " + path + ": unsafe member name\n");
  EXPECT_EQ(ReadMembers(archive).size(), 2u);
}

// Every FILE is tried; each one that fails is reported with its reason, and the exit status
// says that something failed.
TEST_F(RfaEdit, InsertReportsEachFailureAndGoesOn) {
  std::string missing = scratch.Path("missing.txt");
  std::string folder = scratch.Dir();
  std::string two = File("two.txt", "second");
  RunResult result = RunRfa({"insert", archive, missing, one, archive, folder, two});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: " + missing +
                            ": cannot read source file: no such file or directory\n" +
                            "rfa: " + archive + ": cannot read source file: file is in use\n" +
                            "rfa: " + folder + ": no file name\n");
  MemberList expected = {
      {"keep", "kept"}, {"x/f.txt", "old"}, {"one.txt", "first file"}, {"two.txt", "second"}};
  EXPECT_EQ(ReadMembers(archive), expected);
}

// -r: a directory goes in with everything below it, named as rfa create names it, below FOLDER;
// the files of one PATH in ascending byte order of their names, the PATHs in the order given.
TEST_F(RfaEdit, InsertRecursiveNamesAndOrdersAsCreateDoes) {
  File("tree/textures/wall.dds", "wall");
  File("tree/textures/B/y", "y");
  File("tree/textures/a", "a");
  File("tree/z.txt", "z");
  RunResult result = RunRfa(
      {"insert", "-r", "--into", "mods", "-C", scratch.Path("tree"), archive, "z.txt", "textures"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  MemberList expected = {{"keep", "kept"},         {"x/f.txt", "old"},
                         {"mods/z.txt", "z"},      {"mods/textures/B/y", "y"},
                         {"mods/textures/a", "a"}, {"mods/textures/wall.dds", "wall"}};
  EXPECT_EQ(ReadMembers(archive), expected);

  // A replaced member keeps its place; a new one goes last.
  File("tree/x/f.txt", "new");
  File("tree/x/g.txt", "g");
  result = RunRfa({"insert", "-r", "-C", scratch.Path("tree"), archive, "x"});
  EXPECT_EQ(result.status, 0) << result.err;
  MemberList members = ReadMembers(archive);
  ASSERT_EQ(members.size(), 7u);
  EXPECT_EQ(members[1], (MemberList::value_type{"x/f.txt", "new"}));
  EXPECT_EQ(members[6], (MemberList::value_type{"x/g.txt", "g"}));
}

TEST_F(RfaEdit, InsertRefusesADirectoryWithoutRecursive) {
  File("dir/inside", "i");
  RunResult result = RunRfa({"insert", archive, scratch.Path("dir"), one});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "rfa: " + scratch.Path("dir") + ": is a directory (-r inserts what it holds)\n");
  MemberList expected = {{"keep", "kept"}, {"x/f.txt", "old"}, {"one.txt", "first file"}};
  EXPECT_EQ(ReadMembers(archive), expected);
}

// The archive lies inside the directory that goes in: it is not packed into itself.
TEST_F(RfaEdit, InsertRecursiveLeavesTheArchiveItselfOut) {
  RunResult result = RunRfa({"insert", "-r", "-C", scratch.Dir(), archive, "."});
  EXPECT_EQ(result.status, 0) << result.err;
  MemberList members = ReadMembers(archive);
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(member.first);
  EXPECT_EQ(names, (std::vector<std::string>{"keep", "x/f.txt", "one.txt"}));
}

TEST_F(RfaEdit, RemoveDropsTheNamedMembers) {
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("a", "1")
                  .Member("dup", "2")
                  .Member("b", "3")
                  .Member("dup", "4")
                  .WriteTo(archive));
  RunResult result = RunRfa({"remove", archive, "a", "dup"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  MemberList expected = {{"b", "3"}, {"dup", "4"}};
  EXPECT_EQ(ReadMembers(archive), expected);
}

// A full NAME takes the first entry of exactly that name that the NAMEs before it left: the
// same NAME twice takes both entries of a name held twice, and a name that only begins with
// the NAME's bytes before a zero byte is not it.
TEST_F(RfaEdit, RemoveTakesTheFirstEntryOfExactlyTheNameNotYetTaken) {
  const std::string zeroInName("ab\0cd", 5);
  struct Case {
    const char* label;
    std::vector<std::string> names;
    MemberList expected;
  };
  const Case cases[] = {
      {"SameNameTwice", {"dup", "dup"}, {{"a", "1"}, {zeroInName, "5"}, {"ab", "6"}}},
      {"SameNameThrice", {"dup", "dup", "dup"}, {{"a", "1"}, {zeroInName, "5"}, {"ab", "6"}}},
      {"NameBeforeAZeroByte", {"ab"}, {{"a", "1"}, {"dup", "2"}, {"dup", "4"}, {zeroInName, "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(ArchiveBuilder()
                    .Member("a", "1")
                    .Member("dup", "2")
                    .Member("dup", "4")
                    .Member(zeroInName, "5")
                    .Member("ab", "6")
                    .WriteTo(archive));
    std::vector<std::string> args = {"remove", archive};
    args.insert(args.end(), c.names.begin(), c.names.end());
    RunResult result = RunRfa(args);
    bool third = c.names.size() == 3;
    EXPECT_EQ(result.status, third ? 1 : 0) << result.err;
    EXPECT_EQ(result.err, third ? "rfa: dup: no such member\n" : "");
    EXPECT_EQ(ReadMembers(archive), c.expected);
  }
}

// A NAME ending in "/" is a folder, and a NAME picks what the NAMEs before it left: "x/" takes
// x/f.txt, so the NAME "x/f.txt" after it finds nothing.
TEST_F(RfaEdit, RemoveReportsAMissingNameAndRemovesTheOthers) {
  RunResult result = RunRfa({"d", archive, "keep", "x/", "nothing", "x/f.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: nothing: no such member\nrfa: x/f.txt: no such member\n");
  EXPECT_EQ(ReadMembers(archive), MemberList{});
}

TEST_F(RfaEdit, UsageErrorsChangeNothing) {
  std::string before = ReadWholeFile(archive);
  std::vector<std::vector<std::string>> runs = {{"insert", archive},
                                                {"remove", archive},
                                                {"insert", "--into", "/abs", archive, one},
                                                {"insert", "--into", "..", archive, one},
                                                {"insert", "--into", "a/../b", archive, one},
                                                {"insert", "--into", "./a", archive, one},
                                                {"insert", "--into", "a//b", archive, one},
                                                {"insert", "--into", "C:", archive, one},
                                                {"insert", "--into", "C:a", archive, one},
                                                {"insert", "--into", "a\\b", archive, one},
                                                {"insert", "--bogus", archive, one},
                                                {"remove"}};
  for (const auto& args : runs) {
    RunResult result = RunRfa(args);
    EXPECT_EQ(result.status, 2) << args[0] << " " << args.back();
    EXPECT_NE(result.err.find("usage: rfa "), std::string::npos) << result.err;
  }
  EXPECT_EQ(ReadWholeFile(archive), before);
}

TEST_F(RfaEdit, MissingArchiveIsReported) {
  std::string missing = scratch.Path("missing.rfa");
  for (const char* command : {"insert", "remove"}) {
    RunResult result = RunRfa({command, missing, command == std::string("insert") ? one : "keep"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "rfa: " + missing + ": cannot open archive: no such file or directory\n");
  }
}

}  // namespace
