// Ctrl-C while rfa writes: SIGINT or SIGTERM raised inside the real rfa right after each of its
// writes, by the shim that the kill test preloads (tests/cli/kill_after_writes.c). Every run that
// the signal stops ends as the signal ends a process (a shell shows 130 or 143) and leaves no
// temporary file and no half-written output: each output is absent, as it was before, or whole;
// an archive is as it was or as after the command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

std::string Patterned(char seed, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 251);
  return bytes;
}

const std::map<std::string, std::string>& Members() {
  static const std::map<std::string, std::string> members = {
      {"old", Patterned('o', 300000)},  {"big", Patterned('b', 700000)},
      {"dir/a", Patterned('a', 90000)}, {"dir/b", "small"},
      {"keep", Patterned('k', 200000)}, {"empty", ""},
  };
  return members;
}

// Runs rfa in `dir` with `signal` raised right after its k-th write to a file: its status as a
// shell shows it (128 + the signal for a process that a signal ended). A run that has not ended
// after a minute is killed (137), so that a stop that never comes fails the test.
int RunSignalled(const std::vector<std::string>& args, const std::string& dir, int k, int signal) {
  std::string command =
      "cd " + ShellQuote(dir) +
      " && exec timeout -s KILL 60 env PELLMOR_KILL_AFTER_WRITES=" + std::to_string(k) +
      " PELLMOR_KILL_SIGNAL=" + std::to_string(signal) +
      " LD_PRELOAD=" + ShellQuote(std::getenv("RFA_KILL_SHIM")) + " " + RfaCommand(args) +
      " </dev/null >/dev/null 2>&1";
  int raw = std::system(command.c_str());
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Every file below root whose name marks it as a temporary one.
std::vector<std::string> Temporaries(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(root))) {
    std::string name = entry.path().filename().string();
    if (name.find(".rfa-part-") != std::string::npos || name.find(".tmp") != std::string::npos)
      found.push_back(entry.path().string());
  }
  return found;
}

class RfaInterrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* rfa = std::getenv("RFA");
    if (std::getenv("RFA_KILL_SHIM") == nullptr || rfa == nullptr || RfaIsWindows()) {
      GTEST_SKIP() << "needs the native rfa and the shim (the native test build)";
    }
    ArchiveBuilder builder;
    for (const auto& member : Members()) builder.Member(member.first, member.second);
    ASSERT_TRUE(builder.WriteTo(scratch.Path("a.rfa")));
  }

  Scratch scratch;
};

// Each output after an interrupted extraction: not there, as it was, or whole; the files that
// were there and that the stop left alone keep their bytes.
TEST_F(RfaInterrupted, ExtractionLeavesOldFilesOrWholeNewOnesAndNoTemporaries) {
  for (const char* jobs : {"1", "3"}) {
    int stopped = 0;
    for (int k = 1; k < 60; ++k) {
      std::string out = scratch.Path(std::string("out-") + jobs + "-" + std::to_string(k));
      fs::create_directories(fs::path(out));
      ASSERT_TRUE(WriteWholeFile(out + "/old", "the old bytes"));
      ASSERT_TRUE(WriteWholeFile(out + "/keep", "kept"));
      int signal = k % 2 == 0 ? SIGINT : SIGTERM;
      int status = RunSignalled({"x", "-j", jobs, "../a.rfa"}, out, k, signal);
      SCOPED_TRACE(std::string("-j ") + jobs + ", interrupted after write " + std::to_string(k));
      ASSERT_TRUE(status == 128 + signal || status == 0) << status;
      EXPECT_EQ(Temporaries(out), std::vector<std::string>());
      for (const auto& member : Members()) {
        std::string path = out + "/" + member.first;
        if (status == 0) {
          EXPECT_EQ(ReadWholeFile(path), member.second) << member.first;
          continue;
        }
        if (!FileExists(path)) continue;
        std::string bytes = ReadWholeFile(path);
        bool before = (member.first == "old" && bytes == "the old bytes") ||
                      (member.first == "keep" && bytes == "kept");
        EXPECT_TRUE(before || bytes == member.second) << member.first << ": " << bytes.size();
      }
      fs::remove_all(fs::path(out));
      if (status == 0) break;
      ++stopped;
    }
    EXPECT_GT(stopped, 2) << jobs;
  }
}

// An interrupted create leaves no archive and no temporary file; over an existing archive
// (--force), that archive as it was.
TEST_F(RfaInterrupted, CreateLeavesNothingOrTheOldArchive) {
  for (const auto& member : Members()) {
    fs::create_directories(fs::path(scratch.Path("src/" + member.first)).parent_path());
    ASSERT_TRUE(WriteWholeFile(scratch.Path("src/" + member.first), member.second));
  }
  // The new archive is written in blocks of 1 MiB: enough of them to stop between.
  ASSERT_TRUE(WriteWholeFile(scratch.Path("src/large"), Patterned('l', 5u << 20)));
  const std::string before = ReadWholeFile(scratch.Path("a.rfa"));
  for (bool force : {false, true}) {
    int stopped = 0;
    for (int k = 1; k < 60; ++k) {
      std::string archive = force ? "a.rfa" : "new.rfa";
      std::vector<std::string> args = {"create", "-C", "src", archive, "."};
      if (force) args.push_back("--force");
      int signal = k % 2 == 0 ? SIGINT : SIGTERM;
      int status = RunSignalled(args, scratch.Dir(), k, signal);
      SCOPED_TRACE(std::string(force ? "--force" : "new") + ", after write " + std::to_string(k));
      ASSERT_TRUE(status == 128 + signal || status == 0) << status;
      EXPECT_EQ(Temporaries(scratch.Dir()), std::vector<std::string>());
      if (status == 0) {
        RunResult verified = RunRfa({"verify", archive}, scratch.Dir());
        EXPECT_EQ(verified.status, 0) << verified.err;
        break;
      }
      ++stopped;
      if (force) {
        EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")), before);
      } else {
        EXPECT_FALSE(FileExists(scratch.Path("new.rfa")));
      }
    }
    EXPECT_GT(stopped, 2);
  }
}

// An interrupted sync leaves the archive as it was, or as after the sync, and verified either
// way.
TEST_F(RfaInterrupted, SyncLeavesTheArchiveAsBeforeOrAfter) {
  const std::string before = ReadWholeFile(scratch.Path("a.rfa"));
  fs::create_directories(fs::path(scratch.Path("src/dir")));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("src/big"), Patterned('B', 900000)));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("src/dir/a"), Patterned('A', 400000)));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("src/added"), Patterned('n', 300000)));
  int stopped = 0;
  for (int k = 1; k < 60; ++k) {
    ASSERT_TRUE(WriteWholeFile(scratch.Path("s.rfa"), before));
    int status = RunSignalled({"sync", "--delete", "s.rfa", "src"}, scratch.Dir(), k, SIGINT);
    SCOPED_TRACE("after write " + std::to_string(k));
    ASSERT_TRUE(status == 128 + SIGINT || status == 0) << status;
    EXPECT_EQ(Temporaries(scratch.Dir()), std::vector<std::string>());
    RunResult verified = RunRfa({"verify", "s.rfa"}, scratch.Dir());
    EXPECT_EQ(verified.status, 0) << verified.err;
    RunResult differs = RunRfa({"diff", "-q", "s.rfa", "src"}, scratch.Dir());
    if (status == 0) {
      EXPECT_EQ(differs.status, 0) << differs.err;
      break;
    }
    ++stopped;
    // Stopped before its index went in: every member as it was.
    if (differs.status != 0) {
      RunResult old = RunRfa({"diff", "-q", "a.rfa", "s.rfa"}, scratch.Dir());
      EXPECT_EQ(old.status, 0) << old.err;
    }
  }
  EXPECT_GT(stopped, 2);
}

// What a shell running a script sees: 130 for Ctrl-C, and the script stops there too.
TEST_F(RfaInterrupted, AShellSeesTheSignalThatEndedIt) {
  std::string shim = ShellQuote(std::getenv("RFA_KILL_SHIM"));
  RunResult result =
      RunShell("PELLMOR_KILL_AFTER_WRITES=2 PELLMOR_KILL_SIGNAL=2 LD_PRELOAD=" + shim + " " +
                   RfaCommand({"x", "a.rfa", "-C", "out"}) + " 2>/dev/null; echo $?",
               scratch.Dir());
  EXPECT_EQ(result.out, "130\n");
  EXPECT_EQ(Temporaries(scratch.Path("out")), std::vector<std::string>());
}

// A signal that rfa was started to ignore (a background job of a shell script, nohup) stays
// ignored: the extraction goes on to its end.
TEST_F(RfaInterrupted, AnIgnoredSignalStaysIgnored) {
  std::string shim = ShellQuote(std::getenv("RFA_KILL_SHIM"));
  RunResult result = RunShell(
      "trap '' INT; PELLMOR_KILL_AFTER_WRITES=2 PELLMOR_KILL_SIGNAL=2 "
      "LD_PRELOAD=" +
          shim + " " + RfaCommand({"x", "a.rfa", "-C", "out"}),
      scratch.Dir());
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& member : Members()) {
    EXPECT_EQ(ReadWholeFile(scratch.Path("out/" + member.first)), member.second) << member.first;
  }
}

}  // namespace
