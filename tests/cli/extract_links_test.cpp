// rfa extract into a destination that holds symbolic links, and output that cannot be written:
// each refused member is reported by name, the others are still extracted, nothing lands where a
// link leads, and the exit status says that something failed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// The Windows rfa under Wine sees a Linux link as the file or directory that it points to, so
// there is no link for it to refuse; the checks of the Windows back end need a Windows file
// system.
bool RfaSeesLinks() {
  const char* rfa = std::getenv("RFA");
  return rfa == nullptr || std::string(rfa).find(".exe") == std::string::npos;
}

class RfaExtractLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RfaSeesLinks()) GTEST_SKIP() << "the Windows rfa under Wine follows Linux links";
    out = scratch.Path("out");
    outside = scratch.Path("outside");
    archive = scratch.Path("a.rfa");
    ASSERT_TRUE(fs::create_directories(fs::path(out)));
    ASSERT_TRUE(fs::create_directories(fs::path(outside)));
    ASSERT_TRUE(WriteWholeFile(outside + "/victim", "precious"));
    ASSERT_TRUE(ArchiveBuilder()
                    .Member("a.txt", "a")
                    .Member("d/victim", "evil")
                    .Member("d/x.txt", "x")
                    .Member("f/sub/y.txt", "evil")
                    .Member("f/z.txt", "z")
                    .Member("victim", "evil")
                    .WriteTo(archive));
  }

  void Link(const std::string& relative, const std::string& target) {
    fs::path at(out + "/" + relative);
    fs::create_directories(at.parent_path());
    fs::create_symlink(fs::path(target), at);
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(ListTree(outside), std::set<std::string>({"victim"}));
    EXPECT_EQ(ReadWholeFile(outside + "/victim"), "precious");
  }

  Scratch scratch;
  std::string out;
  std::string outside;
  std::string archive;
};

const char* const kRefused = "cannot create output: refusing to write through a symbolic link\n";

TEST_F(RfaExtractLinks, EveryModeRefusesLinksAndExtractsTheRest) {
  // A link to a file outside, a link to a directory outside, and a dangling one.
  Link("victim", outside + "/victim");
  Link("d", outside);
  Link("f/sub", outside + "/not-yet");

  RunResult all = RunRfa({"x", archive, "-C", out});
  EXPECT_EQ(all.status, 1);
  for (const char* name : {"victim", "d/victim", "d/x.txt", "f/sub/y.txt"}) {
    EXPECT_NE(all.err.find(std::string("rfa: ") + name + ": " + kRefused), std::string::npos)
        << name << "\n"
        << all.err;
  }
  EXPECT_EQ(ReadWholeFile(out + "/a.txt"), "a");
  EXPECT_EQ(ReadWholeFile(out + "/f/z.txt"), "z");
  ExpectOutsideUntouched();

  RunResult member = RunRfa({"x", archive, "d/victim", "a.txt", "-C", out});
  EXPECT_EQ(member.status, 1);
  EXPECT_EQ(member.err, std::string("rfa: d/victim: ") + kRefused);

  RunResult folder = RunRfa({"x", archive, "d/", "-C", out});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find(std::string("rfa: d/x.txt: ") + kRefused), std::string::npos)
      << folder.err;
  ExpectOutsideUntouched();
  std::error_code error;
  EXPECT_FALSE(fs::exists(fs::path(outside + "/not-yet"), error));
}

TEST_F(RfaExtractLinks, KeepOldFilesCountsALinkAsAFileThatExists) {
  Link("victim", outside + "/victim");
  RunResult result = RunRfa({"x", "-k", archive, "victim", "-C", out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: victim: file exists\n");
  ExpectOutsideUntouched();
}

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Standard output on a full device: rfa's own output is lost, and it says so.
TEST(RfaOutput, AListingThatCannotBeWrittenFails) {
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("m", "m").WriteTo(archive));
  const char* rfa = std::getenv("RFA");
  for (const char* command : {"info", "--help", "list --help"}) {
    std::string line = std::string(rfa != nullptr ? rfa : "rfa") + " " + command + " " +
                       Quote(archive) + " >/dev/full 2>" + Quote(scratch.Path("err"));
    int raw = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << command << ": " << raw;
    EXPECT_NE(ReadWholeFile(scratch.Path("err")).find("rfa: standard output: write error"),
              std::string::npos)
        << command;
  }
}

}  // namespace
