// The file list: the rows of a folder, their sizes in kilobytes and sub-folder rows, and the
// selection mode that the list and the tree switch.
#include <algorithm>
#include <string>
#include <vector>

#include "ui_harness.h"

namespace {

using ListTest = MainWindowTest;

struct ListCase {
  const char* label;
  std::vector<BuiltEntry> entries;
  const char* folder;              // the tree item selected, "" for the root
  std::vector<std::string> rows;   // "name|size|type|image", in display order
  // Rows of equal names stand in the control's own order among themselves.
  bool equalNamesInAnyOrder = false;
};

BuiltEntry E(const std::string& name, uint32_t size = 0) {
  BuiltEntry entry;
  entry.name = name;
  entry.storedSize = size;
  return entry;
}

class ListFolderRows : public MainWindowTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListFolderRows, ShowFilesWithSizesAndOneRowPerSubFolder) {
  const ListCase& c = GetParam();
  ArchiveBuilder builder;
  for (const BuiltEntry& entry : c.entries) builder.Entry(entry);
  OpenBuilt(builder);
  SelectFolder(c.folder);
  std::vector<std::string> rows = Rows();
  std::vector<std::string> expected = c.rows;
  if (c.equalNamesInAnyOrder) {
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ListFolderRows,
    ::testing::Values(
        ListCase{"FilesAndSubFoldersInNameOrder",
                 {E("a/x.txt", 1536), E("a/b/y"), E("a/b/z"), E("a/c/w"), E("other/q")},
                 "a",
                 {"b||Folder|folder", "c||Folder|folder", "x.txt|1 kB||file"}},
        ListCase{"SizesRoundDown",
                 {E("s/0", 0), E("s/1", 1023), E("s/2", 1024), E("s/3", 2047),
                  E("s/4", 4294967295u)},
                 "s",
                 {"0|0 kB||file", "1|0 kB||file", "2|1 kB||file", "3|1 kB||file",
                  "4|4194303 kB||file"}},
        ListCase{"RootListsTheTopLevel",
                 {E("readme.txt", 2048), E("maps/a"), E("maps/b/c"), E("sounds/x")},
                 "",
                 {"maps||Folder|folder", "readme.txt|2 kB||file", "sounds||Folder|folder"}},
        ListCase{"PrefixTakesWholeComponentsOnly",
                 {E("data/x"), E("database/y"), E("data")},
                 "data",
                 {"x|0 kB||file"}},
        ListCase{"NameEqualToThePathIsAnUnnamedFile", {E("a/"), E("a/x")}, "a",
                 {"|0 kB||file", "x|0 kB||file"}},
        ListCase{"EmptyComponentIsAnUnnamedFolder", {E("a//x"), E("a/y")}, "a",
                 {"||Folder|folder", "y|0 kB||file"}},
        ListCase{"SubFoldersDifferingInCaseShareTheFirstRow",
                 {E("a/B/1"), E("a/b/2")}, "a", {"B||Folder|folder"}},
        ListCase{"FileBeforeFolderOfTheSameName", {E("a/d"), E("a/d/e")}, "a",
                 {"d|0 kB||file"}},
        ListCase{"RunsOfOneSubFolderAndReturnsToIt",
                 {E("a/b/1"), E("a/b/2"), E("a/c/3"), E("a/b/4"), E("a/B/5"), E("a/B/6")}, "a",
                 {"b||Folder|folder", "c||Folder|folder"}},
        ListCase{"RunOfASubFolderAroundAFileOfItsName",
                 {E("a/d/e"), E("a/d"), E("a/d/f"), E("a/g"), E("a/G/h"), E("a/G/i")}, "a",
                 {"d||Folder|folder", "d|0 kB||file", "g|0 kB||file"}, true},
        ListCase{"FolderBeforeFileOfTheSameName", {E("a/d/e"), E("a/d")}, "a",
                 {"d||Folder|folder", "d|0 kB||file"}, true},
        ListCase{"SameNameTwiceGivesTwoRows", {E("a/x", 3072), E("a/x", 1024)}, "a",
                 {"x|3 kB||file", "x|1 kB||file"}, true},
        ListCase{"FileNamesLongerThanAnItemTextAreShownWhole",
                 {E("a/" + std::string(200, 'n'))}, "a",
                 {std::string(200, 'n') + "|0 kB||file"}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.label; });

TEST_F(ListTest, ListingStopsAtAnUnreadableEntryAndKeepsTheRowsBefore) {
  ArchiveBuilder builder = Named({"a/1", "a/2", "a/3"});
  builder.Entry(BuiltEntry{"a/4", 0, 0, 0, 0, 0, 0, 4000});  // a name length far past the end
  OpenBuilt(builder);
  SelectFolder("a");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|0 kB||file", "2|0 kB||file", "3|0 kB||file"}));
}

TEST_F(ListTest, RowsSwitchToItemsModeAndTheTreeSwitchesBack) {
  OpenBuilt(Named({"a/x", "a/y", "b/z"}));
  EXPECT_EQ(app->selectionMode, SelectionMode::None);
  SelectFolder("a");
  EXPECT_EQ(app->selectionMode, SelectionMode::Folder);
  SelectRows({"y"});
  EXPECT_EQ(app->selectionMode, SelectionMode::Items);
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
  EXPECT_FALSE(app->RefreshList());
  EXPECT_TRUE(Rows().empty());
  SelectFolder("a");
  app->list.DeleteAll();
  EXPECT_TRUE(app->RefreshList());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"x|0 kB||file"}));
}

TEST_F(ListTest, ReadingRowsBackRefusesWhatDoesNotFit) {
  std::string longName(127, 'k');
  OpenBuilt(Named({"a/" + longName, "a/" + longName + "z", "a/b/c"}));
  SelectFolder("a");
  char text[128];
  int image = -1;
  int row = app->list.FindItem(longName.c_str());
  ASSERT_NE(row, -1);
  EXPECT_TRUE(app->list.GetItem(text, sizeof text, &image, row));
  EXPECT_EQ(text, longName);
  EXPECT_EQ(image, app->fileImage);
  // 128 bytes of name would come back cut to one that names another member.
  row = app->list.FindItem((longName + "z").c_str());
  ASSERT_NE(row, -1);
  EXPECT_FALSE(app->list.GetItem(text, sizeof text, &image, row));
  EXPECT_STREQ(text, "");
  row = app->list.FindItem("B");
  ASSERT_NE(row, -1) << "the search ignores letter case";
  EXPECT_TRUE(app->list.GetItem(text, sizeof text, nullptr, row));
  EXPECT_STREQ(text, "b");
  EXPECT_FALSE(app->list.GetItem(text, sizeof text, &image, 99));
}

}  // namespace
