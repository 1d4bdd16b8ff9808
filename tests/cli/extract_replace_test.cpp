// rfa extract over files that exist: a member replaces the file by a new one and never writes
// into it, so that another name of the same file (a hard link planted in the destination) keeps
// its bytes; the open archive is not replaced under any of its names, and a file that another
// program holds is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

class RfaExtractReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = scratch.Path("a.rfa");
    out = scratch.Path("out");
    ASSERT_TRUE(fs::create_directories(fs::path(out + "/d")));
    ASSERT_TRUE(fs::create_directories(fs::path(scratch.Path("outside"))));
    ASSERT_TRUE(ArchiveBuilder()
                    .Member("victim", "member bytes")
                    .Member("d/victim", "member bytes too")
                    .Member("plain", "new plain")
                    .Member("a.rfa", "not the archive")
                    .WriteTo(archive));
    before = ReadWholeFile(archive);
  }

  Scratch scratch;
  std::string archive;
  std::string out;
  std::string before;
};

TEST_F(RfaExtractReplace, AHardLinkInTheDestinationKeepsItsOtherName) {
  std::string victim = scratch.Path("outside/victim");
  ASSERT_TRUE(WriteWholeFile(victim, "precious"));
  fs::create_hard_link(fs::path(victim), fs::path(out + "/victim"));
  fs::create_hard_link(fs::path(victim), fs::path(out + "/d/victim"));
  ASSERT_TRUE(WriteWholeFile(out + "/plain", "old plain"));

  RunResult result = RunRfa({"x", archive, "victim", "d/", "plain", "-C", out});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(out + "/victim"), "member bytes");
  EXPECT_EQ(ReadWholeFile(out + "/d/victim"), "member bytes too");
  EXPECT_EQ(ReadWholeFile(out + "/plain"), "new plain");
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  // No file of the replacement's own is left behind.
  EXPECT_EQ(ListTree(out), std::set<std::string>({"d/", "d/victim", "plain", "victim"}));
}

TEST_F(RfaExtractReplace, TheArchiveIsNotReplacedUnderAnyOfItsNames) {
  // Its own name, and a second name in the destination.
  fs::create_hard_link(fs::path(archive), fs::path(out + "/a.rfa"));
  for (const std::string& directory : {scratch.Dir(), out}) {
    RunResult result = RunRfa({"x", archive, "a.rfa", "-C", directory});
    EXPECT_EQ(result.status, 1) << directory;
    EXPECT_EQ(result.err, "rfa: a.rfa: cannot create output: file is in use\n") << directory;
  }
  EXPECT_EQ(ReadWholeFile(archive), before);
  EXPECT_EQ(ListTree(out), std::set<std::string>({"a.rfa", "d/"}));
}

}  // namespace
