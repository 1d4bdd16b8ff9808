// DestinationWalk enters the directories of one output after another and keeps the levels that
// the next output shares open: for every sequence of outputs the results and the tree on disk
// must be those of a fresh walk for each output, also where a level is blocked by a file or is a
// symbolic link. Each output that its directory was entered for is created there, so the tree
// shows where the walk put it.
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

struct Sequence {
  const char* label;
  std::vector<std::string> outputs;  // below the scratch directory, "/" between levels
  std::vector<std::string> files;    // plain files made first, where directories would go
  std::vector<std::string> links;    // links to the "elsewhere" directory, made first
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.label; }

class DestinationWalkMatch : public ::testing::TestWithParam<Sequence> {
 protected:
  // Runs the sequence in a fresh scratch directory; returns each output's result.
  std::vector<bool> Run(Scratch& scratch, bool keepingLevels) {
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
    DestinationWalk kept;
    EXPECT_TRUE(kept.Open(scratch.Dir().c_str()));
    std::vector<bool> results;
    for (const std::string& output : s.outputs) {
      DestinationWalk fresh;
      DestinationWalk& walk = keepingLevels ? kept : fresh;
      if (!keepingLevels) {
        EXPECT_TRUE(fresh.Open(scratch.Dir().c_str()));
      }
      DirectoryHandle directory = walk.Enter(output.c_str(), true);
      bool made = directory != kNoDirectory;
      if (made) {
        FileHandle file = FileOpenIn(directory, fs::path(output).filename().string().c_str(),
                                     kFileWrite, FileCreation::CreateNew);
        made = file != kNoFile && FileClose(file);
      } else {
        EXPECT_NE(FileLastError(), FileError::None);
      }
      results.push_back(made);
    }
    return results;
  }

  bool linksUnavailable = false;
};

TEST_P(DestinationWalkMatch, AsAFreshWalkForEveryOutput) {
  Scratch afresh;
  Scratch kept;
  std::vector<bool> expected = Run(afresh, false);
  std::vector<bool> got = Run(kept, true);
  if (linksUnavailable) GTEST_SKIP() << "this platform cannot make symbolic links here";
  EXPECT_EQ(got, expected);
  EXPECT_EQ(ListTree(kept.Dir()), ListTree(afresh.Dir()));
  EXPECT_TRUE(ListTree(kept.Path("elsewhere")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DestinationWalkMatch,
    ::testing::ValuesIn(std::vector<Sequence>{
        {"OneFolderManyFiles", {"d/a/x", "d/a/y", "d/a/z"}, {}, {}},
        {"DeeperThenShallower", {"d/a/b/c/x", "d/a/y", "d/a/b/z", "d/q/x", "d/a/b/c/w"}, {}, {}},
        {"SiblingsWithCommonBeginnings", {"d/ab/x", "d/a/x", "d/abc/x", "d/ab/c/x"}, {}, {}},
        {"NoLevels", {"x", "d/x", "y", "d/y"}, {}, {}},
        // A file where a level would go fails every output below it; the others are written.
        {"LevelBlockedByAFile", {"d/f/x", "d/f/y", "d/g/x", "d/f/z/w"}, {"d/f"}, {}},
        {"LinkedLevelFailsEveryTime",
         {"d/link/x", "d/link/y", "d/ok/x", "d/link/sub/z", "d/ok/y"},
         {},
         {"d/link"}},
    }),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.label); });

}  // namespace
