// DirectoryLevels makes the directory levels of one output path after another, skipping levels
// that the walk made just before: for every sequence of paths the results and the directories
// on disk must be those of MakeDirectoryLevels called for each path afresh, also where a level
// is blocked by a file or is a symbolic link.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/paths.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

struct Call {
  std::string relative;  // below the scratch directory, "/" between levels
  size_t from;           // counted from the end of the scratch directory's path
};

struct Sequence {
  const char* label;
  std::vector<Call> calls;
  std::vector<std::string> files;  // plain files made first, where directories would go
  std::vector<std::string> links;  // links to the "elsewhere" directory, made first
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.label; }

class DirectoryLevelsMatch : public ::testing::TestWithParam<Sequence> {
 protected:
  // Runs the sequence in a fresh scratch directory; returns each call's result.
  std::vector<bool> Run(Scratch& scratch, bool remembering) {
    const Sequence& s = GetParam();
    fs::create_directories(fs::path(scratch.Path("elsewhere")));
    for (const std::string& file : s.files) {
      fs::create_directories(fs::path(scratch.Path(file)).parent_path());
      EXPECT_TRUE(WriteWholeFile(scratch.Path(file), "in the way"));
    }
    for (const std::string& link : s.links) {
      fs::path at(scratch.Path(link));
      fs::create_directories(at.parent_path());
      std::error_code error;
      fs::create_directory_symlink(fs::path(scratch.Path("elsewhere")), at, error);
      if (error) linksUnavailable = true;
    }
    DirectoryLevels levels;
    std::vector<bool> results;
    for (const Call& call : s.calls) {
      std::string path = scratch.Path(call.relative);
      size_t from = scratch.Dir().size() + call.from;
      results.push_back(remembering ? levels.Make(path.c_str(), from)
                                    : MakeDirectoryLevels(path.c_str(), from));
    }
    return results;
  }

  bool linksUnavailable = false;
};

TEST_P(DirectoryLevelsMatch, AsMakingEveryLevelAgain) {
  Scratch afresh;
  Scratch remembered;
  std::vector<bool> expected = Run(afresh, false);
  std::vector<bool> got = Run(remembered, true);
  if (linksUnavailable) GTEST_SKIP() << "this platform cannot make symbolic links here";
  EXPECT_EQ(got, expected);
  EXPECT_EQ(ListTree(remembered.Dir()), ListTree(afresh.Dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DirectoryLevelsMatch,
    ::testing::ValuesIn(std::vector<Sequence>{
        {"OneFolderManyFiles", {{"d/a/x", 0}, {"d/a/y", 0}, {"d/a/z", 0}}, {}, {}},
        {"DeeperThenShallower",
         {{"d/a/b/c/x", 2}, {"d/a/y", 2}, {"d/a/b/z", 2}, {"d/q/x", 2}, {"d/a/b/c/w", 2}},
         {},
         {}},
        {"SiblingsWithCommonBeginnings", {{"d/ab/x", 0}, {"d/a/x", 0}, {"d/abc/x", 0}}, {}, {}},
        // The second call starts lower: its first level was made by the first call's levels.
        {"DifferentStarts", {{"d/a/b/x", 4}, {"d/a/b/y", 0}, {"d/a/b/z", 6}}, {}, {}},
        {"NoLevels", {{"x", 0}, {"d/x", 2}, {"d/y", 0}}, {}, {}},
        // mkdir fails on the file and the result does not say so; the level stays missing.
        {"LevelBlockedByAFile", {{"d/f/x", 0}, {"d/f/y", 0}, {"d/g/x", 0}}, {"d/f"}, {}},
        {"LinkedLevelFailsEveryTime",
         {{"d/link/x", 0}, {"d/link/y", 0}, {"d/ok/x", 0}, {"d/link/sub/z", 0}},
         {},
         {"d/link"}},
    }),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.label); });

}  // namespace
