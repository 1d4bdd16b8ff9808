// rfa create as a user runs it: member names from the PATHs, their order, -C and -L, the
// header options, and the refusals that report every problem and leave nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "cli/rfa_runner.h"
#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
// Packs a small source tree with the create command and reads the result back, either as a list of
// members or through the engine's Archive. Each test gets its own scratch directory, filled by
// SetUp and used as the working directory of every run, so the relative paths in the arguments and
// messages refer to it. Successful runs are checked by member names, contents and header; refused
// ones by their messages, and mostly also by Made, which shows whether an archive or a temporary
// file was left behind.
class RfaCreate : public ::testing::Test {
 protected:
  // The folders b and B have to stay two folders, so the scratch directory must lie on a file
  // system that tells letter case apart. The empty file checks that a member without data is kept.
  void SetUp() override {
    File("src/textures/wall.dds", "wall");
    File("src/textures/b/x", "x");
    File("src/textures/B/y", "y");
    File("src/textures/empty", "");
    File("src/readme.txt", "read me");
  }
  // Parent folders are made first, so a test can name a nested file directly. The ASSERT macro
  // needs a function returning void, and on failure it leaves only this function, not its caller.
  void File(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(scratch.Path(relative)).parent_path());
    ASSERT_TRUE(WriteWholeFile(scratch.Path(relative), content));
  }
  RunResult Run(const std::vector<std::string>& args) { return RunRfa(args, scratch.Dir()); }

  Scratch scratch;
};

TEST_F(RfaCreate, NamesMembersByThePathAsWrittenInAscendingByteOrder) {
  RunResult result = Run({"create", "a.rfa", "src/textures", "./src//readme.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The PATHs were given the other way round, and "./" and the doubled slash are gone from the
  // names. Bytes decide the order: 'r' comes before 't', and 'B' (0x42) before 'b' (0x62), which a
  // comparison without letter case would not tell apart.
  MemberList expected = {{"src/readme.txt", "read me"},
                         {"src/textures/B/y", "y"},
                         {"src/textures/b/x", "x"},
                         {"src/textures/empty", ""},
                         {"src/textures/wall.dds", "wall"}};
  EXPECT_EQ(ReadMembers(scratch.Path("a.rfa")), expected);

  // The same tree gives the same bytes, whatever order the PATHs come in.
  result = Run({"create", "b.rfa", "src/readme.txt", "src/textures/"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Comparing whole files covers the header and the placement of the data too, not just the member
  // list. The slash at the end of src/textures/ must make no difference either.
  EXPECT_EQ(ReadWholeFile(scratch.Path("b.rfa")), ReadWholeFile(scratch.Path("a.rfa")));
}

TEST_F(RfaCreate, ReadsPathsBelowTheDirectoryOfDashC) {
  RunResult result = Run({"create", "-C", "src", "a.rfa", "."});
  ASSERT_EQ(result.status, 0) << result.err;
  MemberList expected = {{"readme.txt", "read me"},
                         {"textures/B/y", "y"},
                         {"textures/b/x", "x"},
                         {"textures/empty", ""},
                         {"textures/wall.dds", "wall"}};
  // The archive is looked for in the scratch directory and not in src: -C moves the starting point
  // of the PATHs, but not that of the archive. The "." leaves no trace in the names.
  EXPECT_EQ(ReadMembers(scratch.Path("a.rfa")), expected);

  result = Run({"create", "-C", "src/textures", "b.rfa", "b", "wall.dds"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadMembers(scratch.Path("b.rfa")), (MemberList{{"b/x", "x"}, {"wall.dds", "wall"}}));
}

TEST_F(RfaCreate, HeaderFromTheOptionsOrFromAnotherArchive) {
  ASSERT_TRUE(ArchiveBuilder()
                  .Version("Game 2.0 shipped")
                  .HeaderExtra(0xBEEF)
                  .WriteTo(scratch.Path("shipped.rfa")));
  ASSERT_EQ(chmod(scratch.Path("shipped.rfa").c_str(), 0444), 0);  // read-only is enough
  struct Case {
    std::vector<std::string> options;
    const char* version;
    uint32_t extra;
  };
  const Case cases[] = {
      {{}, "RFA Archive", 0},
      {{"--version-text", "My Mod 1.0"}, "My Mod 1.0", 0},
      {{"--like", "shipped.rfa"}, "Game 2.0 shipped", 0xBEEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<std::string> args = {"create", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"a.rfa", "src/readme.txt"});
    RunResult result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    Archive archive;
    ASSERT_TRUE(archive.Open(scratch.Path("a.rfa").c_str()));
    EXPECT_EQ(std::string(archive.header().versionText), c.version);
    EXPECT_EQ(archive.header().headerExtra, c.extra);
    archive.CloseFile();
  }
}

// A version text that reads but cannot be written again is the other archive's: named as such.
TEST_F(RfaCreate, LikeAnArchiveWhoseVersionTextCannotBeWrittenNamesThatArchive) {
  ASSERT_TRUE(
      ArchiveBuilder().Version(std::string("Game\0 2", 7)).WriteTo(scratch.Path("odd.rfa")));
  RunResult result = Run({"create", "--like", "odd.rfa", "a.rfa", "src/readme.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: odd.rfa: its version text cannot be written into a new archive\n");
  EXPECT_FALSE(fs::exists(scratch.Path("a.rfa")));
}

// A temporary file that a killed create left beside the archive is passed by and stays as it
// is; the next create of the same tree does not pack it.
TEST_F(RfaCreate, LeavesOutATemporaryFileThatAKilledCreateLeft) {
  File("a.rfa.tmp", "half an archive");
  RunResult result = Run({"create", "a.rfa", "."});
  ASSERT_EQ(result.status, 0) << result.err;
  MemberList members = ReadMembers(scratch.Path("a.rfa"));
  EXPECT_EQ(members.size(), 5u);
  for (const auto& member : members) EXPECT_EQ(member.first.rfind("src/", 0), 0u) << member.first;
  EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa.tmp")), "half an archive");
}

// What the directory holds besides the sources: the archive, and nothing else.
std::set<std::string> Made(const Scratch& scratch) {
  std::set<std::string> made;
  for (const std::string& path : ListTree(scratch.Dir())) {
    // Whatever begins with "src" counts as source, including the folder's own entry, so an archive
    // with such a name would go unnoticed here. Folders are listed with a slash at the end, as in
    // "dir.rfa/".
    if (path.rfind("src", 0) != 0) made.insert(path);
  }
  return made;
}

TEST_F(RfaCreate, ReportsEveryProblemAndMakesNothing) {
  // "src/" has 4 bytes, so the file gets 247 letters and the member name 251, one more than
  // allowed. The file's own name still fits the usual limit of 255 bytes on disk.
  std::string longName(251 - std::string("src/").size(), 'n');
  File("src/" + longName, "long");
  std::vector<std::string> args = {"create",    "a.rfa",         "src",
                                   "/abs/path", "src/../secret", "nothing"};
  // Files found by the walk are named by their disk paths, with the platform's separator.
  const std::string sep = RfaIsWindows() ? "\\" : "/";
  // The messages follow the order of the PATHs, with everything found below src first. The run has
  // to go on after each problem, since a stop at the first would lose the later lines.
  std::vector<std::string> expected = {
      "rfa: src" + sep + longName + ": member name longer than 250 bytes",
      "rfa: /abs/path: absolute path refused",
      "rfa: src/../secret: path with a \"..\" level refused",
      "rfa: nothing: no such file or directory",
  };
  if (!RfaIsWindows()) {
    ASSERT_EQ(symlink("readme.txt", scratch.Path("src/link").c_str()), 0);
    ASSERT_EQ(mkfifo(scratch.Path("src/fifo").c_str(), 0644), 0);
    // These two go to the front because the walk reports in name order: fifo, link, then the long
    // name of n's.
    expected.insert(expected.begin(), "rfa: src/fifo: not a regular file");
    expected.insert(expected.begin() + 1, "rfa: src/link: symbolic link (-L follows links)");
  }
  RunResult result = Run(args);
  EXPECT_EQ(result.status, 1);
  std::string err;
  for (const std::string& line : expected) err += line + "\n";
  EXPECT_EQ(result.err, err);
  // src also holds files that could be packed, yet one problem is enough for no archive at all,
  // and no temporary file stays behind.
  EXPECT_EQ(Made(scratch), std::set<std::string>{});
}

// What create packs, extract gives back under the same name on the same platform; a file whose
// name extract would refuse is refused by create with extract's reason, and nothing is made.
// Windows (the rfa under Wine) refuses more: device names, reserved characters, trailing dots.
TEST(RfaCreateRoundTrip, PacksOnlyWhatExtractGivesBack) {
  const char* const kUnsafe = "unsafe member name";
  const char* const kDevice = "unsafe member name: a device name on Windows";
  const char* const kReserved = "unsafe member name: a character that Windows names cannot hold";
  const char* const kAltered = "unsafe member name: Windows would drop its trailing dot or space";
  struct Case {
    std::string file;     // below the source folder
    std::string subject;  // what a refusal names below it: the file, or the directory of the name
    const char* linuxReason;  // nullptr: packed and extracted again
    const char* windowsReason;
  };
  const std::vector<Case> cases = {
      {"12:30.log", "12:30.log", kUnsafe, kUnsafe},
      {"a\\b.txt", "a\\b.txt", kUnsafe, kUnsafe},
      {"c\001d", "c\\001d", kUnsafe, kUnsafe},
      {"tab\there", "tab\\there", kUnsafe, kUnsafe},
      {"at:dir/in.txt", "at:dir", kUnsafe, kUnsafe},
      {"nul.txt", "nul.txt", nullptr, kDevice},
      {"q?.txt", "q?.txt", nullptr, kReserved},
      {"dot.", "dot.", nullptr, kAltered},
      {"sub/space ", "sub/space ", nullptr, kAltered},
      {"ok.txt", "", nullptr, nullptr},
      {".hidden", "", nullptr, nullptr},
      {"a b/c d.txt", "", nullptr, nullptr},
      {"caf\xC3\xA9/\xC3\xBC.txt", "", nullptr, nullptr},
  };
  const std::string sep = RfaIsWindows() ? "\\" : "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Scratch scratch;
    std::string source = scratch.Path("src/" + c.file);
    fs::create_directories(fs::path(source).parent_path());
    ASSERT_TRUE(WriteWholeFile(source, "<" + c.file + ">"));
    RunResult created = RunRfa({"create", "a.rfa", "-C", "src", "."}, scratch.Dir());
    const char* reason = RfaIsWindows() ? c.windowsReason : c.linuxReason;
    if (reason != nullptr) {
      std::string subject = c.subject;
      if (RfaIsWindows()) std::replace(subject.begin(), subject.end(), '/', '\\');
      EXPECT_EQ(created.err, "rfa: src" + sep + "." + sep + subject + ": " + reason + "\n");
      EXPECT_EQ(created.status, 1);
      EXPECT_FALSE(FileExists(scratch.Path("a.rfa")));
      continue;
    }
    ASSERT_EQ(created.status, 0) << created.err;
    // Stored as the file system names it (on Windows in the ANSI code page: "é" is one byte).
    const MemberList members = ReadMembers(scratch.Path("a.rfa"));
    ASSERT_EQ(members.size(), 1u);
    if (!RfaIsWindows()) {
      EXPECT_EQ(members[0].first, c.file);
    }
    ASSERT_TRUE(fs::create_directory(fs::path(scratch.Path("out"))));
    RunResult extracted = RunRfa({"extract", "a.rfa", "-C", "out"}, scratch.Dir());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ReadWholeFile(scratch.Path("out/" + c.file)), "<" + c.file + ">");
  }
}

// insert, insert -r and sync take files by the same rule: the name refused with extract's reason
// (insert takes the other files, sync nothing); --into a folder that extract would refuse is a
// usage error.
TEST(RfaCreateRoundTrip, InsertAndSyncRefuseTheSameNames) {
  Scratch scratch;
  ASSERT_TRUE(fs::create_directories(fs::path(scratch.Path("src"))));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("src/ok.txt"), "ok"));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("src/12:30.log"), "log"));
  ASSERT_TRUE(ArchiveBuilder().Member("ok.txt", "old").WriteTo(scratch.Path("a.rfa")));
  const std::string sep = RfaIsWindows() ? "\\" : "/";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      {{"insert", "a.rfa", "src/12:30.log"}, "rfa: src/12:30.log: unsafe member name\n", 1},
      {{"insert", "-r", "a.rfa", "src"}, "rfa: src" + sep + "12:30.log: unsafe member name\n", 1},
      {{"sync", "a.rfa", "src"},
       "rfa: src" + sep + "." + sep + "12:30.log: unsafe member name\n",
       1},
      {{"insert", "--into", "at:", "a.rfa", "src/ok.txt"},
       "rfa: --into 'at:': unsafe member name\n",
       2},
      {{"sync", "--into", "a/../b", "a.rfa", "src"},
       "rfa: --into 'a/../b': unsafe member name\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const std::string before = ReadWholeFile(scratch.Path("a.rfa"));
    RunResult result = RunRfa(c.args, scratch.Dir());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err.substr(0, result.err.find("usage: ")), c.err);
    for (const auto& member : ReadMembers(scratch.Path("a.rfa"))) {
      EXPECT_EQ(member.first.find(':'), std::string::npos) << member.first;
    }
    if (c.args[0] == "sync" || c.status == 2) {
      EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")), before);
    }
  }
}

// Files that cannot be read are reported with every other problem, in the order the walk finds
// them, whether or not anything else is wrong; nothing is made.
TEST_F(RfaCreate, ReportsFilesThatCannotBeReadAmongTheProblems) {
  if (RfaIsWindows() || geteuid() == 0) GTEST_SKIP() << "permissions keep nobody from reading";
  File("src/a/locked", "1");
  File("src/z/locked", "2");
  ASSERT_EQ(chmod(scratch.Path("src/a/locked").c_str(), 0), 0);
  ASSERT_EQ(chmod(scratch.Path("src/z/locked").c_str(), 0), 0);
  const std::string locked = ": cannot read: permission denied";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Alone",
       {"create", "a.rfa", "src"},
       {"rfa: src/a/locked" + locked, "rfa: src/z/locked" + locked}},
      {"AmongOthers",
       {"create", "a.rfa", "src", "nothing"},
       {"rfa: src/a/locked" + locked, "rfa: src/z/locked" + locked,
        "rfa: nothing: no such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 1);
    std::string err;
    for (const std::string& line : c.expected) err += line + "\n";
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(Made(scratch), std::set<std::string>{});
  }
}

TEST_F(RfaCreate, FollowsSymbolicLinksWithDashL) {
  if (RfaIsWindows()) GTEST_SKIP() << "Wine shows a link as what it leads to";
  ASSERT_EQ(symlink("readme.txt", scratch.Path("src/link").c_str()), 0);
  // up leads from src/textures to src. The walk starts at src/textures, so src is new to it, but
  // src/textures/up/textures is the starting folder again; that is why the loop is reported there
  // and not at up.
  ASSERT_EQ(symlink("..", scratch.Path("src/textures/up").c_str()), 0);
  RunResult result = Run({"create", "-L", "a.rfa", "src/link", "src/readme.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadMembers(scratch.Path("a.rfa")),
            (MemberList{{"src/link", "read me"}, {"src/readme.txt", "read me"}}));
  // A link that leads back up the tree is refused, not walked for ever.
  result = Run({"create", "-L", "b.rfa", "src/textures"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: src/textures/up/textures: symbolic link loop\n");
  EXPECT_FALSE(FileExists(scratch.Path("b.rfa")));
}

TEST_F(RfaCreate, ReplacesAnArchiveOnlyWithForce) {
  const std::string old = ArchiveBuilder().Member("old", "o").Build();
  ASSERT_TRUE(WriteWholeFile(scratch.Path("a.rfa"), old));
  RunResult result = Run({"create", "a.rfa", "src/readme.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: a.rfa: file exists (--force replaces it)\n");
  EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")), old);

  // --force replaces files only: a folder in the archive's place is refused and must still be
  // there at the end.
  fs::create_directories(scratch.Path("dir.rfa"));
  result = Run({"create", "--force", "dir.rfa", "src/readme.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: dir.rfa: is a directory\n");

  // The archive and its temporary file lie inside the PATH: neither is packed.
  result = Run({"create", "--force", "a.rfa", "."});
  ASSERT_EQ(result.status, 0) << result.err;
  MemberList members = ReadMembers(scratch.Path("a.rfa"));
  // The five files made by SetUp are all there is. A packed a.rfa would be a sixth member and, by
  // byte order, stand before src/readme.txt; the empty dir.rfa folder adds no member.
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0], (MemberList::value_type{"src/readme.txt", "read me"}));
  EXPECT_EQ(Made(scratch), (std::set<std::string>{"a.rfa", "dir.rfa/"}));
}

// Creates of one path that run at once, each long enough (a source of some megabytes) for the
// others to pass the first look at the path meanwhile: one of them makes the archive, every other
// one finds the path taken, says so and leaves no temporary file.
TEST_F(RfaCreate, OfConcurrentCreatesOfOnePathOneWins) {
  File("src/big.bin", std::string(24u << 20, 'b'));
  constexpr int kCreates = 4;
  std::string line;
  for (int i = 0; i < kCreates; ++i) {
    std::string n = std::to_string(i);
    line += "( " + RfaCommand({"create", "a.rfa", "src"}) + " 2>err" + n + "; echo $? >status" + n +
            " ) & ";
  }
  RunResult all = RunShell(line + "wait", scratch.Dir());
  ASSERT_EQ(all.status, 0) << all.err;
  int made = 0;
  for (int i = 0; i < kCreates; ++i) {
    std::string n = std::to_string(i);
    std::string status = ReadWholeFile(scratch.Path("status" + n));
    std::string err = ReadWholeFile(scratch.Path("err" + n));
    err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());  // rfa.exe's line ends
    fs::remove(scratch.Path("status" + n));
    fs::remove(scratch.Path("err" + n));
    if (status == "0\n") {
      ++made;
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(status, "1\n");
      EXPECT_EQ(err, "rfa: a.rfa: file exists (--force replaces it)\n");
    }
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(ReadMembers(scratch.Path("a.rfa")).size(), 6u);
  EXPECT_EQ(Made(scratch), std::set<std::string>{"a.rfa"});
}

TEST_F(RfaCreate, RefusesToReplaceAnArchiveThatIsInUse) {
  if (RfaIsWindows()) GTEST_SKIP() << "Wine does not see a Linux process's locks";
  const std::string old = ArchiveBuilder().Member("old", "o").Build();
  ASSERT_TRUE(WriteWholeFile(scratch.Path("a.rfa"), old));
  // The test's own process holds the archive open while the program runs as another one, so the
  // refusal depends on a lock that both can see. holder must stay open until Run has returned.
  Archive holder;
  ASSERT_TRUE(holder.Open(scratch.Path("a.rfa").c_str()));
  RunResult result = Run({"create", "--force", "a.rfa", "src/readme.txt"});
  holder.CloseFile();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: a.rfa: cannot create output: file is in use\n");
  EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")), old);
  EXPECT_EQ(Made(scratch), std::set<std::string>{"a.rfa"});
}

TEST_F(RfaCreate, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // b.rfa does not exist, yet the case with --like expects the message about the options: they are
  // judged before any file is looked for. The text "a  b" breaks the rule on two adjacent spaces.
  const Case cases[] = {
      {{"create", "a.rfa"}, "rfa: create needs an archive and a path\n"},
      {{"create", "--version-text", "a  b", "a.rfa", "src"},
       "rfa: --version-text takes 1 to 126 bytes without two adjacent spaces or a space at the "
       "end\n"},
      {{"create", "--version-text", "x", "--like", "b.rfa", "a.rfa", "src"},
       "rfa: --version-text and --like exclude each other\n"},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
  }
  // A usage error must come before any output is created, so the directory still holds the sources
  // alone after all the cases.
  EXPECT_EQ(Made(scratch), std::set<std::string>{});
}

// Another user swaps a level of the tree, again and again, for a link to a directory that the
// walk must never read (a copy of theirs of a file they may not read, say). Whatever moment the
// swap hits, no member holds a byte from behind the link: each run packs the real level, or
// refuses the link, or finds the file changed.
TEST(RfaPackingRace, ALevelSwappedForALinkNeverLeadsOutOfTheTree) {
  if (RfaIsWindows()) GTEST_SKIP() << "Wine shows a link as what it leads to";
  Scratch scratch;
  fs::create_directories(scratch.Path("src/d"));
  fs::create_directories(scratch.Path("secret"));
  fs::create_directories(scratch.Path("aside"));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("src/d/f"), "plain"));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("secret/f"), "SECRET"));
  // Resolves to the secret directory from src/ and from aside/ alike.
  ASSERT_EQ(symlink("../secret", scratch.Path("aside/d").c_str()), 0);
  const std::string level = scratch.Path("src/d");
  const std::string other = scratch.Path("aside/d");
  std::atomic<bool> stop{false};
  std::thread swapping([&]() {
    while (!stop) renameat2(AT_FDCWD, level.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
  });
  const std::string archive = scratch.Path("a.rfa");
  const std::vector<std::vector<std::string>> commands = {
      {"create", "a.rfa", "src"}, {"insert", "-r", "a.rfa", "src"}, {"sync", "a.rfa", "src"}};
  int packed = 0;
  for (const std::vector<std::string>& command : commands) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      fs::remove(archive);
      if (command[0] != "create") {
        ASSERT_TRUE(ArchiveBuilder().WriteTo(archive));
      }
      RunResult result = RunRfa(command, scratch.Dir());
      for (const auto& member : ReadMembers(archive)) {
        EXPECT_NE(member.second, "SECRET") << command[0] << " packed " << member.first;
        packed += member.second == "plain" ? 1 : 0;
      }
      if (::testing::Test::HasFailure()) break;
    }
  }
  stop = true;
  swapping.join();
  // The race was run: some runs found the real level and packed it.
  EXPECT_GT(packed, 0);
}

}  // namespace
