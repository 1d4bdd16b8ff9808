// rfa hash, rfa diff and rfa sync as a user runs them in the loop of editing files, syncing them
// into the archive and checking what changed: the lines they print, their exit statuses, and
// the sums checked by sha256sum on an extracted copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/scratch.h"

namespace {

// Builds a small four-member archive, extracts it into a folder, and lets each test upset that
// agreement before running the program on both. The archive and the folder start out equal, so any
// difference a command reports comes from the test's own edits. Expected output is compared as
// exact text where order matters, and archive bytes are read before and after a run to show
// whether it wrote. The parameterized diff cases reuse the same starting state with one fixed set
// of edits.
class RfaLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ArchiveBuilder()
                    .Member("a.txt", "alpha\n")
                    .Member("maps/one.map", Content('m', 100000))
                    .Member("maps/two.map", "two")
                    .Member("readme", "read me")
                    .WriteTo(archive));
    std::filesystem::create_directories(tree);
    RunResult extracted = RunRfa({"extract", "-C", tree, archive});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
  }
  // Makes missing parent folders first, so a test can add "new/file" in one call. A failed
  // assertion here leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  void File(const std::string& relative, const std::string& content) {
    std::string path = tree + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(WriteWholeFile(path, content));
  }

  // Must stay ahead of the two paths below: members are initialized in declaration order, and both
  // initializers call it.
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  std::string tree = scratch.Path("tree");
};

TEST_F(RfaLoop, HashGivesWhatSha256sumChecksOnTheExtractedFiles) {
  RunResult sums = RunRfa({"hash", archive});
  ASSERT_EQ(sums.status, 0) << sums.err;
  ASSERT_TRUE(WriteWholeFile(scratch.Path("SUMS"), sums.out));
  // Runs inside the folder because the sums carry member names relative to it.
  RunResult checked = RunShell("sha256sum -c " + ShellQuote(scratch.Path("SUMS")), tree);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "a.txt: OK\nmaps/one.map: OK\nmaps/two.map: OK\nreadme: OK\n");
  RunResult own = RunShell("sha256sum a.txt maps/one.map maps/two.map readme", tree);
  EXPECT_EQ(sums.out, own.out);
}

TEST_F(RfaLoop, HashWritesNamesAsSha256sumDoes) {
  // Replaces the archive made by SetUp; the extracted folder no longer matches it and is not used
  // here.
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("odd\\name", "backslash")
                  .Member("odd\\name", "second")
                  .Member("plain", "backslash")
                  .WriteTo(archive));
  RunResult all = RunRfa({"hash", archive});
  ASSERT_EQ(all.status, 0) << all.err;
  // A name with a backslash: the line starts with one and the name's backslash is doubled.
  RunResult own = RunShell("printf backslash | sha256sum");
  // A SHA-256 sum is 64 hex digits; what follows is the file name column. "plain" has the same
  // content as the first entry, so this one sum serves both expected lines.
  std::string hex = own.out.substr(0, 64);
  // A name that stands twice is hashed once, at its first entry, the one extraction takes.
  EXPECT_EQ(all.out, "\\" + hex + "  odd\\\\name\n" + hex + "  plain\n");
  // JSON doubles the backslash by its own escaping rule and has no marker at the start of the
  // line. The pattern matches both entries of the repeated name, yet one object is printed.
  RunResult json = RunRfa({"hash", "--json", archive, "odd*"});
  EXPECT_EQ(json.out, "{\"name\": \"odd\\\\name\", \"sha256\": \"" + hex + "\"}\n");
}

TEST_F(RfaLoop, HashCheckTellsEachMember) {
  RunResult sums = RunRfa({"hash", archive});
  ASSERT_EQ(sums.status, 0) << sums.err;
  // Adds two well-formed lines that cannot pass: a wrong sum for a member already listed
  // correctly, and a name the archive lacks. Lines are judged one by one, so readme comes out both
  // OK and FAILED.
  ASSERT_TRUE(WriteWholeFile(scratch.Path("SUMS"), sums.out + std::string(64, '0') + "  readme\n" +
                                                       std::string(64, '0') + "  gone\n"));
  RunResult checked = RunRfa({"hash", "--check", scratch.Path("SUMS"), archive});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out,
            "a.txt: OK\nmaps/one.map: OK\nmaps/two.map: OK\nreadme: OK\n"
            "readme: FAILED\ngone: missing\n");
  ASSERT_TRUE(WriteWholeFile(scratch.Path("SUMS"), sums.out));
  EXPECT_EQ(RunRfa({"hash", "-c", scratch.Path("SUMS"), archive}).status, 0);
}

// The paths are placeholders because cases are created before any fixture exists. The label also
// becomes part of the test name, so it must be unique and free of spaces and punctuation.
struct DiffCase {
  const char* label;
  std::vector<std::string> args;  // after "diff"; "{A}" the archive, "{T}" the folder
  // 0 when the sides are equal, 1 when they differ, 2 when a side cannot be opened.
  int status;
  std::string out;
};
// Found by GoogleTest through argument lookup; without it a failing case would be shown as raw
// bytes.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.label; }

class RfaDiff : public RfaLoop, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(RfaDiff, PrintsTheNamesThatDiffer) {
  const DiffCase& c = GetParam();
  // The folder as the user left it: one file changed at its end, one new, one gone.
  File("maps/one.map", Content('m', 99999) + "X");
  File("maps/three.map", "three");
  std::filesystem::remove(tree + "/readme");
  std::vector<std::string> args = {"diff"};
  for (const std::string& arg : c.args) {
    // Replaces whole arguments only; patterns and options pass through unchanged.
    args.push_back(arg == "{A}" ? archive : arg == "{T}" ? tree : arg);
  }
  RunResult result = RunRfa(args);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.out, c.out);
}

// Letters read from the first side to the second, so swapping the sides turns A into D and leaves
// M. The edited map keeps its size, 99999 + 1 = 100000, so the JSON sizes agree and content alone
// reveals the change. "maps/t*" also matches two.map, which is equal and stays unprinted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RfaDiff,
    ::testing::Values(
        DiffCase{
            "ArchiveWithFolder", {"{A}", "{T}"}, 1, "M maps/one.map\nA maps/three.map\nD readme\n"},
        DiffCase{
            "FolderWithArchive", {"{T}", "{A}"}, 1, "M maps/one.map\nD maps/three.map\nA readme\n"},
        DiffCase{"ArchiveWithItself", {"{A}", "{A}"}, 0, ""},
        DiffCase{
            "LimitedToAFolder", {"{A}", "{T}", "maps/"}, 1, "M maps/one.map\nA maps/three.map\n"},
        DiffCase{"LimitedByAPattern", {"{A}", "{T}", "maps/t*"}, 1, "A maps/three.map\n"},
        DiffCase{"LimitedToEqualNames", {"{A}", "{T}", "a.txt", "maps/two.map"}, 0, ""},
        DiffCase{"Quiet", {"-q", "{A}", "{T}"}, 1, ""},
        DiffCase{"Json",
                 {"--json", "{A}", "{T}"},
                 1,
                 "{\"status\": \"modified\", \"name\": \"maps/one.map\", \"size\": 100000, "
                 "\"old_size\": 100000}\n"
                 "{\"status\": \"added\", \"name\": \"maps/three.map\", \"size\": 5}\n"
                 "{\"status\": \"removed\", \"name\": \"readme\", \"old_size\": 7}\n"},
        DiffCase{"MissingSide", {"{A}", "nowhere.rfa"}, 2, ""}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.label; });

TEST_F(RfaLoop, SyncChangesWhatDiffersAndReportsIt) {
  File("a.txt", "alpha, edited\n");
  File("new/file", "new");
  std::filesystem::remove(tree + "/readme");
  const std::string before = ReadWholeFile(archive);

  RunResult dry = RunRfa({"sync", "--dry-run", "--delete", archive, tree});
  EXPECT_EQ(dry.status, 0) << dry.err;
  const std::string lines = "M a.txt\nA new/file\nD readme\n";
  // The old a.txt takes 6 bytes and the removed readme 7, together 13.
  EXPECT_EQ(dry.out, lines + "reclaimable: 13 bytes (rfa cleanup)\n");
  EXPECT_EQ(ReadWholeFile(archive), before);

  RunResult sync = RunRfa({"sync", "--delete", archive, tree});
  EXPECT_EQ(sync.status, 0) << sync.err;
  EXPECT_EQ(sync.out, lines + "reclaimable: 13 bytes (rfa cleanup)\n");
  EXPECT_EQ(RunRfa({"diff", archive, tree}).status, 0);
  EXPECT_EQ(RunRfa({"verify", archive}).status, 0);

  // Nothing left to do: nothing printed, nothing written.
  const std::string synced = ReadWholeFile(archive);
  RunResult again = RunRfa({"sync", "--delete", archive, tree});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(ReadWholeFile(archive), synced);
}

TEST_F(RfaLoop, SyncIntoAFolderGrowsTheArchiveByTheChangedFileOnly) {
  std::filesystem::create_directories(scratch.Path("maps"));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("maps/one.map"), Content('m', 100000)));
  // Same length as the old "two", so comparing sizes would miss the change.
  ASSERT_TRUE(WriteWholeFile(scratch.Path("maps/two.map"), "TWO"));
  const std::string before = ReadWholeFile(archive);
  RunResult sync = RunRfa({"sync", "-C", scratch.Dir(), "--into", "maps", archive, "maps"});
  EXPECT_EQ(sync.status, 0) << sync.err;
  EXPECT_EQ(sync.out, "M maps/two.map\nreclaimable: 3 bytes (rfa cleanup)\n");
  // The 3 new bytes are added while the 3 old ones stay behind as reclaimable; the unchanged
  // 100000-byte map is not stored again.
  EXPECT_EQ(ReadWholeFile(archive).size(), before.size() + 3);
  MemberList members = ReadMembers(archive);
  ASSERT_EQ(members.size(), 4u);
  // The replaced member keeps its place in the order, and readme survives though the source folder
  // lacks it, since --delete is not given.
  EXPECT_EQ(members[2], std::make_pair(std::string("maps/two.map"), std::string("TWO")));
  EXPECT_EQ(members[3].first, "readme");
}

TEST_F(RfaLoop, SyncRefusesWhatInsertRefusesAndWritesNothing) {
  // A valid change waiting to be synced, so an unchanged archive proves that one refused file
  // holds back the others too.
  File("a.txt", "changed");
  const std::string before = ReadWholeFile(archive);
  struct Refusal {
    std::string file;  // made below the folder
    const char* reason;
  };
  std::vector<Refusal> refusals = {{std::string(251, 'n'), "longer than 250 bytes"}};
  // Wine shows a link as what it leads to.
  if (!RfaIsWindows()) refusals.push_back({"link", "symbolic link"});
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.reason);
    if (refusal.file == "link") {
      // The target resolves beside the link to an existing file, so the refusal is about the link
      // itself, not a dangling target.
      std::filesystem::create_symlink("a.txt", tree + "/link");
    } else {
      File(refusal.file, "");
    }
    RunResult sync = RunRfa({"sync", archive, tree});
    EXPECT_EQ(sync.status, 1);
    EXPECT_NE(sync.err.find(refusal.reason), std::string::npos) << sync.err;
    EXPECT_EQ(sync.out, "");
    EXPECT_EQ(ReadWholeFile(archive), before);
    // Clears the way for the next refusal to be met alone; removing a link leaves its target in
    // place.
    std::filesystem::remove(tree + "/" + refusal.file);
  }
  RunResult notDirectory = RunRfa({"sync", archive, archive});
  EXPECT_EQ(notDirectory.status, 1);
  EXPECT_NE(notDirectory.err.find("not a directory"), std::string::npos) << notDirectory.err;
}

}  // namespace
