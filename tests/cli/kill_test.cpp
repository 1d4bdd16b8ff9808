// The crash check from outside: the real rfa is killed right after its k-th write to the archive,
// for every k until it gets through (a shim preloaded into it, tests/cli/kill_after_writes.c,
// counts the writes and sends SIGKILL). After each kill, `rfa verify` must pass and every member
// must read as before the edit or every member as after it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/file.h"
#include "support/archive_builder.h"
#include "support/crash_replay.h"
#include "support/scratch.h"

namespace {

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A front hole, a hole between blocks and bytes after the terminator: each edit has work to do.
ArchiveBuilder Fixture() {
  return ArchiveBuilder()
      .Gap(40)
      .Member("a", Content('a', 300))
      .Member("b", Content('b', 70000), 9, 1, 2, 3)
      .Gap(500)
      .Member("dir/c", Content('c', 2000))
      .Trailing("stale");
}

enum class Outcome { Finished, Killed, Other };

struct RunEnd {
  Outcome outcome;
  int status;
};

// Runs rfa with the arguments in `dir`, killed after `k` writes when k > 0.
RunEnd RunKilled(const std::vector<std::string>& args, const std::string& dir, int k) {
  const char* shim = std::getenv("RFA_KILL_SHIM");
  std::string command = "cd " + Quote(dir) + " && exec env";
  if (k > 0) {
    command += " PELLMOR_KILL_AFTER_WRITES=" + std::to_string(k) + " LD_PRELOAD=" + Quote(shim);
  }
  command += " " + Quote(std::getenv("RFA"));
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " </dev/null >/dev/null 2>&1";
  int raw = std::system(command.c_str());
  if (WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) return {Outcome::Killed, 0};
  if (WIFEXITED(raw)) return {Outcome::Finished, WEXITSTATUS(raw)};
  return {Outcome::Other, raw};
}

struct KillCase {
  const char* label;
  std::vector<std::string> args;  // "{A}" stands for the archive
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.label; }

class RfaKilled : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    const char* rfa = std::getenv("RFA");
    if (std::getenv("RFA_KILL_SHIM") == nullptr || rfa == nullptr ||
        std::string(rfa).find(".exe") != std::string::npos) {
      GTEST_SKIP() << "needs the native rfa and the kill shim (the native test build)";
    }
  }

  std::vector<std::string> Args(const std::string& archive) const {
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) args.push_back(arg == "{A}" ? archive : arg);
    return args;
  }
};

TEST_P(RfaKilled, AfterAnyWriteLeavesTheOldOrTheNewArchive) {
  Scratch scratch;
  const std::string dir = scratch.Dir();
  const std::string archive = scratch.Path("a.rfa");
  ASSERT_TRUE(WriteWholeFile(scratch.Path("new.bin"), Content('n', 70000)));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("b"), "replaced"));
  ASSERT_TRUE(MakeDirectory(scratch.Path("tree").c_str()));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("tree/x"), Content('x', 5000)));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("tree/y"), "y"));
  // The fixture's members as a sync finds them: "a" as it is, "b" changed, "dir/c" gone, one new.
  ASSERT_TRUE(MakeDirectory(scratch.Path("mirror").c_str()));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("mirror/a"), Content('a', 300)));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("mirror/b"), "replaced"));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("mirror/new"), Content('n', 70000)));
  const std::string before = Fixture().Build();

  MemberContents oldMembers;
  MemberContents newMembers;
  ASSERT_TRUE(WriteWholeFile(archive, before));
  ASSERT_TRUE(ReadArchive(archive, oldMembers));
  RunEnd clean = RunKilled(Args(archive), dir, 0);
  ASSERT_EQ(clean.outcome, Outcome::Finished);
  ASSERT_EQ(clean.status, 0);
  ASSERT_TRUE(ReadArchive(archive, newMembers));
  // A cleanup changes where the bytes lie, not what the members hold.
  const bool changesMembers = oldMembers != newMembers;

  bool sawOld = false;
  bool sawNew = false;
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("killed after write " + std::to_string(k));
    ASSERT_LT(k, 200);
    ASSERT_TRUE(WriteWholeFile(archive, before));
    RunEnd run = RunKilled(Args(archive), dir, k);
    ASSERT_NE(run.outcome, Outcome::Other) << run.status;
    if (run.outcome == Outcome::Finished) {
      EXPECT_EQ(run.status, 0);
      break;
    }
    RunEnd verify = RunKilled({"verify", archive}, dir, 0);
    EXPECT_EQ(verify.outcome, Outcome::Finished);
    EXPECT_EQ(verify.status, 0) << "rfa verify fails";
    MemberContents members;
    ASSERT_TRUE(ReadArchive(archive, members));
    EXPECT_TRUE(members == oldMembers || members == newMembers) << "a mixed state";
    sawOld = sawOld || members == oldMembers;
    sawNew = sawNew || members == newMembers;
  }
  EXPECT_GT(k, 3);
  if (changesMembers) {
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, RfaKilled,
    ::testing::Values(KillCase{"Insert", {"insert", "{A}", "new.bin"}},
                      KillCase{"Replace", {"insert", "{A}", "b"}},
                      KillCase{"InsertIntoAFolder", {"a", "--into", "dir", "{A}", "new.bin"}},
                      KillCase{"Remove", {"remove", "{A}", "b"}},
                      // Many members, one edit: no state holds some of them and not others.
                      KillCase{"InsertMany", {"insert", "{A}", "new.bin", "b"}},
                      KillCase{"InsertTree", {"insert", "-r", "{A}", "tree", "new.bin"}},
                      KillCase{"RemoveMany", {"remove", "{A}", "b", "a", "dir/"}},
                      KillCase{"Cleanup", {"cleanup", "{A}"}},
                      // Adds, replacements and removals in one edit.
                      KillCase{"Sync", {"sync", "--delete", "{A}", "mirror"}}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.label; });

}  // namespace
