// The reasons rfa gives for what it cannot do say what is wrong: a directory where a file is
// wanted, a loop of symbolic links, a member name that names no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

TEST(RfaReasons, ADirectoryAsAnInsertSourceIsNamedSo) {
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  std::string dir = scratch.Path("dir");
  ASSERT_TRUE(ArchiveBuilder().Member("m", "m").WriteTo(archive));
  ASSERT_TRUE(fs::create_directory(fs::path(dir)));
  std::string before = ReadWholeFile(archive);
  RunResult result = RunRfa({"insert", archive, dir});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: " + dir + ": is a directory (-r inserts what it holds)\n");
  EXPECT_EQ(ReadWholeFile(archive), before);
}

TEST(RfaReasons, ALoopOfLinksIsNamedSo) {
  // The Windows rfa under Wine sees no Linux links of its own.
  if (RfaIsWindows()) GTEST_SKIP() << "Linux links are not Windows links";
  Scratch scratch;
  std::string first = scratch.Path("first.rfa");
  std::string second = scratch.Path("second.rfa");
  fs::create_symlink(fs::path(second), fs::path(first));
  fs::create_symlink(fs::path(first), fs::path(second));
  for (const char* command : {"list", "insert"}) {
    RunResult result = RunRfa({command, first, first});
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.err,
              "rfa: " + first + ": cannot open archive: too many levels of symbolic links\n")
        << command;
  }
}

TEST(RfaReasons, NamesOfNoFileAreUnsafe) {
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  std::string out = scratch.Path("out");
  ASSERT_TRUE(fs::create_directory(fs::path(out)));
  ASSERT_TRUE(
      ArchiveBuilder().Member("", "e").Member("x/", "x").Member("ok", "ok").WriteTo(archive));
  RunResult result = RunRfa({"x", archive, "-C", out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: : unsafe member name\nrfa: x/: unsafe member name\n");
  EXPECT_EQ(ListTree(out), std::set<std::string>({"ok"}));
}

}  // namespace
