// The file list: the rows of a folder, their sizes in kilobytes and sub-folder rows, and the
// selection mode that the list and the tree switch.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ui_harness.h"

namespace {

using ListTest = MainWindowTest;

// One folder listing to check: the archive entries, the tree item to select and the rows expected
// from them. The entries keep their archive order while the rows are in display order, so the two
// lists need not run parallel. A row has four fields: a folder leaves the size empty, as in
// "b||Folder|folder", and a file leaves the type empty, as in "x.txt|1 kB||file".
struct ListCase {
  const char* label;
  std::vector<BuiltEntry> entries;
  const char* folder;             // the tree item selected, "" for the root
  std::vector<std::string> rows;  // "name|size|type|image", in display order
  // Rows of equal names stand in the control's own order among themselves.
  bool equalNamesInAnyOrder = false;
};

// Sets only the name and the stored size; the other fields keep what a default BuiltEntry holds.
BuiltEntry E(const std::string& name, uint32_t size = 0) {
  BuiltEntry entry;
  entry.name = name;
  entry.storedSize = size;
  return entry;
}

class ListFolderRows : public MainWindowTest, public ::testing::WithParamInterface<ListCase> {};

// Entries go into the archive in the order of the case, because that order decides some results: a
// file a/d ahead of a/d/e leaves one row "d", the reverse order leaves two.
TEST_P(ListFolderRows, ShowFilesWithSizesAndOneRowPerSubFolder) {
  const ListCase& c = GetParam();
  ArchiveBuilder builder;
  for (const BuiltEntry& entry : c.entries) builder.Entry(entry);
  OpenBuilt(builder);
  SelectFolder(c.folder);
  std::vector<std::string> rows = Rows();
  std::vector<std::string> expected = c.rows;
  // Sorting both sides drops the display order but still compares how often each row occurs, so a
  // missing or doubled row fails. Cases that mean to check the order must leave the flag false.
  if (c.equalNamesInAnyOrder) {
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(rows, expected);
}

// The label becomes part of the test name, so it must be unique and made of letters and digits.
// Sizes are whole kilobytes cut down: 1536 / 1024 gives 1, 1023 gives 0, and 4294967295, the
// largest 32-bit size, gives 4194303. In the "data" case, database/y shares the letters but not
// the "data/" prefix, and the entry data itself lies outside the folder, so x is the one row.
INSTANTIATE_TEST_SUITE_P(
    Folders, ListFolderRows,
    ::testing::Values(
        ListCase{"FilesAndSubFoldersInNameOrder",
                 {E("a/x.txt", 1536), E("a/b/y"), E("a/b/z"), E("a/c/w"), E("other/q")},
                 "a",
                 {"b||Folder|folder", "c||Folder|folder", "x.txt|1 kB||file"}},
        ListCase{
            "SizesRoundDown",
            {E("s/0", 0), E("s/1", 1023), E("s/2", 1024), E("s/3", 2047), E("s/4", 4294967295u)},
            "s",
            {"0|0 kB||file", "1|0 kB||file", "2|1 kB||file", "3|1 kB||file", "4|4194303 kB||file"}},
        ListCase{"RootListsTheTopLevel",
                 {E("readme.txt", 2048), E("maps/a"), E("maps/b/c"), E("sounds/x")},
                 "",
                 {"maps||Folder|folder", "readme.txt|2 kB||file", "sounds||Folder|folder"}},
        ListCase{"PrefixTakesWholeComponentsOnly",
                 {E("data/x"), E("database/y"), E("data")},
                 "data",
                 {"x|0 kB||file"}},
        ListCase{"NameEqualToThePathIsAnUnnamedFile",
                 {E("a/"), E("a/x")},
                 "a",
                 {"|0 kB||file", "x|0 kB||file"}},
        ListCase{"EmptyComponentIsAnUnnamedFolder",
                 {E("a//x"), E("a/y")},
                 "a",
                 {"||Folder|folder", "y|0 kB||file"}},
        ListCase{"SubFoldersDifferingInCaseShareTheFirstRow",
                 {E("a/B/1"), E("a/b/2")},
                 "a",
                 {"B||Folder|folder"}},
        ListCase{"FileBeforeFolderOfTheSameName", {E("a/d"), E("a/d/e")}, "a", {"d|0 kB||file"}},
        ListCase{"RunsOfOneSubFolderAndReturnsToIt",
                 {E("a/b/1"), E("a/b/2"), E("a/c/3"), E("a/b/4"), E("a/B/5"), E("a/B/6")},
                 "a",
                 {"b||Folder|folder", "c||Folder|folder"}},
        ListCase{"RunOfASubFolderAroundAFileOfItsName",
                 {E("a/d/e"), E("a/d"), E("a/d/f"), E("a/g"), E("a/G/h"), E("a/G/i")},
                 "a",
                 {"d||Folder|folder", "d|0 kB||file", "g|0 kB||file"},
                 true},
        ListCase{"FolderBeforeFileOfTheSameName",
                 {E("a/d/e"), E("a/d")},
                 "a",
                 {"d||Folder|folder", "d|0 kB||file"},
                 true},
        ListCase{"SameNameTwiceGivesTwoRows",
                 {E("a/x", 3072), E("a/x", 1024)},
                 "a",
                 {"x|3 kB||file", "x|1 kB||file"},
                 true},
        ListCase{"FileNamesLongerThanAnItemTextAreShownWhole",
                 {E("a/" + std::string(200, 'n'))},
                 "a",
                 {std::string(200, 'n') + "|0 kB||file"}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.label; });

// The listing of a folder against the same rows added one by one in index order, each folder
// row only when the control's own search finds no row of its name: the same rows with the same
// texts in the same order, ties among names the control ranks equal included.
struct RowByRowCase {
  const char* label;
  std::vector<BuiltEntry> entries;
  const char* folder;
};

// GoogleTest finds this overload through the namespace of the type and prints the label; without
// it a failing case would show the raw bytes of the struct.
void PrintTo(const RowByRowCase& c, std::ostream* out) { *out << c.label; }

class ListingMatchesRowByRow : public MainWindowTest,
                               public ::testing::WithParamInterface<RowByRowCase> {};

TEST_P(ListingMatchesRowByRow, SameRowsTextsAndOrder) {
  const RowByRowCase& c = GetParam();
  ArchiveBuilder builder;
  for (const BuiltEntry& entry : c.entries) builder.Entry(entry);
  OpenBuilt(builder);
  SelectFolder(c.folder);
  // The rows must be read before DeleteAll, since the comparison rows are built in the same
  // control.
  std::vector<std::string> listed = Rows();

  app->list.DeleteAll();
  // The slash belongs to the prefix so that folder "f" does not take in a name such as "fx/1". For
  // the root the prefix is empty, and comparing zero characters accepts every entry.
  std::string prefix = *c.folder != '\0' ? std::string(c.folder) + "/" : "";
  for (const BuiltEntry& entry : c.entries) {
    if (entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = entry.name.substr(prefix.size());
    // What follows the prefix decides the row: "b" without a slash is a file, "b/c" stands for the
    // sub-folder "b", and only the part up to the first slash is used.
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
      // A file row is added without a search, so equal names give several rows. The folder branch
      // searches all rows, files included: after a file "d", the entry "d/e" adds nothing, while a
      // file "d" after the folder row still gets its own.
      ASSERT_TRUE(app->list.AddFileRow(rest.c_str(), entry.storedSize, app->fileImage));
    } else if (app->list.FindItem(rest.substr(0, slash).c_str()) == -1) {
      ASSERT_TRUE(app->list.AddFolderRow(rest.substr(0, slash).c_str(), app->folderImage));
    }
  }
  // Two empty listings would compare equal, so a folder that lists nothing has to fail here.
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(listed, Rows());
}

// Names from a small alphabet of letters in both cases, Latin-1 letters, "-", "'", a control
// character and a space, files and folders mixed in a scrambled order: many names that the
// control ranks equal or finds for each other.
std::vector<BuiltEntry> ScrambledNames(size_t count) {
  // No piece contains a slash, so the one slash a name can get is that of the "/child" suffix
  // below.
  const char* const pieces[] = {"a", "A", "b", "B", "\xE9", "\xC9", "\xDF", "ss",
                                "-", "'", " ", ".", "1",    "\x01", "co",   "CO"};
  const size_t kinds = sizeof pieces / sizeof pieces[0];
  std::vector<BuiltEntry> entries;
  // A fixed start value gives the same names on every run, so a failure can be repeated. The
  // unsigned arithmetic wraps at 32 bits by definition.
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    std::string name;
    state = state * 1103515245u + 12345u;
    // The upper half of the state is used because the low bits of such a generator repeat after
    // very short periods; the lowest one merely alternates. The remainder of 3 gives lengths of 1
    // to 3 pieces.
    size_t length = 1 + (state >> 16) % 3;
    for (size_t k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      name += pieces[(state >> 16) % kinds];
    }
    state = state * 1103515245u + 12345u;
    // An even draw turns the name into a sub-folder with one child. The index keeps the children
    // apart while the folder names may repeat.
    if ((state >> 16) % 2 == 0) name += "/child" + std::to_string(i);
    // The size in kilobytes equals the index, so entry 5 shows "5 kB". Files of equal names thus
    // stay distinguishable, and two of them in swapped order make the comparison fail.
    entries.push_back(E(name, static_cast<uint32_t>(i) * 1024));
  }
  return entries;
}

// Takes the entries by value and renames its own copy, so the caller's list stays as it was.
std::vector<BuiltEntry> InFolder(const std::string& folder, std::vector<BuiltEntry> entries) {
  for (BuiltEntry& entry : entries) entry.name = folder + "/" + entry.name;
  return entries;
}

// The literals are split after \xDF and \x01 because a hex escape takes in every hex digit that
// follows: the "e" or "b" would otherwise become part of the character code.
INSTANTIATE_TEST_SUITE_P(
    Folders, ListingMatchesRowByRow,
    ::testing::Values(
        RowByRowCase{"CaseVariantsAndEqualNames",
                     {E("f/Readme", 3072), E("f/README", 1024), E("f/readme", 2048), E("f/b"),
                      E("f/B", 1024), E("f/b", 5120), E("f/X/1"), E("f/x/2"), E("f/X/3")},
                     "f"},
        RowByRowCase{"FoldersMeetingFilesAndEachOther",
                     {E("f/data/x"), E("f/Data"), E("f/DATA/y"), E("f/other"), E("f/Other/z"),
                      E("f/data/w"), E("f/q/1"), E("f/Q", 2048), E("f/q/2")},
                     "f"},
        RowByRowCase{"LatinLettersOfTheCodePage",
                     {E("f/\xC9t\xE9/1"), E("f/\xE9t\xE9/2"), E("f/\xE9t\xE9", 1024),
                      E("f/Stra\xDF"
                        "e",
                        2048),
                      E("f/strasse/x"), E("f/STRASSE/y"), E("f/\xC9T\xC9/3")},
                     "f"},
        RowByRowCase{"CharactersSomeCollationsPassOver",
                     {E("f/co-op"), E("f/coop/x"), E("f/it's"), E("f/its/y"),
                      E("f/a\x01"
                        "b"),
                      E("f/ab/z"), E("f/a b/w"), E("f/ab", 1024)},
                     "f"},
        RowByRowCase{"PlainFoldersAfterOtherNames",
                     {E("f/\xE9"), E("f/alpha/1"), E("f/Alpha/2"), E("f/beta/3"), E("f/BETA"),
                      E("f/gamma/4"), E("f/alpha/5")},
                     "f"},
        RowByRowCase{"ScrambledAtTheTopLevel", ScrambledNames(600), ""},
        RowByRowCase{"ScrambledInAFolder", InFolder("f", ScrambledNames(300)), "f"}),
    [](const ::testing::TestParamInfo<RowByRowCase>& info) { return info.param.label; });

TEST_F(ListTest, ListingStopsAtAnUnreadableEntryAndKeepsTheRowsBefore) {
  ArchiveBuilder builder = Named({"a/1", "a/2", "a/3"});
  builder.Entry(BuiltEntry{"a/4", 0, 0, 0, 0, 0, 0, 4000});  // a name length far past the end
  OpenBuilt(builder);
  SelectFolder("a");
  // The unreadable a/4 gets no row, and the three rows added ahead of it are not taken back.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|0 kB||file", "2|0 kB||file", "3|0 kB||file"}));
}

TEST_F(ListTest, RowsSwitchToItemsModeAndTheTreeSwitchesBack) {
  OpenBuilt(Named({"a/x", "a/y", "b/z"}));
  EXPECT_EQ(app->selectionMode, SelectionMode::None);
  SelectFolder("a");
  EXPECT_EQ(app->selectionMode, SelectionMode::Folder);
  SelectRows({"y"});
  EXPECT_EQ(app->selectionMode, SelectionMode::Items);
  // The rows are x at 0 and y at 1. A start of -1 searches from the top and finds 1; searching on
  // after 1 finds no further selection and gives -1.
  EXPECT_EQ(app->list.NextSelected(-1), 1);
  EXPECT_EQ(app->list.NextSelected(1), -1);
  SelectFolder("b");
  EXPECT_EQ(app->selectionMode, SelectionMode::Folder);
  SelectRows({"z"});
  EXPECT_EQ(app->selectionMode, SelectionMode::Items);
  // Refreshing and opening leave the mode as it is.
  EXPECT_TRUE(app->RefreshList());
  EXPECT_EQ(app->selectionMode, SelectionMode::Items);
}

TEST_F(ListTest, RefreshListsTheSelectedFolderAgainAndNeedsASelection) {
  std::string path = scratch.Path("test.rfa");
  ASSERT_TRUE(Named({"a/x"}).WriteTo(path));
  OpenThroughMenu(path);
  // Opening the file leaves no tree item selected, so there is no folder to list: the refresh
  // reports failure and adds no rows.
  EXPECT_FALSE(app->RefreshList());
  EXPECT_TRUE(Rows().empty());
  SelectFolder("a");
  // Emptying the list by hand makes sure that the row checked below comes from the refresh and not
  // from selecting the folder.
  app->list.DeleteAll();
  EXPECT_TRUE(app->RefreshList());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"x|0 kB||file"}));
}

TEST_F(ListTest, ReadingRowsBackRefusesWhatDoesNotFit) {
  std::string longName(127, 'k');
  OpenBuilt(Named({"a/" + longName, "a/" + longName + "z", "a/b/c"}));
  SelectFolder("a");
  // Room for 127 characters and the terminating zero: the first name fits exactly, the second is
  // one character too long.
  char text[128];
  int image = -1;
  // The first name is also the beginning of the second. The search has to match the whole name, or
  // it could return the longer row, which GetItem refuses.
  int row = app->list.FindItem(longName.c_str());
  ASSERT_NE(row, -1);
  EXPECT_TRUE(app->list.GetItem(text, sizeof text, &image, row));
  EXPECT_EQ(text, longName);
  EXPECT_EQ(image, app->fileImage);
  // 128 bytes of name would come back cut to one that names another member.
  row = app->list.FindItem((longName + "z").c_str());
  ASSERT_NE(row, -1);
  EXPECT_FALSE(app->list.GetItem(text, sizeof text, &image, row));
  // A refused read leaves an empty string, not a shortened name that a caller could take for a
  // real one.
  EXPECT_STREQ(text, "");
  row = app->list.FindItem("B");
  ASSERT_NE(row, -1) << "the search ignores letter case";
  // The image pointer may be null when only the text is wanted.
  EXPECT_TRUE(app->list.GetItem(text, sizeof text, nullptr, row));
  EXPECT_STREQ(text, "b");
  // The folder has three rows, so 99 is past the end and has to be refused.
  EXPECT_FALSE(app->list.GetItem(text, sizeof text, &image, 99));
}

}  // namespace
