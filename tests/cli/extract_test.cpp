// rfa extract as a user runs it: which members land where, -k, and how failures are reported
// while the other members are still extracted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "pellmor/disk_path.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::set<std::string>;

// Linux paths on both runs: the Windows rfa.exe under Wine resolves them on drive Z:.
class RfaExtract : public ::testing::Test {
 protected:
  // The destination sits two levels below root, so a member that climbs out of it with ".." still
  // lands inside scratch, where Outside() can see it: "../escape" would become up/escape. root
  // must end in a slash, since the paths here are joined to it without one.
  void SetUp() override {
    root = scratch.Dir();
    archive = root + "a.rfa";
    out = root + "up/out";
    ASSERT_TRUE(fs::create_directories(fs::path(out)));
  }

  // ASSERT_TRUE returns only from this helper: if the archive cannot be written, the failure is
  // recorded but the calling test runs on.
  void Write(const ArchiveBuilder& builder) { ASSERT_TRUE(builder.WriteTo(archive)); }
  // Paths are relative to the destination, and directories carry a trailing slash, so a test's
  // expected set has to name the intermediate directories too.
  Paths Extracted() const { return ListTree(out); }
  // What lies in scratch outside the destination.
  Paths Outside() const {
    Paths outside;
    for (const std::string& path : ListTree(root)) {
      // rfind with position 0 matches only at the start of the path. "up/out/" itself is dropped
      // along with what lies below it, while "up/" stays in the result.
      if (path.rfind("up/out/", 0) != 0) outside.insert(path);
    }
    return outside;
  }
  std::string Content(const std::string& relative) const {
    return ReadWholeFile(out + "/" + relative);
  }

  Scratch scratch;
  std::string root;
  std::string archive;
  std::string out;
};

// What Outside() returns when a run has written nothing beyond the destination: the archive and
// the parent of out. A test that puts more files into root must spell out its own set.
const Paths kUntouched = {"a.rfa", "up/"};

// "database/" begins with the same letters as "data/", so a folder match by plain string prefix
// would wrongly take z.txt. The nested data/sub/ is what tells full paths and --flat apart.
ArchiveBuilder Sample() {
  return ArchiveBuilder()
      .Member("readme.txt", "read me")
      .Member("data/x.txt", "x")
      .Member("data/sub/y.txt", "y")
      .Member("database/z.txt", "z");
}

// Arguments with "{A}" for the archive and "{D}" for the destination.
struct ModeCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* label;
  std::vector<std::string> args;
  Paths expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class RfaExtractModes : public RfaExtract, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RfaExtractModes, PutsEachMemberWhereItsNameSays) {
  Write(Sample());
  // The parameter table is built before any fixture exists, so it cannot hold the scratch paths.
  // They are filled in here, once SetUp has chosen them. A placeholder is recognised only as a
  // whole argument, which is why the joined --directory={D} has a branch of its own.
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) {
    if (arg == "{A}")
      args.push_back(archive);
    else if (arg == "{D}")
      args.push_back(out);
    else if (arg == "--directory={D}")
      args.push_back("--directory=" + out);
    else
      args.push_back(arg);
  }
  RunResult result = RunRfa(args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Extracted(), GetParam().expected);
  EXPECT_EQ(Outside(), kUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RfaExtractModes,
    ::testing::Values(ModeCase{"NoNameTakesEveryMemberAtItsFullPath",
                               {"extract", "-C", "{D}", "{A}"},
                               {"readme.txt", "data/", "data/x.txt", "data/sub/", "data/sub/y.txt",
                                "database/", "database/z.txt"}},
                      ModeCase{"FolderByWholeComponents",
                               {"extract", "-C", "{D}", "{A}", "data/"},
                               {"data/", "data/x.txt", "data/sub/", "data/sub/y.txt"}},
                      ModeCase{"NestedFolderUnderItsLastComponent",
                               {"x", "--flat", "{A}", "data/sub/", "-C", "{D}"},
                               {"sub/", "sub/y.txt"}},
                      ModeCase{"MemberUnderItsLastComponent",
                               {"x", "{A}", "data/sub/y.txt", "--directory={D}", "--flat"},
                               {"y.txt"}},
                      ModeCase{"SeveralNamesAndOptionsAfterOperands",
                               {"x", "{A}", "readme.txt", "data/sub/", "-C", "{D}", "--flat"},
                               {"readme.txt", "sub/", "sub/y.txt"}},
                      ModeCase{"NestedFolderAtItsFullPath",
                               {"x", "{A}", "data/sub/", "-C", "{D}"},
                               {"data/", "data/sub/", "data/sub/y.txt"}},
                      ModeCase{"MemberAtItsFullPath",
                               {"x", "{A}", "data/sub/y.txt", "--directory={D}"},
                               {"data/", "data/sub/", "data/sub/y.txt"}},
                      ModeCase{"SeveralNamesAtTheirFullPaths",
                               {"x", "{A}", "readme.txt", "data/sub/", "-C", "{D}"},
                               {"readme.txt", "data/", "data/sub/", "data/sub/y.txt"}},
                      ModeCase{"FolderWithoutItsSlash",
                               {"x", "{A}", "data/sub", "-C", "{D}"},
                               {"data/", "data/sub/", "data/sub/y.txt"}},
                      ModeCase{"FolderWithoutItsSlashFlat",
                               {"x", "--flat", "{A}", "data", "-C", "{D}"},
                               {"data/", "data/x.txt", "data/sub/", "data/sub/y.txt"}},
                      ModeCase{"PatternKeepsFullPathsWhenFlat",
                               {"x", "--flat", "{A}", "data/*/y.txt", "-C", "{D}"},
                               {"data/", "data/sub/", "data/sub/y.txt"}},
                      ModeCase{"Excluded",
                               {"x", "{A}", "--exclude", "sub", "--exclude=readme.*", "-C", "{D}"},
                               {"data/", "data/x.txt", "database/", "database/z.txt"}},
                      ModeCase{"DashDashEndsOptions",
                               {"x", "-C", "{D}", "--", "{A}", "readme.txt"},
                               {"readme.txt"}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.label; });

TEST_F(RfaExtract, CopiesContentAndDefaultsToTheCurrentDirectory) {
  std::string big(200000, '\0');
  // 253 does not divide a power of two, so blocks of such sizes differ from one another: offset
  // 4096 holds 48, not 0. A block written twice or in the wrong place therefore shows. The values
  // also include 0, 10, 13 and 26, which a text-mode copy could alter.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 253);
  Write(ArchiveBuilder().Member("big.bin", big).Member("f/empty", ""));
  // No -C here: the second argument sets the directory the command runs in, and the members must
  // land there.
  RunResult result = RunRfa({"x", archive}, out);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Content("big.bin"), big);
  EXPECT_EQ(Content("f/empty"), "");
}

TEST_F(RfaExtract, ReplacesExistingFilesUnlessKeepOldFilesIsGiven) {
  Write(Sample());
  // The empty string stands for the run without the option and is not passed on as an argument.
  for (const char* keep : {"-k", "--keep-old-files", ""}) {
    // Each round starts from an empty destination, so y.txt and readme.txt found below were
    // written by this round's run and not by the one before.
    fs::remove_all(fs::path(out));
    ASSERT_TRUE(fs::create_directories(fs::path(out + "/data")));
    // Longer than the member on purpose: writing "x" over it without cutting the file short would
    // leave "xld and longer".
    ASSERT_TRUE(WriteWholeFile(out + "/data/x.txt", "old and longer"));
    std::vector<std::string> args = {"x", archive, "-C", out};
    if (keep[0] != '\0') args.push_back(keep);
    RunResult result = RunRfa(args);
    if (keep[0] != '\0') {
      EXPECT_EQ(result.status, 1) << keep;
      EXPECT_EQ(result.err, "rfa: data/x.txt: file exists\n") << keep;
      EXPECT_EQ(Content("data/x.txt"), "old and longer") << keep;
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(Content("data/x.txt"), "x");
    }
    EXPECT_EQ(Content("data/sub/y.txt"), "y") << keep;
    EXPECT_EQ(Content("readme.txt"), "read me") << keep;
  }
}

// A name that stands twice in the index names one output: the first entry, which lookups find,
// is written, and the second is reported as colliding with it (with -k too).
TEST_F(RfaExtract, RepeatedNamesAreWrittenOnceFromTheFirstEntry) {
  Write(ArchiveBuilder().Member("d", "first").Member("d", "second"));
  RunResult result = RunRfa({"x", "-k", archive, "-C", out});
  EXPECT_EQ(result.status, 1);
  // By the time the second entry comes up, d is already on disk and -k is given, yet the report
  // must be the collision and not "file exists".
  EXPECT_EQ(result.err, "rfa: d: collides with d, extracted before\n");
  EXPECT_EQ(Content("d"), "first");
}

// Repeats that are not next to each other, in a folder and at the top, with other names between.
TEST_F(RfaExtract, RepeatsFarApartAreWrittenOnceFromTheFirstEntry) {
  Write(ArchiveBuilder()
            .Member("f/a", "a1")
            .Member("f/b", "b1")
            .Member("top", "t1")
            .Member("f/a", "a2")
            .Member("top", "t2")
            .Member("f/b", "b2"));
  for (bool folder : {false, true}) {
    // Files left from the first round would make -k report "file exists" for the first entries as
    // well.
    fs::remove_all(fs::path(out));
    fs::create_directories(fs::path(out));
    RunResult result = folder ? RunRfa({"x", "-k", archive, "f/", "-C", out})
                              : RunRfa({"x", "-k", archive, "-C", out});
    EXPECT_EQ(result.status, 1);
    // The reports follow the order of the second entries in the index, not the alphabet: f/a, then
    // top, then f/b. With the folder given, top is not selected, so its repeat goes unreported.
    EXPECT_EQ(result.err, folder ? "rfa: f/a: collides with f/a, extracted before\n"
                                   "rfa: f/b: collides with f/b, extracted before\n"
                                 : "rfa: f/a: collides with f/a, extracted before\n"
                                   "rfa: top: collides with top, extracted before\n"
                                   "rfa: f/b: collides with f/b, extracted before\n")
        << folder;
    EXPECT_EQ(Content("f/a"), "a1") << folder;
    EXPECT_EQ(Content("f/b"), "b1") << folder;
    if (!folder) {
      EXPECT_EQ(Content("top"), "t1");
    }
  }
}

TEST_F(RfaExtract, ReportsEachFailingMemberAndExtractsTheOthers) {
  // From up/out both "../escape" and "sub/../../escape" would resolve to up/escape. The check of
  // Extracted() also shows that the refused name leaves no "sub/" directory behind.
  Write(ArchiveBuilder()
            .Member("a.txt", "a")
            .Member("../escape", "evil")
            .Member("dir/", "names a directory")
            .Member("sub/../../escape", "evil")
            .Member("b.txt", "b"));
  RunResult all = RunRfa({"x", archive, "-C", out});
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.err.find("rfa: ../escape: unsafe member name\n"), std::string::npos) << all.err;
  EXPECT_NE(all.err.find("rfa: dir/: unsafe member name\n"), std::string::npos) << all.err;
  EXPECT_NE(all.err.find("rfa: sub/../../escape: unsafe member name\n"), std::string::npos);
  EXPECT_EQ(Extracted(), Paths({"a.txt", "b.txt"}));
  EXPECT_EQ(Outside(), kUntouched);

  // Removed so that the content checks after the second run can only pass on files which that run
  // wrote.
  fs::remove_all(fs::path(out + "/a.txt"));
  fs::remove_all(fs::path(out + "/b.txt"));
  RunResult named = RunRfa({"x", archive, "a.txt", "nope", "b.txt", "nothing/", "-C", out});
  EXPECT_EQ(named.status, 1);
  // The exact text shows two things: missing names are reported in the order given, and the unsafe
  // members, which nobody asked for here, are not mentioned.
  EXPECT_EQ(named.err, "rfa: nope: no such member\nrfa: nothing/: no such member\n");
  EXPECT_EQ(Content("a.txt"), "a");
  EXPECT_EQ(Content("b.txt"), "b");
}

TEST_F(RfaExtract, IndexThatCannotBeReadToItsEndFails) {
  BuiltEntry broken;
  broken.name = "broken";
  // The name is six bytes long but 300 is given as its length, which makes the index unreadable
  // from this entry on. Entries count from zero, so after "a" and "b" this is entry 2, the number
  // in the message.
  broken.nameLengthOverride = 300;
  Write(ArchiveBuilder().Member("a", "a").Member("b", "b").Entry(broken).Member("c", "c"));
  // No readable member lies in "f/", yet the damaged index is the only error reported, not "no
  // such member": a search that could not reach the end cannot tell that the name is missing.
  for (const char* folder : {"", "f/"}) {
    std::vector<std::string> args = {"x", archive, "-C", out};
    if (folder[0] != '\0') args.push_back(folder);
    RunResult result = RunRfa(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "rfa: " + archive + ": index unreadable at entry 2\n") << folder;
  }
  // Both files come from the round without a folder. Members ahead of the damage are extracted;
  // "c", which stands behind it, is not.
  EXPECT_EQ(Extracted(), Paths({"a", "b"}));
}

TEST_F(RfaExtract, RefusesEveryUnsafeName) {
  // The drive prefix and the backslashes are refused on Linux too, where they would be ordinary
  // characters in a file name.
  const std::vector<std::string> unsafe = {"/abs",    "../up",    "a/../../up", "a//b",   "./a",
                                           "C:drive", "a\\..\\b", "ctl\x01",    "del\x7f"};
  // Control bytes are shown escaped, as GNU tar shows them.
  auto shown = [](const std::string& name) {
    // The escape is a backslash and three octal digits: 0x01 becomes \001, and 0x7f, which is 127,
    // becomes \177.
    if (name == "ctl\x01") return std::string("ctl\\001");
    if (name == "del\x7f") return std::string("del\\177");
    return name;
  };
  ArchiveBuilder builder;
  for (const std::string& name : unsafe) builder.Member(name, "evil");
  // Placed last, so it is extracted only if the run carries on past the refusals before it.
  builder.Member("ok", "ok");
  Write(builder);
  RunResult result = RunRfa({"x", archive, "-C", out});
  EXPECT_EQ(result.status, 1);
  for (const std::string& name : unsafe) {
    EXPECT_NE(result.err.find("rfa: " + shown(name) + ": unsafe member name\n"), std::string::npos)
        << name;
  }
  EXPECT_EQ(Extracted(), Paths({"ok"}));
  EXPECT_EQ(Outside(), kUntouched);

  // A folder NAME is composed into the path as well, with --flat; without, each member below
  // it is refused by its full name.
  RunResult folder = RunRfa({"x", "--flat", archive, "../", "-C", out});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "rfa: ../: unsafe member name\n");
  EXPECT_EQ(Outside(), kUntouched);
  RunResult full = RunRfa({"x", archive, "../", "-C", out});
  EXPECT_EQ(full.status, 1);
  // One line only: of the names in the archive just "../up" begins with "../". "a/../../up" begins
  // with "a/" and is not resolved before matching.
  EXPECT_EQ(full.err, "rfa: ../up: unsafe member name\n");
  EXPECT_EQ(Outside(), kUntouched);
}

TEST_F(RfaExtract, PathThatDoesNotFitFailsThatMember) {
  // 250 characters stay within the 255 that common file systems allow for one component, so it is
  // the length of the whole path that fails.
  std::string longName(250, 'n');
  Write(ArchiveBuilder().Member(longName, "long").Member("short", "s"));
  // The destination spelt with "./" up to near the longest path, so that the short name fits.
  std::string at = out + "/";
  while (at.size() < kDiskPathCapacity - 150) at += "./";
  RunResult result = RunRfa({"x", archive, "-C", at});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: " + longName + ": path too long\n");
  EXPECT_EQ(Extracted(), Paths({"short"}));
}

TEST_F(RfaExtract, UsageAndArchiveErrors) {
  Write(Sample());
  RunResult none = RunRfa({"x", "-C", out});
  // Status 2 means the command line was wrong, here no archive and then an unknown option; status
  // 1 means a well-formed command failed.
  EXPECT_EQ(none.status, 2);
  RunResult unknown = RunRfa({"x", "-z", archive});
  EXPECT_EQ(unknown.status, 2);
  RunResult missing = RunRfa({"x", root + "missing.rfa", "-C", out});
  EXPECT_EQ(missing.status, 1);
  // Only the start of the message is compared; the reason that follows the path is left open.
  EXPECT_EQ(missing.err.rfind("rfa: " + root + "missing.rfa: ", 0), 0u) << missing.err;
  EXPECT_TRUE(Extracted().empty());
}

// A destination that is missing is made with its parents, as 7z -o and unzip -d make it; one
// that cannot be made is one line, and nothing else is tried.
TEST_F(RfaExtract, MakesAMissingDestinationWithItsParents) {
  Write(Sample());
  // These cover one missing level, several with a trailing slash, and a new directory inside an
  // existing one. The first round already makes "new", so the second only adds the two levels
  // below it.
  for (const char* relative : {"new", "new/deeper/still/", "up/out/more"}) {
    std::string destination = root + relative;
    RunResult result = RunRfa({"x", archive, "readme.txt", "-C", destination});
    EXPECT_EQ(result.status, 0) << relative << ": " << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadWholeFile(destination + "/readme.txt"), "read me") << relative;
  }
  // Relative to the current directory too.
  RunResult relative = RunRfa({"x", archive, "-C", "rel/dir", "readme.txt"}, root);
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_EQ(ReadWholeFile(root + "rel/dir/readme.txt"), "read me");
}

TEST_F(RfaExtract, DestinationThatCannotBeMadeIsOneLine) {
  Write(Sample());
  ASSERT_TRUE(WriteWholeFile(root + "file", "a file"));
  const struct {
    const char* destination;
    const char* reason;
  } cases[] = {
      {"file", "not a directory"},
      {"file/below", "not a directory"},
      {"file/below/deeper", "not a directory"},
  };
  for (const auto& c : cases) {
    RunResult result = RunRfa({"x", archive, "-C", c.destination}, root);
    EXPECT_EQ(result.status, 1) << c.destination;
    EXPECT_EQ(result.err, std::string("rfa: ") + c.destination +
                              ": cannot create destination: " + c.reason + "\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(Outside(), Paths({"a.rfa", "file", "up/"}));
  if (RfaIsWindows() || geteuid() == 0) return;  // permissions keep no administrator out
  fs::create_directories(fs::path(root + "locked"));
  // Read and execute let the directory be entered and listed, but nothing can be created in it, so
  // making "a" is what fails.
  fs::permissions(fs::path(root + "locked"), fs::perms::owner_read | fs::perms::owner_exec);
  RunResult denied = RunRfa({"x", archive, "-C", "locked/a/b"}, root);
  // Given back before the checks, so that the directory is writable again however they turn out.
  fs::permissions(fs::path(root + "locked"), fs::perms::owner_all);
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(denied.err, "rfa: locked/a/b: cannot create destination: permission denied\n");
  EXPECT_FALSE(fs::exists(fs::path(root + "locked/a")));
}

// -v names each member as it is written, in index order, on standard output; a member that
// fails is reported instead.
TEST_F(RfaExtract, VerboseNamesEachMemberWritten) {
  Write(ArchiveBuilder().Member("a.txt", "a").Member("../evil", "e").Member("d/b.txt", "b"));
  // The order of the names must not depend on -j. The second round finds the files of the first;
  // without -k they are replaced and named again, so both rounds expect the same output.
  for (const char* jobs : {"1", "4"}) {
    RunResult result = RunRfa({"x", "-v", "-j", jobs, archive, "-C", out});
    EXPECT_EQ(result.status, 1) << jobs;
    EXPECT_EQ(result.out, "a.txt\nd/b.txt\n") << jobs;
    EXPECT_EQ(result.err, "rfa: ../evil: unsafe member name\n") << jobs;
  }
}

}  // namespace
