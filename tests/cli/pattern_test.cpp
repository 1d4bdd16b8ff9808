// Patterns in rfa list, extract and cat, and rfa cat itself: which members a NAME picks, in
// which order, what is reported when it picks none, and that cat's output is the stored bytes
// exactly (on Windows too, where standard output would otherwise translate line ends).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

using Args = std::vector<std::string>;

ArchiveBuilder Game() {
  return ArchiveBuilder()
      .Member("textures/wall.dds", "W")
      .Member("readme.txt", "R")
      .Member("textures/sub/floor.dds", "F")
      .Member("sounds/boom.wav", "B")
      .Member("star*.txt", "S")  // a member whose name holds a pattern byte
      .Member("stars.txt", "T")
      .Member("Readme.txt", "r")
      .Member("item[1].dat", "I")  // a name that Windows allows too
      .Member("item1.dat", "J");
}

struct SelectCase {
  const char* label;
  Args args;  // run in a directory that holds Game() as a.rfa
  int status;
  const char* out;
  const char* err;
};

class RfaPatterns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Game().WriteTo(scratch.Path("a.rfa"))); }
  void RunCases(const std::vector<SelectCase>& cases) {
    for (const SelectCase& c : cases) {
      SCOPED_TRACE(c.label);
      RunResult result = RunRfa(c.args, scratch.Dir());
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
    }
  }
  Scratch scratch;
};

TEST_F(RfaPatterns, ListPrintsTheMatchingEntriesByFullNameInIndexOrder) {
  RunCases({
      {"StarWithinALevel",
       {"list", "a.rfa", "*.txt"},
       0,
       "readme.txt\nstar*.txt\nstars.txt\n"
       "Readme.txt\n",
       ""},
      {"StarStopsAtASlash", {"list", "a.rfa", "textures/*.dds"}, 0, "textures/wall.dds\n", ""},
      {"TwoStarsSpanLevels",
       {"list", "a.rfa", "**.dds"},
       0,
       "textures/wall.dds\ntextures/sub/floor.dds\n",
       ""},
      {"CaseMatters", {"list", "a.rfa", "R*"}, 0, "Readme.txt\n", ""},
      {"SetAndQuestionMark", {"list", "a.rfa", "[rR]eadm?.txt"}, 0, "readme.txt\nReadme.txt\n", ""},
      // Several operands: one listing in index order, each entry once.
      {"UnionInIndexOrder",
       {"list", "a.rfa", "sounds/*", "**/*.dds", "textures/**"},
       0,
       "textures/wall.dds\ntextures/sub/floor.dds\nsounds/boom.wav\n",
       ""},
      {"FolderPattern",
       {"list", "a.rfa", "t*/"},
       0,
       "textures/wall.dds\ntextures/sub/floor.dds\n",
       ""},
      {"LongForm", {"list", "-l", "a.rfa", "s*/*"}, 0, "         1  sounds/boom.wav\n", ""},
      {"Json",
       {"list", "--json", "a.rfa", "sounds/*"},
       0,
       "[\n  {\"name\": \"sounds/boom.wav\", \"size\": 1, \"second\": 1, \"offset\": 21, "
       "\"extra\": [0, 0, 0]}\n]\n",
       ""},
      // A NAME that is a member's exact name is that member, not a pattern.
      {"ExactNameIsLiteral",
       {"list", "a.rfa", "star*.txt", "sounds/*"},
       0,
       "sounds/boom.wav\nstar*.txt\n",
       ""},
      {"NoWildcards",
       {"list", "--no-wildcards", "a.rfa", "*.txt", "stars.txt"},
       1,
       "stars.txt\n",
       "rfa: *.txt: no such member\n"},
      {"NoMatchReportedOthersListed",
       {"list", "a.rfa", "*.png", "sounds/*"},
       1,
       "sounds/boom.wav\n",
       "rfa: *.png: no match\n"},
      // One operand without pattern bytes is still a folder.
      {"FolderAsBefore", {"list", "a.rfa", "sounds"}, 0, "boom.wav\n", ""},
      {"UnclosedBracketIsAByte", {"list", "a.rfa", "[x"}, 1, "", "rfa: [x: no match\n"},
  });
}

TEST_F(RfaPatterns, CatWritesThePickedMembersOneAfterTheOther) {
  RunCases({
      {"Names", {"cat", "a.rfa", "readme.txt", "sounds/boom.wav"}, 0, "RB", ""},
      {"PatternInIndexOrder", {"cat", "a.rfa", "**.dds", "readme.txt"}, 0, "WFR", ""},
      {"ExactNameIsLiteral", {"cat", "a.rfa", "star*.txt"}, 0, "S", ""},
      {"NoWildcards",
       {"cat", "--no-wildcards", "a.rfa", "*.txt", "stars.txt"},
       1,
       "T",
       "rfa: *.txt: no such member\n"},
      {"MissingReportedOthersWritten",
       {"cat", "a.rfa", "nothing", "readme.txt", "*.png", "stars.txt"},
       1,
       "RT",
       "rfa: nothing: no such member\nrfa: *.png: no match\n"},
      {"Folder", {"cat", "a.rfa", "textures/"}, 0, "WF", ""},
      {"NoName",
       {"cat", "a.rfa"},
       2,
       "",
       "rfa: cat needs an archive and a name\nusage: rfa cat [--names CODEPAGE] [--no-wildcards] "
       "[-T FILE] [-0] [-v] [-w SECONDS] [--[no-]progress] ARCHIVE NAME...\n"},
  });
}

TEST(RfaCat, WritesTheStoredBytesUnchanged) {
  // Line ends, a lone CR, Ctrl-Z (end of text to old Windows run-times) and a zero byte.
  const std::string binary = std::string(
      "a\nb\r\nc\rd\x1a"
      "e\0f\n",
      12);
  Scratch scratch;
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("bin", binary)
                  .Member("crlf.txt", "line\r\n")
                  .Member("empty", "")
                  .WriteTo(scratch.Path("a.rfa")));
  RunResult result = RunRfa({"cat", "a.rfa", "bin", "empty", "crlf.txt", "bin"}, scratch.Dir());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.rawOut, binary + "line\r\n" + binary);
  EXPECT_EQ(result.err, "");
}

struct RemoveCase {
  const char* label;
  std::vector<std::string> names;
  int status;
  const char* err;
  std::vector<std::string> left;  // the names that stay, in index order
};

// Each case runs rfa remove with its NAMEs on a fresh archive of the fixture's members.
void CheckRemovals(const ArchiveBuilder& fixture, const std::vector<RemoveCase>& cases) {
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.label);
    Scratch scratch;
    ASSERT_TRUE(fixture.WriteTo(scratch.Path("a.rfa")));
    std::vector<std::string> args = {"remove", "a.rfa"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    RunResult result = RunRfa(args, scratch.Dir());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    RunResult listed = RunRfa({"list", "-r", "a.rfa"}, scratch.Dir());
    std::string left;
    for (const std::string& name : c.left) left += name + "\n";
    EXPECT_EQ(listed.out, left);
  }
}

// rfa remove takes what the NAMEs pick in turn: a pattern every entry it matches, a full name
// the first entry of that name that is still there, a folder everything below it.
TEST(RfaRemove, RemovesWhatTheNamesPickInTurn) {
  CheckRemovals(
      ArchiveBuilder()
          .Member("a.txt", "A")
          .Member("d/x", "X1")
          .Member("d", "D")
          .Member("dd/y", "Y")
          .Member("b.txt", "B")
          .Member("d/x", "X2"),
      {
          {"Pattern", {"*.txt"}, 0, "", {"d/x", "d", "dd/y", "d/x"}},
          {"Folder", {"d/"}, 0, "", {"a.txt", "d", "dd/y", "b.txt"}},
          {"FullNameTakesTheFirst", {"d/x"}, 0, "", {"a.txt", "d", "dd/y", "b.txt", "d/x"}},
          {"FullNameTwiceTakesBoth", {"d/x", "d/x"}, 0, "", {"a.txt", "d", "dd/y", "b.txt"}},
          {"PatternTakesEveryEntryOfAName", {"d/?"}, 0, "", {"a.txt", "d", "dd/y", "b.txt"}},
          {"PatternAcrossLevels", {"**y"}, 0, "", {"a.txt", "d/x", "d", "b.txt", "d/x"}},
          {"NothingLeftToTake",
           {"d/", "d/x", "[ab].txt", "*.png"},
           1,
           "rfa: d/x: no such member\nrfa: *.png: no match\n",
           {"d", "dd/y"}},
          {"NoWildcards",
           {"--no-wildcards", "*.txt"},
           1,
           "rfa: *.txt: no such member\n",
           {"a.txt", "d/x", "d", "dd/y", "b.txt", "d/x"}},
      });
}

// What each NAME means (a member, a folder or a pattern) is decided once, against the archive
// as the command found it: a NAME that is a member's exact name stays that member when a NAME
// before it takes the member, and is then reported as finding nothing, never read as a pattern
// that would pick other members. Runs one NAME at a time would read it as that pattern.
TEST(RfaRemove, DecidesEachNameOnTheArchiveAsItWas) {
  CheckRemovals(ArchiveBuilder().Member("x[1].txt", "L").Member("x1.txt", "P").Member("d/y", "Y"),
                {
                    {"AMemberTakenBeforeStaysAMember",
                     {"x[[]1].txt", "x[1].txt"},
                     1,
                     "rfa: x[1].txt: no such member\n",
                     {"x1.txt", "d/y"}},
                    {"AFolderTakenBeforeStaysAFolder",
                     {"d/*", "d"},
                     1,
                     "rfa: d/: no such folder\n",
                     {"x[1].txt", "x1.txt"}},
                    {"BothAsPatterns", {"x?.txt", "x[[]1].txt"}, 0, "", {"d/y"}},
                    {"TheMemberItself", {"x[1].txt"}, 0, "", {"x1.txt", "d/y"}},
                });
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A pattern longer than patterns are read (4096 bytes) is a usage error before the archive is
// looked at, as a NAME of every command that takes patterns and as --exclude; up to the bound,
// however many "**/" it repeats, it picks as one of them would.
TEST_F(RfaPatterns, APatternPastTheBoundIsAUsageError) {
  const std::string tooLong = Repeated("**/", 1366) + "x";  // 4099 bytes
  const std::string shown =
      "rfa: pattern longer than 4096 bytes: " + tooLong.substr(0, 40) + "...\nusage: rfa ";
  const std::string excluded =
      "rfa: option '--exclude' needs a pattern of at most 4096 bytes, not '" + tooLong + "'\n";
  const std::string before = ReadWholeFile(scratch.Path("a.rfa"));
  const struct {
    Args args;
    std::string err;  // its beginning
  } refused[] = {
      {{"list", "a.rfa", tooLong}, shown},
      {{"extract", "-C", "out", "a.rfa", "readme.txt", tooLong}, shown},
      {{"cat", "a.rfa", tooLong}, shown},
      {{"remove", "a.rfa", "readme.txt", tooLong}, shown},
      {{"hash", "a.rfa", tooLong}, shown},
      {{"diff", "a.rfa", "a.rfa", tooLong}, shown},
      {{"list", "--exclude", tooLong, "a.rfa"}, excluded},
      {{"remove", "--exclude", tooLong, "a.rfa", "readme.txt"}, excluded},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[0]);
    RunResult result = RunRfa(c.args, scratch.Dir());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err.substr(0, 200);
  }
  EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")), before);
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("out")));

  // Taken literally it is a name, which no member has.
  RunResult literal = RunRfa({"cat", "--no-wildcards", "a.rfa", tooLong}, scratch.Dir());
  EXPECT_EQ(literal.status, 1);
  EXPECT_EQ(literal.err, "rfa: " + tooLong + ": no such member\n");

  const std::string atBound = Repeated("**/", 1361) + "[rR]eadme.txt";  // 4096 bytes
  ASSERT_EQ(atBound.size(), 4096u);
  RunCases({{"AtTheBound", {"list", "a.rfa", atBound}, 0, "readme.txt\nReadme.txt\n", ""},
            {"ExcludedAtTheBound",
             {"list", "-r", "--exclude", atBound, "a.rfa", "*.txt"},
             0,
             "star*.txt\nstars.txt\n",
             ""}});
}

TEST_F(RfaPatterns, ExtractWritesPatternMatchesAtTheirFullPaths) {
  ASSERT_TRUE(std::filesystem::create_directories(scratch.Path("out")));
  ASSERT_TRUE(std::filesystem::create_directories(scratch.Path("lit")));
  RunResult result =
      RunRfa({"extract", "-C", "out", "a.rfa", "**.dds", "*.png", "readme.txt"}, scratch.Dir());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: *.png: no match\n");
  EXPECT_EQ(ListTree(scratch.Path("out")),
            (std::set<std::string>{"readme.txt", "textures/", "textures/sub/",
                                   "textures/sub/floor.dds", "textures/wall.dds"}));
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/textures/sub/floor.dds")), "F");

  // A member whose exact name holds a pattern byte is that member alone.
  result = RunRfa({"extract", "-C", "lit", "a.rfa", "item[1].dat"}, scratch.Dir());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ListTree(scratch.Path("lit")), (std::set<std::string>{"item[1].dat"}));
  EXPECT_EQ(ReadWholeFile(scratch.Path("lit/item[1].dat")), "I");
}

}  // namespace
