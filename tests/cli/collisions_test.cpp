// rfa extract and members that would be the same file within one extraction: a name that stands
// twice, two NAMEs with one last component, a file and a folder of one name, and on Windows names
// that differ only in letter case. The first is extracted; each later one is reported as
// colliding with it and makes the exit status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

class RfaCollisions : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = scratch.Path("a.rfa");
    out = scratch.Path("out");
    ASSERT_TRUE(fs::create_directory(fs::path(out)));
  }
  Scratch scratch;
  std::string archive;
  std::string out;
};

TEST_F(RfaCollisions, LetterCaseCollidesOnWindowsOnly) {
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("README", "upper")
                  .Member("D/x", "dx")
                  .Member("readme", "lower")
                  .Member("d/X", "dX")
                  .Member("d/y", "dy")
                  .WriteTo(archive));
  RunResult result = RunRfa({"x", archive, "-C", out});
  if (RfaIsWindows()) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "rfa: readme: collides with README, extracted before\n"
              "rfa: d/X: collides with D/x, extracted before\n");
    // d/y goes into the folder that D/x made.
    EXPECT_EQ(ReadWholeFile(out + "/D/y"), "dy");
  } else {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ListTree(out),
              std::set<std::string>({"D/", "D/x", "README", "d/", "d/X", "d/y", "readme"}));
  }
  EXPECT_EQ(ReadWholeFile(out + "/README"), "upper");
  EXPECT_EQ(ReadWholeFile(out + "/D/x"), "dx");
}

TEST_F(RfaCollisions, EveryPlatformRefusesTheSameFileTwiceAndAFileThatIsAFolder) {
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("x/readme", "x")
                  .Member("y/readme", "y")
                  .Member("a", "file a")
                  .Member("a/b", "in folder a")
                  .Member("c/d", "in folder c")
                  .Member("c", "file c")
                  .WriteTo(archive));
  // --flat writes both under their last level: the same file.
  RunResult named = RunRfa({"x", "--flat", archive, "x/readme", "y/readme", "-C", out});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "rfa: y/readme: collides with x/readme, extracted before\n");
  EXPECT_EQ(ReadWholeFile(out + "/readme"), "x");

  fs::remove_all(fs::path(out));
  fs::create_directory(fs::path(out));
  RunResult all = RunRfa({"x", archive, "-C", out});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.err,
            "rfa: a/b: collides with a, extracted before\n"
            "rfa: c: collides with c/d, extracted before\n");
  EXPECT_EQ(ReadWholeFile(out + "/a"), "file a");
  EXPECT_EQ(ReadWholeFile(out + "/c/d"), "in folder c");
}

TEST_F(RfaCollisions, FilesThatWereThereBeforeAreReplacedAsEver) {
  ASSERT_TRUE(ArchiveBuilder().Member("m", "new").WriteTo(archive));
  ASSERT_TRUE(WriteWholeFile(out + "/m", "old"));
  RunResult result = RunRfa({"x", archive, "-C", out});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(out + "/m"), "new");
}

}  // namespace
