// rfa beside other programs on one archive, with real concurrent processes: readers (info, list,
// verify, extract) share the archive, an edit needs it alone, and --wait waits for a holder to
// let go instead of failing at once. The holder is a second program (hold_archive, named by
// RFA_HOLD) that opens the archive through the engine's primitives, so that under Wine it and
// rfa.exe meet in one Windows session. Also: archives that cannot be written are still read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// hold_archive MODE PATH as a child process, which holds the file from its "held" line until
// Release closes its standard input.
class Holder {
 public:
  Holder(const char* mode, const std::string& path) {
    int in[2];
    int out[2];
    // Close-on-exec, so that no other child (an rfa started meanwhile) keeps the holder's input
    // open after Release.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::string command = RfaCommand({mode, path}, "RFA_HOLD");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    release_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    close(out[0]);
    held_ = line == "held";
    firstLine_ = line;
  }
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Held() const { return held_; }
  const std::string& FirstLine() const { return firstLine_; }
  // Lets go of the file and waits for the holder to end.
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
  std::string firstLine_;
};

class RfaSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("RFA_HOLD") == nullptr) GTEST_SKIP() << "RFA_HOLD names no holder program";
    archive = scratch.Path("a.rfa");
    source = scratch.Path("new.txt");
    ASSERT_TRUE(ArchiveBuilder()
                    .Member("a.txt", "alpha")
                    .Member("d/b.txt", "beta")
                    .Gap(7)
                    .Member("d/c.txt", "gamma")
                    .WriteTo(archive));
    ASSERT_TRUE(WriteWholeFile(source, "new"));
    before = ReadWholeFile(archive);
  }

  // The commands by what they do to the archive; each in a destination of its own.
  std::vector<std::vector<std::string>> Readers(const std::string& tag) {
    std::string out = scratch.Path("out-" + tag);
    fs::create_directories(fs::path(out));
    return {
        {"info", archive}, {"list", "-r", archive}, {"verify", archive}, {"x", archive, "-C", out}};
  }
  std::vector<std::vector<std::string>> Edits() {
    return {{"insert", archive, source}, {"remove", archive, "a.txt"}, {"cleanup", archive}};
  }

  std::string InUse() const {
    return "rfa: " + archive + ": cannot open archive: file is in use\n";
  }

  Scratch scratch;
  std::string archive;
  std::string source;
  std::string before;
};

TEST_F(RfaSharing, ReadersRunTogether) {
  // Every reader at once, several times over: none may keep another out.
  std::vector<std::vector<std::string>> commands;
  for (int round = 0; round < 4; ++round) {
    for (const std::vector<std::string>& reader : Readers(std::to_string(round))) {
      commands.push_back(reader);
    }
  }
  std::vector<RunResult> results(commands.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < commands.size(); ++i) {
    runs.emplace_back([&, i]() { results[i] = RunRfa(commands[i]); });
  }
  for (std::thread& run : runs) run.join();
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(results[i].status, 0) << commands[i][0] << ": " << results[i].err;
  }
  EXPECT_EQ(ReadWholeFile(scratch.Path("out-3/d/c.txt")), "gamma");
  EXPECT_EQ(ReadWholeFile(archive), before);
}

TEST_F(RfaSharing, WhileAProgramReadsOthersReadAndNoneEdits) {
  Holder reader("read", archive);
  ASSERT_TRUE(reader.Held()) << reader.FirstLine();
  for (const std::vector<std::string>& command : Readers("r")) {
    RunResult result = RunRfa(command);
    EXPECT_EQ(result.status, 0) << command[0] << ": " << result.err;
  }
  for (const std::vector<std::string>& command : Edits()) {
    RunResult result = RunRfa(command);
    EXPECT_EQ(result.status, 1) << command[0];
    EXPECT_EQ(result.err, InUse()) << command[0];
  }
  EXPECT_EQ(ReadWholeFile(archive), before);
}

TEST_F(RfaSharing, WhileAProgramEditsNothingElseOpensTheArchive) {
  Holder editor("write", archive);
  ASSERT_TRUE(editor.Held()) << editor.FirstLine();
  std::vector<std::vector<std::string>> commands = Readers("w");
  for (const std::vector<std::string>& edit : Edits()) commands.push_back(edit);
  for (const std::vector<std::string>& command : commands) {
    RunResult result = RunRfa(command);
    EXPECT_EQ(result.status, 1) << command[0];
    EXPECT_EQ(result.err, InUse()) << command[0];
  }
  editor.Release();
  EXPECT_EQ(ReadWholeFile(archive), before);
}

TEST_F(RfaSharing, WaitGoesOnTryingUntilTheHolderLetsGo) {
  Holder editor("write", archive);
  ASSERT_TRUE(editor.Held()) << editor.FirstLine();
  // A wait that ends before the holder lets go fails as without it.
  RunResult tooShort = RunRfa({"list", "-w", "0.2", archive});
  EXPECT_EQ(tooShort.status, 1);
  EXPECT_EQ(tooShort.err, InUse());

  RunResult list;
  RunResult insert;
  std::thread listing([&]() { list = RunRfa({"list", "--wait", "120", archive}); });
  std::thread inserting([&]() { insert = RunRfa({"insert", "--wait=120", archive, source}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  editor.Release();
  listing.join();
  inserting.join();
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(insert.status, 0) << insert.err;
  RunResult after = RunRfa({"list", "-r", archive});
  EXPECT_EQ(after.out, "a.txt\nd/b.txt\nd/c.txt\nnew.txt\n");
}

// Readers that come and go without a pause, real processes in loops, leave no moment free of
// them for an edit that waits for one (each reads a member of 32 MiB into a pipe). A waiting
// edit goes first instead: the readers in the archive finish, those who come after it wait
// behind it, and it gets in well within its wait.
TEST_F(RfaSharing, AWaitingEditGoesBeforeReadersThatComeAfterIt) {
  ASSERT_TRUE(ArchiveBuilder().Member("big", std::string(32u << 20, 'b')).WriteTo(archive));
  const std::string stop = scratch.Path("stop");
  const std::string loop = "while [ ! -e " + ShellQuote(stop) + " ]; do " +
                           RfaCommand({"cat", "-w", "60", archive, "big"}) +
                           " | cat >/dev/null; done";
  std::string readers;
  for (int i = 0; i < 4; ++i) readers += "( " + loop + " ) & ";
  std::thread reading([&]() { RunShell(readers + "wait"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RunResult insert = RunRfa({"insert", "-w", "5", archive, source});
  ASSERT_TRUE(WriteWholeFile(stop, ""));
  reading.join();
  EXPECT_EQ(insert.status, 0) << insert.err;
  RunResult after = RunRfa({"list", "-r", archive});
  EXPECT_EQ(after.out, "big\nnew.txt\n");
}

// While an edit waits for a reader, a reader that comes after it is refused as if the edit held
// the archive; once the first reader lets go, the edit gets in.
TEST_F(RfaSharing, AReaderWhoComesAfterAWaitingEditWaitsBehindIt) {
  Holder reader("read", archive);
  ASSERT_TRUE(reader.Held()) << reader.FirstLine();
  RunResult insert;
  std::thread inserting([&]() { insert = RunRfa({"insert", "-w", "60", archive, source}); });
  RunResult late;
  for (int i = 0; i < 100; ++i) {
    late = RunRfa({"list", archive});
    if (late.status != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(late.status, 1);
  EXPECT_EQ(late.err, InUse());
  reader.Release();
  inserting.join();
  EXPECT_EQ(insert.status, 0) << insert.err;
  RunResult after = RunRfa({"list", "-r", archive});
  EXPECT_EQ(after.out, "a.txt\nd/b.txt\nd/c.txt\nnew.txt\n");
}

TEST_F(RfaSharing, WaitTakesSecondsOnly) {
  for (const char* value : {"", "soon", "-1", "5s", " 1", "1 ", "+1", "0x10", "1e2", "inf", "nan",
                            "1.", ".", "1..5", "86400.5", "99999999999999999999"}) {
    RunResult result = RunRfa({"list", "-w", value, archive});
    EXPECT_EQ(result.status, 2) << value;
    EXPECT_EQ(
        result.err.rfind(
            std::string("rfa: option '-w' needs a number of seconds, not '") + value + "'\n", 0),
        0u)
        << result.err;
  }
  for (const char* value : {"0", "2", "0.5", ".25", "007", "86400"}) {
    RunResult result = RunRfa({"list", "-w", value, archive});
    EXPECT_EQ(result.status, 0) << value << ": " << result.err;
  }
}

// An archive that cannot be written: on a read-only mount (as root, whom file permissions do not
// stop), else with its write permissions taken away.
class RfaReadOnlyArchive : public RfaSharing {
 protected:
  void SetUp() override {
    RfaSharing::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (geteuid() != 0) {
      ASSERT_EQ(chmod(archive.c_str(), 0444), 0);
      reason = "permission denied";
      return;
    }
    disk = scratch.Path("disk");
    ASSERT_TRUE(fs::create_directory(fs::path(disk)));
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    mounted = true;
    std::string inside = disk + "/a.rfa";
    ASSERT_TRUE(WriteWholeFile(inside, before));
    archive = inside;
    ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    // Wine reports a read-only mount as a denied access; Windows itself says a medium is
    // write-protected, which is the read-only reason.
    reason = RfaIsWindows() ? "permission denied" : "read-only file system";
  }
  void TearDown() override {
    if (mounted) umount(disk.c_str());
  }

  std::string disk;
  bool mounted = false;
  std::string reason;
};

TEST_F(RfaReadOnlyArchive, IsReadAndEachEditSaysWhyNot) {
  for (const std::vector<std::string>& command : Readers("ro")) {
    RunResult result = RunRfa(command);
    EXPECT_EQ(result.status, 0) << command[0] << ": " << result.err;
  }
  EXPECT_EQ(ReadWholeFile(scratch.Path("out-ro/d/b.txt")), "beta");
  for (const std::vector<std::string>& command : Edits()) {
    RunResult result = RunRfa(command);
    EXPECT_EQ(result.status, 1) << command[0];
    EXPECT_EQ(result.err, "rfa: " + archive + ": cannot open archive: " + reason + "\n")
        << command[0];
  }
  EXPECT_EQ(ReadWholeFile(archive), before);

  // Nor can anything be extracted onto that file system; the reason says why.
  RunResult onto = RunRfa({"x", archive, "a.txt", "-C", fs::path(archive).parent_path().string()});
  EXPECT_EQ(onto.status, 1);
  EXPECT_EQ(onto.err, "rfa: a.txt: cannot create output: " + reason + "\n");
}

// A temporary file that a stopped run left (an extraction's "NAME.rfa-part-N", a create's
// "ARCHIVE.tmp", whose header is not yet written) is removed by the next run, which takes its
// name; one that another program holds is passed by and left as it is.
TEST_F(RfaSharing, AStaleTemporaryFileIsTakenOverAndAHeldOneLeftAlone) {
  std::string out = scratch.Path("out");
  fs::create_directories(fs::path(out + "/d"));
  const std::string halfArchive = std::string(64, '\0') + "the members' bytes";
  const struct {
    std::vector<std::string> args;
    std::string temporary;
    std::string stale;   // what the stopped run left
    std::string result;  // the file made
    std::string expected;
  } cases[] = {
      {{"x", archive, "-C", out, "d/b.txt"},
       out + "/d/b.txt.rfa-part-0",
       "left by a stopped run",
       out + "/d/b.txt",
       "beta"},
      {{"create", "-C", out, scratch.Path("made.rfa"), "d"},
       scratch.Path("made.rfa.tmp"),
       halfArchive,
       scratch.Path("made.rfa"),
       ""},
  };
  for (const auto& c : cases) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(c.args[0] + (held ? ", held" : ", stale"));
      fs::remove(fs::path(c.result));
      if (c.args[0] == "x") {
        ASSERT_TRUE(WriteWholeFile(c.result, "the old file"));
      }
      ASSERT_TRUE(WriteWholeFile(c.temporary, c.stale));
      Holder holder("write", c.temporary);
      if (held) {
        ASSERT_TRUE(holder.Held()) << holder.FirstLine();
      } else {
        holder.Release();
      }
      RunResult result = RunRfa(c.args);
      EXPECT_EQ(result.status, 0) << result.err;
      if (!c.expected.empty()) {
        EXPECT_EQ(ReadWholeFile(c.result), c.expected);
      }
      EXPECT_TRUE(FileExists(c.result));
      EXPECT_EQ(FileExists(c.temporary), held);
      if (held) {
        EXPECT_EQ(ReadWholeFile(c.temporary), c.stale);
      }
      holder.Release();
      fs::remove(fs::path(c.temporary));
      // Nothing else of the run's own is left beside it.
      for (const auto& entry : fs::directory_iterator(fs::path(c.result).parent_path())) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".rfa-part-"), std::string::npos) << name;
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      }
    }
  }
}

}  // namespace
