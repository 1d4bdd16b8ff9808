// The comparison of two sides by content and the sync of an archive's members with a directory:
// what each finds, what the sync writes (nothing for files equal to their members), and the
// refusals that leave the archive's bytes as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pellmor/archive.h"
#include "pellmor/compare.h"
#include "pellmor/sync.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/scratch.h"

namespace {

using Tree = std::map<std::string, std::string>;

// Creates root and below it one file for each pair of path and content. An empty tree still leaves
// an empty root directory behind. Returns false at the first directory or file that cannot be
// made, and what was made up to then stays.
bool MakeTree(const std::string& root, const Tree& files) {
  if (!MakeDirectory(root.c_str())) return false;
  for (const auto& file : files) {
    std::string path = root;
    size_t from = 0;
    // Walks the slashes of the path from left to right and makes each parent before what lies in
    // it. For "dir/b" the slash is found at 3, so root + "/dir" is made, and the next search from
    // 4 finds none. A name without a slash skips the loop.
    for (size_t slash; (slash = file.first.find('/', from)) != std::string::npos;
         from = slash + 1) {
      path = root + "/" + file.first.substr(0, slash);
      // Files of one folder share their parent: "dir/c" comes after "dir/b" and finds "dir"
      // already there.
      if (!DirectoryExists(path) && !MakeDirectory(path.c_str())) return false;
    }
    if (!WriteWholeFile(root + "/" + file.first, file.second)) return false;
  }
  return true;
}

// Five members; "dir/b" spans several copy blocks, "twice" stands twice (its first entry counts).
ArchiveBuilder Fixture() {
  // The order of these calls is the index order that the expected member lists repeat: a replaced
  // member keeps its place, an added one goes to the end.
  return ArchiveBuilder()
      .Member("a", "alpha")
      .Member("dir/b", Content('b', 200000))
      .Member("dir/c", "c")
      .Member("twice", "first")
      .Member("top", "t")
      .Member("twice", "second");
}

// The fixture's members as files: what a directory holds when nothing changed.
Tree SameTree() {
  // A directory can hold only one file named "twice", so it carries the bytes of the first entry.
  // With the second entry's bytes the tree would count as changed, which is what SecondOfTwice()
  // makes use of.
  return Tree{{"a", "alpha"},
              {"dir/b", Content('b', 200000)},
              {"dir/c", "c"},
              {"twice", "first"},
              {"top", "t"}};
}

// Turns a report into text that one comparison can check, order included: one line for each
// change, and the empty string when there is none.
std::string Lines(const std::vector<ContentChange>& changes) {
  std::string lines;
  for (const ContentChange& change : changes) {
    // The enumerator's own value is printed as a character, so the expected texts depend on
    // ContentChange's kinds having the values 'A', 'M' and 'D'.
    lines += std::string(1, static_cast<char>(change.kind)) + " " + change.name + "\n";
  }
  return lines;
}

// One sync of the fixture with a directory. Because an empty member list stands for unchanged
// bytes, a sync that leaves an archive without members cannot be described here.
struct SyncCase {
  const char* label;
  Tree (*tree)();
  std::string folder;
  bool remove;
  std::string changes;  // the report's lines
  MemberList members;   // afterwards, in index order; empty: unchanged bytes
  // Looked at only when the member list is not empty, since the test returns before this check
  // otherwise.
  int64_t growth;       // of the file, when its bytes change
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SyncCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.label; }

// The size stays 200000 and only the final byte differs, so neither a look at the sizes nor one at
// the first blocks can find the change.
Tree LastByteChanged() {
  Tree tree = SameTree();
  tree["dir/b"].back() = 'x';
  return tree;
}
Tree OneAdded() {
  Tree tree = SameTree();
  tree["dir/new"] = "new";
  return tree;
}
// Takes away one name that stands once in the archive and one that stands twice. Two cases share
// this tree and differ only in the remove flag.
Tree TopGone() {
  Tree tree = SameTree();
  tree.erase("top");
  tree.erase("twice");
  return tree;
}
// The file equals the second entry and differs from the first. It is reported as modified only if
// the first entry is the one compared.
Tree SecondOfTwice() {
  Tree tree = SameTree();
  tree["twice"] = "second";
  return tree;
}
// Below dir/: b as it is, c longer, d new; "a" and "top" are outside the folder.
Tree FolderTree() { return Tree{{"b", Content('b', 200000)}, {"c", "cc"}, {"d", "dd"}}; }
// MakeTree still creates the root for this, so the sync meets a directory that exists and holds no
// files, not a missing one.
Tree FolderEmptied() { return Tree{}; }

// The unchanged content of "dir/b", as Fixture() and the trees hold it, for the expected member
// lists below.
const std::string kB = Content('b', 200000);

class SyncCases : public ::testing::TestWithParam<SyncCase> {};

// Checks the outcome in three ways: the report, the members read back from the path after closing,
// and the change in file size. The size shows what the members cannot, such as data that was
// appended without need.
TEST_P(SyncCases, ChangeWhatDiffersAndNothingElse) {
  const SyncCase& c = GetParam();
  Scratch scratch;
  const std::string path = scratch.Path("a.rfa");
  const std::string before = Fixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  ASSERT_TRUE(MakeTree(scratch.Path("tree"), c.tree()));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  SyncRequest request;
  request.directory = scratch.Path("tree");
  request.folder = c.folder;
  request.remove = c.remove;
  SyncReport report;
  ASSERT_TRUE(archive.Sync(request, report)) << ArchiveErrorText(archive.status().error());
  archive.CloseFile();
  EXPECT_EQ(Lines(report.changes), c.changes);
  const std::string after = ReadWholeFile(path);
  // Stricter than comparing members: an archive rewritten with equal members would pass that check
  // but fail this one.
  if (c.members.empty()) {
    EXPECT_EQ(after, before) << "the archive's bytes changed";
    return;
  }
  EXPECT_EQ(ReadMembers(path), c.members);
  // Both sizes are made signed before the subtraction, because the difference of two size_t values
  // would wrap to a huge number if the file had become shorter.
  EXPECT_EQ(static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size()), c.growth);
}

// Growth is the new data plus, for an added member, an index entry of 28 bytes and its name.
// "dir/new" gives 3 + 28 + 7 = 38; in IntoAFolder "cc" and "dd" add 2 each and the entry for
// "dir/d" 28 + 5, together 37. Cases that only remove members expect 0, since the file is not cut
// shorter. The report is ordered by name, so "top" comes before "twice" although the index has
// them the other way round.
INSTANTIATE_TEST_SUITE_P(
    Sync, SyncCases,
    ::testing::Values(
        SyncCase{"NothingChanged", SameTree, "", true, "", {}, 0},
        // Only the changed file's bytes are added: the index keeps its size.
        SyncCase{"OneChanged",
                 LastByteChanged,
                 "",
                 false,
                 "M dir/b\n",
                 {{"a", "alpha"},
                  {"dir/b", Content('b', 199999) + "x"},
                  {"dir/c", "c"},
                  {"twice", "first"},
                  {"top", "t"},
                  {"twice", "second"}},
                 200000},
        SyncCase{"OneAdded",
                 OneAdded,
                 "",
                 false,
                 "A dir/new\n",
                 {{"a", "alpha"},
                  {"dir/b", kB},
                  {"dir/c", "c"},
                  {"twice", "first"},
                  {"top", "t"},
                  {"twice", "second"},
                  {"dir/new", "new"}},
                 3 + 28 + 7},
        SyncCase{"MissingFilesStayWithoutDelete", TopGone, "", false, "", {}, 0},
        // Every entry of a name without a file goes, the second "twice" too.
        SyncCase{"MissingFilesGoWithDelete",
                 TopGone,
                 "",
                 true,
                 "D top\nD twice\n",
                 {{"a", "alpha"}, {"dir/b", kB}, {"dir/c", "c"}},
                 0},
        // The first entry of a name is the member: the second's bytes in a file replace it.
        SyncCase{"NameThatStandsTwice",
                 SecondOfTwice,
                 "",
                 false,
                 "M twice\n",
                 {{"a", "alpha"},
                  {"dir/b", kB},
                  {"dir/c", "c"},
                  {"twice", "second"},
                  {"top", "t"},
                  {"twice", "second"}},
                 6},
        SyncCase{"IntoAFolder",
                 FolderTree,
                 "dir/",
                 true,
                 "M dir/c\nA dir/d\n",
                 {{"a", "alpha"},
                  {"dir/b", kB},
                  {"dir/c", "cc"},
                  {"twice", "first"},
                  {"top", "t"},
                  {"twice", "second"},
                  {"dir/d", "dd"}},
                 2 + 2 + 28 + 5},
        SyncCase{"FolderEmptied",
                 FolderEmptied,
                 "dir/",
                 true,
                 "D dir/b\nD dir/c\n",
                 {{"a", "alpha"}, {"twice", "first"}, {"top", "t"}, {"twice", "second"}},
                 0}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.label; });

// The tree holds one change of each kind: "a" rewritten, "dir/new" added, "top" gone. Read mode is
// enough for the archive, as a dry run only compares.
TEST(Sync, DryRunReportsAndWritesNothing) {
  Scratch scratch;
  const std::string path = scratch.Path("a.rfa");
  const std::string before = Fixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  Tree tree = OneAdded();
  tree.erase("top");
  tree["a"] = "beta";
  ASSERT_TRUE(MakeTree(scratch.Path("tree"), tree));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str(), ArchiveMode::Read));
  SyncRequest request;
  request.directory = scratch.Path("tree");
  // Needed for the "D top" line: without it a member that has no file is not reported at all.
  request.remove = true;
  request.dryRun = true;
  SyncReport report;
  ASSERT_TRUE(archive.Sync(request, report));
  archive.CloseFile();
  EXPECT_EQ(Lines(report.changes), "M a\nA dir/new\nD top\n");
  EXPECT_EQ(ReadWholeFile(path), before);
}

// Files that cannot be packed refuse the whole sync before the first write: with --delete, a
// member whose file was skipped would otherwise be taken for one without a file.
TEST(Sync, FilesThatCannotBePackedRefuseItAll) {
  struct Refusal {
    const char* label;
    // Returns void because ASSERT_TRUE and GTEST_SKIP contain a plain return. The lambdas capture
    // nothing, so they convert to this pointer.
    void (*make)(const std::string& tree);
  };
  const Refusal refusals[] = {
      {"link",
       [](const std::string& tree) {
         std::error_code error;
         // The target is relative to the link's own directory and names the file "a" there, so the
         // link does not dangle: it is refused for being a link. The error_code overload reports a
         // failure instead of throwing.
         std::filesystem::create_symlink("a", tree + "/l", error);
         if (error) GTEST_SKIP() << "this platform cannot make symbolic links here";
       }},
      {"long name",
       [](const std::string& tree) {
         // 251 bytes is the shortest name that can no longer be written into an index. The file is
         // empty, so nothing but its name can be the reason.
         ASSERT_TRUE(WriteWholeFile(tree + "/" + std::string(251, 'n'), ""));
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    Scratch scratch;
    const std::string path = scratch.Path("a.rfa");
    const std::string before = Fixture().Build();
    ASSERT_TRUE(WriteWholeFile(path, before));
    Tree tree = SameTree();
    // A real change is waiting to be written, so unchanged bytes at the end show a refusal and not
    // merely a sync with nothing to do.
    tree["a"] = "changed";
    ASSERT_TRUE(MakeTree(scratch.Path("tree"), tree));
    refusal.make(scratch.Path("tree"));
    if (::testing::Test::IsSkipped()) continue;
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    SyncRequest request;
    request.directory = scratch.Path("tree");
    request.remove = true;
    SyncReport report;
    EXPECT_FALSE(archive.Sync(request, report));
    archive.CloseFile();
    // The one bad file is the only problem, and even the pending change to "a" stays out of the
    // report.
    EXPECT_EQ(report.problems.size(), 1u);
    EXPECT_TRUE(report.changes.empty());
    EXPECT_EQ(ReadWholeFile(path), before);
  }
}

// The comparison by content: sizes first, then every block of the bytes, and the first entry of a
// name on an archive's side.
TEST(CompareContents, FindsWhatDiffersByContent) {
  Scratch scratch;
  std::string big = Content('g', 150000);
  std::string late = big;
  late[140000] = 'X';  // in the third copy block
  ASSERT_TRUE(WriteWholeFile(scratch.Path("old.rfa"), ArchiveBuilder()
                                                          .Member("big", big)
                                                          .Member("dup", "one")
                                                          .Member("gone", "g")
                                                          .Member("same", "s")
                                                          .Member("size", "12")
                                                          .Member("dup", "two")
                                                          .Build()));
  ASSERT_TRUE(
      MakeTree(scratch.Path("tree"),
               Tree{{"big", late}, {"dup", "one"}, {"new", "n"}, {"same", "s"}, {"size", "123"}}));
  // Holds the same names and bytes as the tree, in another order than old.rfa, so members have to
  // be matched by name and not by their place in the index.
  ASSERT_TRUE(WriteWholeFile(scratch.Path("new.rfa"), ArchiveBuilder()
                                                          .Member("size", "123")
                                                          .Member("same", "s")
                                                          .Member("new", "n")
                                                          .Member("dup", "one")
                                                          .Member("big", late)
                                                          .Build()));
  // "big" has equal sizes but differs at byte 140000, "gone" is only on the old side, "new" only
  // on the new one, and "size" goes from 2 bytes to 3. "same" is equal, and so is "dup", because
  // its later entry "two" does not count.
  const std::string expected = "M big\nD gone\nA new\nM size\n";
  Archive old;
  ASSERT_TRUE(old.Open(scratch.Path("old.rfa").c_str(), ArchiveMode::Read));
  Archive now;
  ASSERT_TRUE(now.Open(scratch.Path("new.rfa").c_str(), ArchiveMode::Read));
  struct Pair {
    const char* label;
    std::unique_ptr<ContentSide> a, b;
    std::string lines;
  };
  // Each call makes a side of its own, so "folder with itself" compares two separately loaded
  // views of one directory.
  auto folder = [&] {
    return std::unique_ptr<ContentSide>(new ContentSide(scratch.Path("tree"), "", nullptr));
  };
  auto archive = [](Archive& side) { return std::unique_ptr<ContentSide>(new ContentSide(side)); };
  Pair pairs[] = {{"archive with archive", archive(old), archive(now), expected},
                  {"archive with folder", archive(old), folder(), expected},
                  // The folder holds what new.rfa holds.
                  {"folder with archive", folder(), archive(now), ""},
                  {"folder with itself", folder(), folder(), ""}};
  // Taken by reference, since the unique_ptr members make a Pair impossible to copy.
  for (Pair& pair : pairs) {
    SCOPED_TRACE(pair.label);
    ASSERT_TRUE(pair.a->Load(nullptr));
    ASSERT_TRUE(pair.b->Load(nullptr));
    std::vector<ContentChange> changes;
    Status failure;
    std::string failedName;
    // The order of the sides gives the direction: a name found only in the first is D, one found
    // only in the second is A.
    ASSERT_TRUE(CompareContents(*pair.a, *pair.b, changes, failure, failedName));
    EXPECT_EQ(Lines(changes), pair.lines);
  }
}

}  // namespace
