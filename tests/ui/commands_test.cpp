// The user's commands: "Extract To..." in both selection modes, "Insert" and dropped files,
// "Delete" and "Cleanup Space", with their dialogs, message boxes and results on disk.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_system.h"
#include "ui_harness.h"

namespace {

namespace fs = std::filesystem;

// Drives the main window through its menu command numbers and checks the outcome in the harness
// log, the list rows, the archive's index and the bytes on disk. A test opens a built archive,
// selects a folder or rows, queues the answers the dialogs will give, and then sends the command;
// an answer queued after the command comes too late. Selecting in the tree or in the list also
// sets the selection mode, which decides what extraction and deletion act on, so the order of
// selections matters.
const char kAddFileError[] =
    "Error, could not add file!\n\nReasons may be:\n  - No disc space\n  - Can't read source "
    "file\n\nThe Rfa archive has been automatically repaired.";

// These two texts carry the box caption in front, in the form Texts() builds; kAddFileError is the
// text alone, so tests put "Error: " before it.
const char kExtractError[] = "Error: Error, could not extract file!";
const char kDeleteError[] = "Error: Error, could not delete file!";

class CommandsTest : public MainWindowTest {
 protected:
  // A fresh destination directory, as the folder browser gives it: without a trailing "\".
  std::string Destination(const std::string& name = "out") {
    std::string dir = scratch.Path(name);
    fs::create_directories(dir);
    return dir;
  }
  void ExtractTo(const std::string& directory) {
    Log().browseAnswers.push_back(BrowseAnswer{true, true, directory});
    Command(40003);
  }
  // Every file below a directory, relative, with "/" between levels, sorted.
  static std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file()) continue;
      std::string relative = fs::relative(it->path(), dir).generic_string();
      std::replace(relative.begin(), relative.end(), '\\', '/');
      files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string Content(const std::string& archivePath, const std::string& name) {
    EntryRecord entry;
    if (app->archive.FindFile(name.c_str(), entry) == nullptr) return "<missing>";
    return ReadWholeFile(archivePath).substr(entry.dataOffset, entry.storedSize);
  }
  bool Traced(const std::string& message) {
    return std::find(Log().traces.begin(), Log().traces.end(), message) != Log().traces.end();
  }
};

// The members are not in sorted order: top.txt stands before a/z.txt. Expectations on Names()
// follow this order, those on FilesUnder() the sorted one.
ArchiveBuilder Sample() {
  return ArchiveBuilder()
      .Member("a/b/c/x.txt", "x in c")
      .Member("a/b/y.txt", "y in b")
      .Member("top.txt", "at the top")
      .Member("a/z.txt", "z in a")
      .Member("q/w.txt", "w in q");
}

// --- Extract To... ---

TEST_F(CommandsTest, ExtractBeforeAnySelectionShowsNoBrowser) {
  OpenBuilt(Sample());
  Command(40003);
  // An open archive is not enough: with nothing selected the command ends before it asks for a
  // destination.
  EXPECT_TRUE(Log().browses.empty());
  EXPECT_TRUE(Log().boxes.empty());
}

TEST_F(CommandsTest, BrowserStartsAtTheDesktopAndItsItemIsReleased) {
  OpenBuilt(Sample());
  SelectFolder("q");
  std::string out = Destination();
  ExtractTo(out);
  ASSERT_EQ(Log().browses.size(), 1u);
  const BrowseCall& call = Log().browses[0];
  EXPECT_EQ(call.owner, Main());
  EXPECT_EQ(call.title, "Browse For Folder");
  EXPECT_EQ(call.flags, 0u);
  EXPECT_TRUE(call.startsAtDesktop);
  EXPECT_FALSE(call.hasCallback);
  EXPECT_FALSE(call.asksDisplayName);
  EXPECT_EQ(Log().itemsFreed, 1);
  // The selected folder's own name is kept below the destination.
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"q/w.txt"}));

  // Cancelled, and a chosen folder without a disk path: nothing is extracted, nothing shown.
  std::string other = Destination("other");
  Log().browseAnswers.push_back(BrowseAnswer{false, false, ""});
  Command(40003);
  Log().browseAnswers.push_back(BrowseAnswer{true, false, ""});
  Command(40003);
  // A cancelled browser returns no item, so the two commands add one release to the earlier one: 1
  // + 0 + 1 = 2.
  EXPECT_EQ(Log().itemsFreed, 2);
  EXPECT_EQ(Log().wrongItemsFreed, 0);
  EXPECT_TRUE(FilesUnder(other).empty());
  EXPECT_TRUE(Log().boxes.empty());
}

// `files` must be sorted and relative to the destination, as FilesUnder returns them. `label`
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct FolderExtractCase {
  const char* label;
  const char* folder;  // tree item selected; "" is the root
  bool trailingSeparator;
  std::vector<std::string> files;
};

class ExtractFolderMode : public CommandsTest,
                          public ::testing::WithParamInterface<FolderExtractCase> {};

TEST_P(ExtractFolderMode, ExtractsTheSelectedFolderBelowTheDestination) {
  const FolderExtractCase& c = GetParam();
  OpenBuilt(Sample());
  SelectFolder(c.folder);
  std::string out = Destination();
  if (c.trailingSeparator) out += '\\';
  ExtractTo(out);
  EXPECT_EQ(FilesUnder(out), c.files);
  // The traced destination ends in one separator whether the browser's answer had it or not: "out"
  // and "out\" both give "out\".
  std::string withOne = out.back() == '\\' ? out : out + '\\';
  EXPECT_TRUE(Traced("Selected folder " + withOne + "\n"));
  EXPECT_TRUE(Log().boxes.empty());
}

// Levels above the selected folder are dropped and the folder itself is kept. Selecting a/b/c
// turns a/b/c/x.txt into c/x.txt, while selecting a/b turns it into b/c/x.txt.
INSTANTIATE_TEST_SUITE_P(
    Folders, ExtractFolderMode,
    ::testing::Values(
        FolderExtractCase{"TopLevelFolder", "a", false, {"a/b/c/x.txt", "a/b/y.txt", "a/z.txt"}},
        FolderExtractCase{"ThirdLevelFolder", "a/b/c", false, {"c/x.txt"}},
        FolderExtractCase{"DestinationWithItsSeparator", "a/b", true, {"b/c/x.txt", "b/y.txt"}},
        // The root stands for the archive: every member at its full path.
        FolderExtractCase{"RootExtractsEverything",
                          "",
                          false,
                          {"a/b/c/x.txt", "a/b/y.txt", "a/z.txt", "q/w.txt", "top.txt"}}),
    [](const ::testing::TestParamInfo<FolderExtractCase>& info) { return info.param.label; });

TEST_F(CommandsTest, ExtractedFilesHoldTheMembersBytes) {
  OpenBuilt(Sample());
  SelectFolder("");
  std::string out = Destination();
  ExtractTo(out);
  // The root adds no level of its own, so the member's full path follows directly after the
  // destination.
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/a/b/c/x.txt")), "x in c");
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/top.txt")), "at the top");
}

TEST_F(CommandsTest, ItemsModeExtractsFilesAndSubFoldersOfTheListedFolder) {
  OpenBuilt(Sample());
  SelectFolder("a");
  SelectRows({"z.txt", "b"});
  ASSERT_EQ(app->selectionMode, SelectionMode::Items);
  std::string out = Destination();
  ExtractTo(out);
  // Rows are placed relative to the listed folder, so "a/" is missing here, and the folder row b
  // brings its whole subtree.
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"b/c/x.txt", "b/y.txt", "z.txt"}));
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/z.txt")), "z in a");
  EXPECT_TRUE(Traced("Selected item \"b\" is a folder\n"));
  EXPECT_TRUE(Traced("Selected item \"z.txt\" is a file\n"));
}

TEST_F(CommandsTest, ItemsModeStopsAtTheFirstFailure) {
  // "aaa" points past the end of the file, so its copy fails; "zzz" comes after it in the list.
  ArchiveBuilder builder;
  builder.Member("f/mmm", "first").Entry(BuiltEntry{"f/aaa", 10, 10, 900000}).Member("f/zzz", "z");
  OpenBuilt(builder);
  SelectFolder("f");
  SelectRows({"aaa", "mmm", "zzz"});
  std::string out = Destination();
  ExtractTo(out);
  // The failed member's new file goes again; the rows after it are not extracted.
  EXPECT_EQ(FilesUnder(out), std::vector<std::string>{});
  EXPECT_EQ(Texts(), (std::vector<std::string>{kExtractError}));
}

TEST_F(CommandsTest, FolderBelowTheTopStopsAtTheFirstFailureWithTheExtractError) {
  ArchiveBuilder builder;
  builder.Member("f/mmm", "first").Entry(BuiltEntry{"f/aaa", 10, 10, 900000}).Member("f/zzz", "z");
  OpenBuilt(builder);
  SelectFolder("f");
  std::string out = Destination();
  ExtractTo(out);
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"f/mmm"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{kExtractError}));
}

TEST_F(CommandsTest, TopItemExtractsEveryMemberItCanThenShowsTheExtractErrorOnce) {
  // Index order: members that cannot be extracted stand before and between the others.
  const std::string longFolder(130, 'L');
  std::string archive = OpenBuilt(ArchiveBuilder()
                                      .Member("../evil", "outside")
                                      .Member("b/ok", "ok")
                                      .Member("/rooted", "absolute")
                                      .Member(longFolder + "/deep.txt", "deep")
                                      .Member("c/./d", "dot level")
                                      .Member("top.txt", "top"));
  SelectFolder("");
  std::string out = Destination();
  ExtractTo(out);
  // The members with "..", a leading "/" or a "." level are passed over, and the ones between and
  // after them still arrive. A folder name of 130 bytes is no obstacle when the whole archive is
  // extracted.
  EXPECT_EQ(FilesUnder(out),
            (std::vector<std::string>{longFolder + "/deep.txt", "b/ok", "top.txt"}));
  EXPECT_EQ(ReadWholeFile(out + "/" + longFolder + "/deep.txt"), "deep");
  // From the destination, "../evil" would lead to the scratch directory itself, one level above
  // "out".
  EXPECT_FALSE(fs::exists(scratch.Path("evil")));
  // Three members fail, yet one box is shown for the whole command.
  EXPECT_EQ(Texts(), (std::vector<std::string>{kExtractError}));
}

TEST_F(CommandsTest, MembersGivenOneOutputAreNotExtractedOverEachOther) {
  // Windows tells file names apart without regard to letter case: x and X are one file there.
  struct Case {
    const char* label;
    const char* folder;                // "" for the top item
    std::vector<std::string> rows;     // selected in the folder; none: the folder itself
    std::vector<std::string> members;  // in index order
    const char* output;                // relative to the destination
    const char* content;               // the first member's
  };
  // In each case the member that comes first keeps the output file, and the second is refused and
  // reported. The contents differ by name, so an overwrite would show as "data of d/X".
  const Case cases[] = {
      {"TopItem", "", {}, {"d/x", "d/X", "top"}, "d/x", "data of d/x"},
      {"Rows", "d", {"x", "X"}, {"d/x", "d/X"}, "x", "data of d/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The log lasts for the whole test, so boxes of the previous case would be counted in this
    // one.
    Log().boxes.clear();
    OpenBuilt(Named(c.members), std::string(c.label) + ".rfa");
    SelectFolder(c.folder);
    // Without rows the tree selection stands and the folder itself is extracted.
    if (!c.rows.empty()) SelectRows(c.rows);
    std::string out = Destination(c.label);
    ExtractTo(out);
    EXPECT_EQ(ReadWholeFile(out + "/" + c.output), c.content);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kExtractError}));
  }
}

TEST_F(CommandsTest, TopItemExtractionCutShortByAnUnreadableEntryShowsTheExtractError) {
  ArchiveBuilder builder = Named({"a/1", "b/2"});
  // The members before this entry stay readable; the walk through the index breaks off here.
  builder.Entry(BuiltEntry{"c/3", 0, 0, 0, 0, 0, 0, 4000});  // a name length far past the end
  OpenBuilt(builder);
  SelectFolder("");
  std::string out = Destination();
  ExtractTo(out);
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"a/1", "b/2"}));
  // None of the readable members failed, so the error has to come from the index walk: an
  // extraction cut short must not pass for a complete one.
  EXPECT_EQ(Texts(), (std::vector<std::string>{kExtractError}));
}

TEST_F(CommandsTest, RowsWithNamesTooLongToReadBackStopWithTheCommandsError) {
  // Rows in list order: x, then the long name, which cannot be read back whole.
  const std::string longName(130, 'z');
  std::string archive = OpenBuilt(Named({"a/x", "a/" + longName, "a/y/1"}));
  SelectFolder("a");
  SelectRows({"x", longName});
  std::string out = Destination();
  ExtractTo(out);
  // The row before the long name has been extracted by the time the command stops.
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"x"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{kExtractError}));

  Log().boxes.clear();
  // The same two rows now go to the delete command, which also handles x before it stops at the
  // long name.
  SelectRows({"x", longName});
  Command(40006);
  EXPECT_EQ(Texts(), (std::vector<std::string>{kDeleteError}));
  // The long name and the unselected a/y/1 remain, in index order; x was removed although the
  // command as a whole failed.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a/" + longName, "a/y/1"}));
  // The removed member's row is gone.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"y||Folder|folder", longName + "|0 kB||file"}));
}

TEST_F(CommandsTest, NoRowsSelectedInItemsModeAsksNothingAndChangesNothing) {
  std::string archive = OpenBuilt(Sample());
  std::string before = ReadWholeFile(archive);
  SelectFolder("a");
  SelectRows({"z.txt"});
  // Clearing the selection leaves the mode at Items, which gives the state under test: items mode
  // with no item.
  SelectRows({});
  ASSERT_EQ(app->selectionMode, SelectionMode::Items);
  ExtractTo(Destination());
  Command(40006);
  // The answer queued by ExtractTo was not taken, so the command ended before the browser.
  EXPECT_TRUE(Log().browses.empty());
  EXPECT_TRUE(FilesUnder(Destination()).empty());
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_EQ(ReadWholeFile(archive), before);
}

// After "Open Rfa" the focus goes back to the control that had it before the dialog. A tree that
// takes the focus with nothing selected selects its first item, the root: the user then sees the
// top level, and the commands work on it. With the list holding the focus, nothing is selected
// and the rows still listed from the first archive must not act on the second.
TEST_F(CommandsTest, AfterAnotherArchiveIsOpenedTheTreeTakingTheFocusSelectsTheRoot) {
  // Both archives have a/x.
  OpenBuilt(Named({"a/x", "a/y"}), "first.rfa");
  SelectFolder("a");
  SelectRows({"x"});
  std::string second = OpenBuilt(Named({"a/x", "a/y", "top"}), "second.rfa");
  FocusLentToADialog(Tree());
  EXPECT_EQ(SelectedTreeItem(), TreeItem(""));
  EXPECT_EQ(app->selectionMode, SelectionMode::Folder);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a||Folder|folder", "top|0 kB||file"}));
  // Delete is for rows; Insert goes to the top level, and Extract takes the whole archive.
  std::string before = ReadWholeFile(second);
  Command(40006);
  EXPECT_EQ(ReadWholeFile(second), before);
  Log().openAnswers.push_back(DiskFile("new.txt", "new"));
  Command(40007);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a/x", "a/y", "top", "new.txt"}));
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"a||Folder|folder", "new.txt|0 kB||file", "top|0 kB||file"}));
  ExtractTo(Destination());
  EXPECT_EQ(FilesUnder(Destination()), (std::vector<std::string>{"a/x", "a/y", "new.txt", "top"}));
  EXPECT_TRUE(Log().boxes.empty());
}

TEST_F(CommandsTest, AfterAnotherArchiveIsOpenedFromTheListNothingIsSelectedAndCommandsDoNothing) {
  OpenBuilt(Named({"a/x", "a/y"}), "first.rfa");
  SelectFolder("a");
  SelectRows({"x"});
  std::string second = OpenBuilt(Named({"a/x", "a/y"}), "second.rfa");
  FocusLentToADialog(ListView());
  std::string before = ReadWholeFile(second);
  ASSERT_EQ(SelectedTreeItem(), nullptr);
  ASSERT_EQ(app->selectionMode, SelectionMode::Items);
  Log().browseAnswers.push_back(BrowseAnswer{true, true, Destination()});
  Command(40003);
  Command(40006);
  Log().openAnswers.push_back(DiskFile("new.txt", "new"));
  Command(40007);
  EXPECT_TRUE(Log().browses.empty());
  EXPECT_TRUE(FilesUnder(Destination()).empty());
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_EQ(ReadWholeFile(second), before);
}

TEST_F(CommandsTest, DestinationsThatDoNotFitExtractNothing) {
  OpenBuilt(Sample());
  SelectFolder("a");
  // 256 bytes do not fit the destination buffer; 255 leave no room for the separator.
  const size_t lengths[] = {256, 255, 259};
  for (size_t length : lengths) {
    Log().traces.clear();
    // The prefix is 3 bytes, so the path has exactly `length` bytes.
    std::string path = "C:\\" + std::string(length - 3, 'd');
    ExtractTo(path);
    for (const std::string& trace : Log().traces) {
      // The folder is traced once it is accepted; no such trace shows that the path was refused
      // before that, not cut to fit.
      EXPECT_EQ(trace.rfind("Selected folder", 0), std::string::npos) << length;
    }
  }
  // Each browser returned an item, and it must be released on the failure path too.
  EXPECT_EQ(Log().itemsFreed, 3);
  // Boxes are not cleared between the lengths, so there is one for each of the three.
  EXPECT_EQ(Texts(), (std::vector<std::string>(3, kExtractError)));
}

// --- Insert and dropped files ---

TEST_F(CommandsTest, InsertAsksForAnyFileAndAddsItToTheSelectedFolder) {
  std::string archive = OpenBuilt(Sample());
  SelectFolder("a");
  std::string file = DiskFile("new.bin", std::string(3000, 'n'));
  Log().openAnswers.push_back(file);
  Command(40007);
  ASSERT_EQ(Log().opens.size(), 2u);
  const OpenCall& call = Log().opens[1];
  EXPECT_EQ(call.structSize, static_cast<DWORD>(OPENFILENAME_SIZE_VERSION_400W));
  EXPECT_EQ(call.owner, Main());
  EXPECT_EQ(call.filter, "");
  EXPECT_EQ(call.maxFile, 256u);
  EXPECT_TRUE(call.startedEmpty);
  EXPECT_EQ(call.title, "Insert File");
  EXPECT_EQ(call.flags, 0x1000u);
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_EQ(Content(archive, "a/new.bin"), std::string(3000, 'n'));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b||Folder|folder", "new.bin|2 kB||file",
                                              "z.txt|0 kB||file"}));
  // The tree keeps its items; the mode is untouched.
  EXPECT_EQ(app->selectionMode, SelectionMode::Folder);
}

TEST_F(CommandsTest, InsertReplacesTheMemberOfTheSameNameAndTheRootMeansTheTopLevel) {
  std::string archive = OpenBuilt(Sample());
  // The root contributes no prefix, so the new member is named "top.txt" and meets the existing
  // one.
  SelectFolder("");
  std::string file = DiskFile("top.txt", std::string(5000, 't'));
  Log().openAnswers.push_back(file);
  Command(40007);
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_EQ(Content(archive, "top.txt"), std::string(5000, 't'));
  std::vector<std::string> names = Names();
  // Content() finds a single entry; the count shows that the old one is gone and not merely hidden
  // behind the new.
  EXPECT_EQ(std::count(names.begin(), names.end(), "top.txt"), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a||Folder|folder", "q||Folder|folder",
                                              "top.txt|4 kB||file"}));
}

TEST_F(CommandsTest, InsertAndDropTakeTheFileNameAfterEitherSeparator) {
  // Windows paths may mix "\" and "/"; the member is named after the file alone.
  std::string archive = OpenBuilt(Sample());
  SelectFolder("a");
  fs::create_directories(scratch.Path("sub"));
  // The last separator is "/" while the ones before it are the platform's. Cutting after the last
  // "\" alone would name the member a/sub/inserted.txt.
  std::string inserted = scratch.Path("sub") + "/inserted.txt";
  ASSERT_TRUE(WriteWholeFile(inserted, "by the dialog"));
  std::string dropped = scratch.Path("sub") + "/dropped.txt";
  ASSERT_TRUE(WriteWholeFile(dropped, "by a drop"));
  Log().openAnswers.push_back(inserted);
  Command(40007);
  DropFiles({dropped});
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_EQ(Content(archive, "a/inserted.txt"), "by the dialog");
  EXPECT_EQ(Content(archive, "a/dropped.txt"), "by a drop");
  // Five members from Sample() and two new ones: nothing was replaced and nothing was added under
  // a second name.
  EXPECT_EQ(Names().size(), 7u);
}

TEST_F(CommandsTest, InsertWithoutAFolderOrWithACancelledDialogDoesNothing) {
  std::string archive = OpenBuilt(Sample());
  std::string before = ReadWholeFile(archive);
  std::string file = DiskFile("new.txt", "n");
  Log().openAnswers.push_back(file);
  Command(40007);  // no tree item selected
  SelectFolder("a");
  Log().openAnswers.push_back("");
  Command(40007);  // cancelled
  // Calls AddFile past the dialog, with a path from which no file name can be split off. It
  // reports through its result, and the check below requires that it shows no box.
  EXPECT_FALSE(app->AddFile("no-separator.txt"));
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_EQ(ReadWholeFile(archive), before);
}

TEST_F(CommandsTest, InsertFailuresShowTheAddFileErrorAndKeepTheArchive) {
  std::string deep = std::string(120, 'p') + "/" + std::string(120, 'q') + "/";
  std::string archive = OpenBuilt(ArchiveBuilder().Member(deep + "x", "x").Member("s/y", "y"));
  std::string before = ReadWholeFile(archive);
  struct Case {
    const char* label;
    const char* folder;
    std::string path;
  };
  const Case cases[] = {
      {"MissingSource", "s", scratch.Path("missing.txt")},
      // 242 bytes of folder path and 20 of name do not fit a 256-byte name.
      {"NameDoesNotFit", "", ""},
      // 242 + 10 bytes fit the buffer but are more than an archive name may hold.
      {"NameTooLongForTheArchive", "", ""},
  };
  // The tree item is named without the final "/", 241 bytes; joining it to a file name adds the
  // "/" again, so the names come to 241 + 1 + 20 = 262 and 241 + 1 + 10 = 252 bytes.
  std::string folder = deep.substr(0, deep.size() - 1);
  std::string tooLong = DiskFile(std::string(20, 'L'), "long");
  std::string tenBytes = DiskFile(std::string(10, 'T'), "ten");
  // Entry i of this array and of the next belongs to label i above.
  const std::string paths[] = {cases[0].path, tooLong, tenBytes};
  const std::string folders[] = {"s", folder, folder};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].label);
    Log().boxes.clear();
    SelectFolder(folders[i]);
    Log().openAnswers.push_back(paths[i]);
    Command(40007);
    EXPECT_EQ(Texts(), (std::vector<std::string>{std::string("Error: ") + kAddFileError}));
    // Since each failure must leave the file byte for byte as it was, the one copy in `before`
    // serves all three rounds.
    EXPECT_EQ(ReadWholeFile(archive), before);
  }
}

TEST_F(CommandsTest, DropOfThreeFilesWithTheSecondUnreadableShowsOneErrorBox) {
  std::string archive = OpenBuilt(Sample());
  SelectFolder("q");
  std::string first = DiskFile("first.txt", std::string(1024, '1'));
  std::string second = DiskFile("second.txt", "locked");
  std::string third = DiskFile("third.txt", std::string(2048, '3'));
  // Held open without sharing, the second file cannot be read.
  HANDLE lock = CreateFileA(second.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without the lock the second file would be readable and the test would show nothing, so it ends
  // here.
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  DropFiles({first, second, third});
  // The lock is held until the drop has been handled; released earlier, it would let the second
  // file in.
  CloseHandle(lock);
  // One file's failure does not stop a drop: the third is still added, and a single box reports
  // the failure. Deleting rows differs, as it stops at the first failure.
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string("Error: ") + kAddFileError}));
  EXPECT_EQ(Content(archive, "q/first.txt"), std::string(1024, '1'));
  EXPECT_EQ(Content(archive, "q/second.txt"), "<missing>");
  EXPECT_EQ(Content(archive, "q/third.txt"), std::string(2048, '3'));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"first.txt|1 kB||file", "third.txt|2 kB||file",
                                              "w.txt|0 kB||file"}));
  std::vector<std::string> dropped;
  for (const std::string& trace : Log().traces) {
    // rfind with position 0 tests for a prefix; other traces in the log are passed over.
    if (trace.rfind("Dropped ", 0) == 0) dropped.push_back(trace);
  }
  // The trace names a file whether or not it could be added, so the locked one is listed too.
  EXPECT_EQ(dropped,
            (std::vector<std::string>{"Dropped \"" + first + "\"\n", "Dropped \"" + second + "\"\n",
                                      "Dropped \"" + third + "\"\n"}));
}

TEST_F(CommandsTest, TheDropIsReleasedOnceItsFilesAreRead) {
  OpenBuilt(Sample());
  SelectFolder("q");
  HGLOBAL drop = DropFiles({DiskFile("one.txt", "1"), DiskFile("two.txt", "2")});
  ASSERT_NE(drop, nullptr);
  // For a handle whose memory has been freed, GlobalFlags gives GMEM_INVALID_HANDLE; a drop that
  // was not released would still give valid flags.
  EXPECT_EQ(GlobalFlags(drop), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

TEST_F(CommandsTest, DroppedPathLongerThanTheBufferIsNotInsertedUnderItsCutName) {
  std::string archive = OpenBuilt(Sample());
  SelectFolder("q");
  // A real file whose path is what the long path would be cut to.
  std::string cut = scratch.Path("");
  // Fills the path up to 255 bytes with one long file name, which with the end mark is what a
  // 256-byte buffer can hold.
  cut += std::string(255 - cut.size(), 'c');
  ASSERT_EQ(cut.size(), 255u);
  ASSERT_TRUE(WriteWholeFile(cut, "the wrong file"));
  std::string before = ReadWholeFile(archive);
  // The dropped path itself names no file. A command that used the cut path would find the file
  // made above and insert it without an error.
  DropFiles({cut + ".longer"});
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string("Error: ") + kAddFileError}));
  EXPECT_EQ(ReadWholeFile(archive), before);
}

// --- Delete ---

TEST_F(CommandsTest, DeleteRemovesTheSelectedMembersAndListsTheFolderAgain) {
  std::string archive = OpenBuilt(Sample().Member("a/v.txt", "v"));
  SelectFolder("a");
  SelectRows({"v.txt", "z.txt"});
  Command(40006);
  EXPECT_TRUE(Log().boxes.empty());
  // The remaining members keep their index order.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a/b/c/x.txt", "a/b/y.txt", "top.txt", "q/w.txt"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b||Folder|folder"}));
  // The tree keeps the folder even when its last member goes.
  SelectFolder("q");
  // w.txt is the only member of q, so this empties the folder.
  SelectRows({"w.txt"});
  Command(40006);
  EXPECT_TRUE(Rows().empty());
  TreeItem("q");
}

TEST_F(CommandsTest, DeleteAtTheRootRemovesTopLevelMembers) {
  OpenBuilt(Sample());
  SelectFolder("");
  SelectRows({"top.txt"});
  Command(40006);
  EXPECT_TRUE(Log().boxes.empty());
  // Members deeper in the tree stay, although the root stands above them.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a/b/c/x.txt", "a/b/y.txt", "a/z.txt", "q/w.txt"}));
}

TEST_F(CommandsTest, DeletingAFolderRowShowsTheErrorAndRemovesNothing) {
  // A file a/d and a folder a/d/ share the name d; the folder row must not take the file.
  std::string archive = OpenBuilt(Named({"a/d/e", "a/d", "a/x"}));
  std::string before = ReadWholeFile(archive);
  SelectFolder("a");
  std::vector<std::string> rows = Rows();
  int folderRow = -1;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    // Two rows are called d, so the name alone does not identify one; the kind at the end of the
    // row text does.
    if (rows[row] == "d||Folder|folder") folderRow = row;
  }
  ASSERT_NE(folderRow, -1);
  LVITEMA state = {};
  state.state = LVIS_SELECTED;
  // The mask limits the change to the selection bit and leaves the row's other state as it is.
  state.stateMask = LVIS_SELECTED;
  SendMessageA(ListView(), LVM_SETITEMSTATE, static_cast<WPARAM>(folderRow),
               reinterpret_cast<LPARAM>(&state));
  Pump();
  Command(40006);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Error: Error, could not delete file!"}));
  // Had the row been turned into the name a/d, the file of that name would have been removed.
  EXPECT_EQ(ReadWholeFile(archive), before);
  EXPECT_EQ(Rows(), rows);
}

TEST_F(CommandsTest, DeleteStopsAtTheFirstFailure) {
  // Rows in list order: b (a folder row, fails), then z.txt, which stays.
  std::string archive = OpenBuilt(Sample());
  SelectFolder("a");
  SelectRows({"b", "z.txt"});
  Command(40006);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Error: Error, could not delete file!"}));
  // z.txt could have been deleted, but it comes after the failing row; the count of five shows
  // that it was not tried.
  EXPECT_EQ(Names().size(), 5u);
}

TEST_F(CommandsTest, DeleteThatStopsPartWayListsTheFolderAgain) {
  // Rows in list order: c.txt (removed), d (a folder row: stops), f.txt (stays).
  OpenBuilt(Named({"a/c.txt", "a/d/e", "a/f.txt"}));
  SelectFolder("a");
  // The order in the list decides, folders and files together here: one row succeeds before the
  // failing one and one comes after it.
  SelectRows({"c.txt", "d", "f.txt"});
  Command(40006);
  EXPECT_EQ(Texts(), (std::vector<std::string>{kDeleteError}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a/d/e", "a/f.txt"}));
  // The list is read again after a failure as well; otherwise c.txt would still be shown although
  // its member is gone.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"d||Folder|folder", "f.txt|0 kB||file"}));
}

TEST_F(CommandsTest, DeleteOutsideItemsModeDoesNothing) {
  std::string archive = OpenBuilt(Sample());
  std::string before = ReadWholeFile(archive);
  Command(40006);  // nothing selected yet
  SelectFolder("a");
  SelectRows({"z.txt"});
  // The tree is what the user acted on last: neither its folder nor any row goes.
  SelectFolder("q");
  // Selecting a folder takes the mode back from Items to Folder, and that alone keeps the delete
  // command from acting.
  ASSERT_EQ(app->selectionMode, SelectionMode::Folder);
  Command(40006);
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_EQ(ReadWholeFile(archive), before);
}

// --- Read-only archives ---

// The platform's file back end, except that a write access to an archive named "readonly.rfa" is
// refused as Windows refuses it for a read-only file: the stand-in for a read-only file, medium or
// share, which a test running with every right cannot make.
class RefusingWrites : public FileSystemWrapper {
 public:
  FileHandle open(const char* path, unsigned access, FileCreation creation) override {
    const char kName[] = "readonly.rfa";
    size_t length = std::strlen(path);
    if ((access & kFileWrite) != 0 && length >= sizeof kName - 1 &&
        std::strcmp(path + length - (sizeof kName - 1), kName) == 0) {
      FileSetLastError(FileError::AccessDenied);
      return kNoFile;
    }
    return Below().open(path, access, creation);
  }
};

class ReadOnlyArchive : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    refusing_.emplace();
  }
  void TearDown() override {
    refusing_.reset();
    CommandsTest::TearDown();
  }
  std::optional<RefusingWrites> refusing_;
};

TEST_F(ReadOnlyArchive, IsBrowsedAndExtractedWhileEditsShowTheirErrorsAndWriteNothing) {
  std::string archive = OpenBuilt(Sample(), "readonly.rfa");
  std::string before = ReadWholeFile(archive);
  EXPECT_TRUE(Log().boxes.empty());
  // The open succeeded without write access: the archive is usable, and the Archive knows that it
  // cannot be edited.
  EXPECT_FALSE(app->archive.IsWritable());
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " a", "  b", "   c", " q"}));
  SelectFolder("a");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b||Folder|folder", "z.txt|0 kB||file"}));
  std::string out = Destination();
  ExtractTo(out);
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"a/b/c/x.txt", "a/b/y.txt", "a/z.txt"}));
  EXPECT_TRUE(Log().boxes.empty());

  Log().openAnswers.push_back(DiskFile("new.txt", "new"));
  Command(40007);
  SelectRows({"z.txt"});
  Command(40006);
  Command(40005);
  // The boxes stand in the order of the commands: insert, delete, cleanup. Each refused edit gives
  // its own error, and none keeps the next command from running.
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string("Error: ") + kAddFileError, kDeleteError,
                                               "Error: Error, could not clean archive"}));
  EXPECT_EQ(ReadWholeFile(archive), before);
  // The row of z.txt must survive the refused delete, since its member is still in the archive.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b||Folder|folder", "z.txt|0 kB||file"}));
}

// --- Cleanup Space ---

struct CleanupCase {
  uint32_t gap;
  const char* text;
};

class CleanupSpace : public CommandsTest, public ::testing::WithParamInterface<CleanupCase> {};

TEST_P(CleanupSpace, ReportsTheReclaimedKilobytesRoundedDown) {
  const CleanupCase& c = GetParam();
  ArchiveBuilder builder;
  builder.Member("a/x", "first");
  // The case of 0 builds an archive without a gap, the one for which the command reports that
  // there was nothing to do.
  if (c.gap != 0) builder.Gap(c.gap);
  builder.Member("a/y", "second");
  std::string archive = OpenBuilt(builder);
  size_t before = ReadWholeFile(archive).size();
  SelectFolder("a");
  std::vector<std::string> rows = Rows();
  Command(40005);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string("Clean Successful!: ") + c.text}));
  // The file shrinks by the exact number of bytes, while the message gives whole kilobytes: a gap
  // of 1023 is reclaimed in full but reported as 0 kB.
  EXPECT_EQ(ReadWholeFile(archive).size(), before - c.gap);
  // Moving the data changes neither names nor sizes, so the list must look the same.
  EXPECT_EQ(Rows(), rows);
}

// The gaps stand on both sides of a kilobyte: 1023 gives 0, 1024 and 2047 give 1, and 70000 / 1024
// = 68.4 gives 68. A gap under one kilobyte still counts as cleaned, so its text is not that of
// the first case.
INSTANTIATE_TEST_SUITE_P(
    Gaps, CleanupSpace,
    ::testing::Values(
        CleanupCase{0, "Nothing to clean"},
        CleanupCase{1023,
                    "Archive has been cleaned, this has been done:\n\n  - 0 kB unused space "
                    "has been recovered\n  - Headers has been sorted\n"},
        CleanupCase{1024,
                    "Archive has been cleaned, this has been done:\n\n  - 1 kB unused space "
                    "has been recovered\n  - Headers has been sorted\n"},
        CleanupCase{2047,
                    "Archive has been cleaned, this has been done:\n\n  - 1 kB unused space "
                    "has been recovered\n  - Headers has been sorted\n"},
        CleanupCase{70000,
                    "Archive has been cleaned, this has been done:\n\n  - 68 kB unused "
                    "space has been recovered\n  - Headers has been sorted\n"}),
    [](const ::testing::TestParamInfo<CleanupCase>& info) {
      // Names such as Gap1023 are unique as long as no two cases have the same gap.
      return "Gap" + std::to_string(info.param.gap);
    });

TEST_F(CommandsTest, CleanupWithoutAnArchiveShowsTheError) {
  Command(40005);
  // With no archive open the command must report an error; "Nothing to clean" would claim a
  // success.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Error: Error, could not clean archive"}));
}

}  // namespace
