// The folder tree: "Open Rfa" and its dialog, the tree built from the entry names, and the folder
// paths that selecting an item lists.
#include <cstring>
#include <string>
#include <vector>

#include "ui_harness.h"

namespace {

using TreeTest = MainWindowTest;

struct TreeCase {
  const char* label;
  std::vector<std::string> names;
  std::vector<std::string> outline;  // "*" is the root; one space per level below it
};

class TreeFromNames : public MainWindowTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeFromNames, HasOneItemPerDistinctFolder) {
  const TreeCase& c = GetParam();
  OpenBuilt(Named(c.names));
  EXPECT_EQ(TreeOutline(), c.outline);
}

const std::string kLong127(127, 'M');
const std::string kLong128(128, 'L');

INSTANTIATE_TEST_SUITE_P(
    Names, TreeFromNames,
    ::testing::Values(
        TreeCase{"NoEntries", {}, {"*"}}, TreeCase{"FileAtTopLevel", {"readme.txt"}, {"*"}},
        TreeCase{"NestedAndShared", {"a/b/c.txt", "a/d.txt"}, {"*", " a", "  b"}},
        TreeCase{"CaseMakesTwoFolders", {"A/x", "a/y"}, {"*", " A", " a"}},
        TreeCase{"FirstAppearanceOrder",
                 {"z/1", "b/2", "m/n/3", "b/4", "m/a/5", "m/n/6"},
                 {"*", " z", " b", " m", "  n", "  a"}},
        TreeCase{"RunsOfOneFolderAndReturnsToIt",
                 {"a/b/x", "a/b/y", "a/c/z", "a/b/w", "top", "a/b/v", "a/b/c/u", "a/b/c/t"},
                 {"*", " a", "  b", "   c", "  c"}},
        TreeCase{"EmptyComponentEndsTheWalk", {"a//b/c"}, {"*", " a"}},
        TreeCase{"LeadingSlashAddsNothing", {"/a/b"}, {"*"}},
        TreeCase{"TrailingSlashMakesTheLastAFolder", {"a/b/"}, {"*", " a", "  b"}},
        // A folder name must fit an item text (127 bytes) whole; a longer one gets no item.
        TreeCase{"LongestFolderName", {"a/" + kLong127 + "/x"}, {"*", " a", "  " + kLong127}},
        TreeCase{"TooLongFolderName",
                 {"a/" + kLong128 + "/x", kLong128 + "/y", "b/c"},
                 {"*", " a", " b"}},
        // Folders met again after others, at every level, find the items made the first time.
        TreeCase{"RevisitedFolders",
                 {"a/x", "b/y", "a/z", "b/c/1", "a/c/2", "b/c/3", "a/c/d/4", "a/x2", "b/c/d/5"},
                 {"*", " a", "  c", "   d", " b", "  c", "   d"}},
        TreeCase{"CaseVariantsUnderEachParent",
                 {"A/b/1", "a/B/2", "A/B/3", "a/b/4", "A/b/5", "a/B/6"},
                 {"*", " A", "  b", "  B", " a", "  B", "  b"}},
        TreeCase{"NonAsciiNamesCompareByteForByte",
                 {"\xC9t\xE9/1", "\xE9t\xE9/2", "\xC9t\xE9/3", "\xE9t\xE9/\xC9/4"},
                 {"*", " \xC9t\xE9", " \xE9t\xE9", "  \xC9"}}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return info.param.label; });

TEST_F(TreeTest, OpenAsksForAnRfaFileAndShowsItsPathAsTheRoot) {
  std::string path = OpenBuilt(Named({"a/x"}));
  ASSERT_EQ(Log().opens.size(), 1u);
  const OpenCall& call = Log().opens[0];
  EXPECT_EQ(call.structSize, static_cast<DWORD>(OPENFILENAME_SIZE_VERSION_400W));
  if (sizeof(void*) == 4) {
    EXPECT_EQ(call.structSize, 76u);
  }
  EXPECT_EQ(call.owner, Main());
  const char filter[] = "RFA Archive (*.rfa)\0*.rfa\0All Files\0*.*\0\0";
  EXPECT_EQ(call.filter, std::string(filter, sizeof filter - 1));
  EXPECT_EQ(call.filterIndex, 0u);
  EXPECT_EQ(call.maxFile, 256u);
  EXPECT_TRUE(call.startedEmpty);
  EXPECT_EQ(call.title, "Open Archive");
  EXPECT_EQ(call.flags, static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
  EXPECT_EQ(call.flags, 0x1800u);

  HTREEITEM root = TreeItem("");
  char text[300];
  ASSERT_TRUE(app->tree.GetItemText(text, sizeof text, root));
  EXPECT_EQ(text, path);
  // The root shows the file image, selected or not; folders the closed and the open folder.
  TVITEMA item = {};
  item.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  item.hItem = root;
  SendMessageA(Tree(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.iImage, app->fileImage);
  EXPECT_EQ(item.iSelectedImage, app->fileImage);
  item.hItem = TreeItem("a");
  SendMessageA(Tree(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.iImage, app->folderImage);
  EXPECT_EQ(item.iSelectedImage, app->openFolderImage);
  EXPECT_TRUE(Log().boxes.empty());
}

TEST_F(TreeTest, CancelledDialogChangesNothing) {
  OpenBuilt(Named({"a/x"}));
  std::vector<std::string> before = TreeOutline();
  OpenThroughMenu("");
  EXPECT_EQ(Log().opens.size(), 2u);
  EXPECT_EQ(TreeOutline(), before);
  EXPECT_TRUE(app->archive.IsOpen());
  EXPECT_TRUE(Log().boxes.empty());
}

TEST_F(TreeTest, NotAnArchiveShowsTheErrorAndTheTreeKeepsThePreviousFolders) {
  OpenBuilt(Named({"a/x", "b/y"}));
  SelectFolder("a");
  std::vector<std::string> rows = Rows();
  std::string junk = scratch.Path("junk.rfa");
  ASSERT_TRUE(WriteWholeFile(junk, "this is no archive"));
  OpenThroughMenu(junk);
  ASSERT_EQ(Log().boxes.size(), 1u);
  EXPECT_EQ(Log().boxes[0].caption, "Error");
  EXPECT_EQ(Log().boxes[0].text, "Error, could not open archive");
  EXPECT_EQ(Log().boxes[0].owner, Main());
  EXPECT_EQ(Log().boxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " a", " b"}));
  EXPECT_EQ(Rows(), rows);
  EXPECT_FALSE(app->archive.IsOpen());
}

TEST_F(TreeTest, OpeningAnotherArchiveRebuildsTheTreeOnly) {
  OpenBuilt(Named({"a/x", "b/y"}), "first.rfa");
  SelectFolder("a");
  std::vector<std::string> rows = Rows();
  OpenBuilt(Named({"c/z"}), "second.rfa");
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " c"}));
  // The list keeps its rows until a folder is selected; the mode stays.
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(app->selectionMode, SelectionMode::Folder);
}

TEST_F(TreeTest, SelectingAFolderListsItsPathAndTheRootListsTheTopLevel) {
  OpenBuilt(Named({"a/b/c.txt", "a/d.txt", "top.txt"}));
  SelectFolder("a/b");
  EXPECT_EQ(app->selectionMode, SelectionMode::Folder);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"c.txt|0 kB||file"}));
  char path[256];
  ASSERT_TRUE(app->tree.SelectedPath(path, sizeof path));
  EXPECT_STREQ(path, "a/b/");
  SelectFolder("");
  ASSERT_TRUE(app->tree.SelectedPath(path, sizeof path));
  EXPECT_STREQ(path, "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a||Folder|folder", "top.txt|0 kB||file"}));
}

TEST_F(TreeTest, SelectingTheSelectedFolderAgainListsNothingAgain) {
  OpenBuilt(Named({"a/x"}));
  SelectFolder("a");
  Log().traces.clear();
  app->list.DeleteAll();
  SelectFolder("a");
  // What a click on the selected item brings on a real tree: the click, and a notification that
  // the selection (still the same item) has changed. Only the change about to happen lists.
  const UINT codes[] = {static_cast<UINT>(NM_CLICK), static_cast<UINT>(TVN_SELCHANGEDA)};
  for (UINT code : codes) {
    NMTREEVIEWA change = {};
    change.hdr.hwndFrom = Tree();
    change.hdr.idFrom = 1000;
    change.hdr.code = code;
    change.itemOld.hItem = TreeItem("a");
    change.itemNew.hItem = TreeItem("a");
    SendMessageA(Main(), WM_NOTIFY, 1000, reinterpret_cast<LPARAM>(&change));
  }
  Pump();
  for (const std::string& trace : Log().traces) EXPECT_NE(trace, "select changed\n");
  EXPECT_TRUE(Rows().empty());
}

// Stands in front of the tree during a rebuild and does what a real Windows tree does when its
// selected item is deleted: it notifies its parent that the selection moves to no item.
WNDPROC treeBehindHook = nullptr;
HWND hookedMain = nullptr;

LRESULT CALLBACK SelectionLossHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == TVM_DELETEITEM && SendMessageA(window, TVM_GETNEXTITEM, TVGN_CARET, 0) != 0) {
    NMTREEVIEWA change = {};
    change.hdr.hwndFrom = window;
    change.hdr.idFrom = 1000;
    change.action = TVC_UNKNOWN;
    change.itemOld.hItem =
        reinterpret_cast<HTREEITEM>(SendMessageA(window, TVM_GETNEXTITEM, TVGN_CARET, 0));
    change.itemNew.hItem = nullptr;
    change.hdr.code = TVN_SELCHANGINGA;
    SendMessageA(hookedMain, WM_NOTIFY, 1000, reinterpret_cast<LPARAM>(&change));
    change.hdr.code = TVN_SELCHANGEDA;
    SendMessageA(hookedMain, WM_NOTIFY, 1000, reinterpret_cast<LPARAM>(&change));
  }
  return CallWindowProcA(treeBehindHook, window, message, wParam, lParam);
}

TEST_F(TreeTest, RebuildingTheTreeIgnoresTheSelectionLossItCauses) {
  OpenBuilt(Named({"a/x", "a/y", "b/z"}), "first.rfa");
  SelectFolder("a");
  SelectRows({"y"});
  std::vector<std::string> rows = Rows();
  hookedMain = Main();
  treeBehindHook = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(Tree(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SelectionLossHook)));
  OpenBuilt(Named({"c/w", "top.txt"}), "second.rfa");
  SetWindowLongPtrA(Tree(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(treeBehindHook));
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " c"}));
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(app->selectionMode, SelectionMode::Items);
}

TEST_F(TreeTest, NotificationWithoutAnItemListsTheTopLevel) {
  OpenBuilt(Named({"a/x", "top.txt"}));
  SelectFolder("a");
  NMTREEVIEWA change = {};
  change.hdr.hwndFrom = Tree();
  change.hdr.idFrom = 1000;
  change.hdr.code = TVN_SELCHANGINGA;
  change.itemOld.hItem = TreeItem("a");
  change.itemNew.hItem = nullptr;
  EXPECT_EQ(SendMessageA(Main(), WM_NOTIFY, 1000, reinterpret_cast<LPARAM>(&change)), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a||Folder|folder", "top.txt|0 kB||file"}));
}

TEST_F(TreeTest, ItemPathsAreBoundedByTheirBuffers) {
  // Four folders of 60 bytes and a fifth of 15: the path of the deepest is 256 bytes with its
  // slashes, one more than a 256-byte buffer holds.
  std::string deep;
  for (int i = 0; i < 4; ++i) deep += std::string(60, static_cast<char>('a' + i)) + "/";
  std::string fifth(11, 'e');
  ASSERT_EQ(deep.size() + fifth.size() + 1, 256u);
  OpenBuilt(Named({deep + fifth + "/", deep + "x"}));
  std::string fourth = deep.substr(0, deep.size() - 1);
  HTREEITEM item = TreeItem(fourth);
  char path[256];
  ASSERT_TRUE(app->tree.ItemPath(path, sizeof path, item));
  EXPECT_EQ(path, deep);
  // The same path does not fit one byte less, and the deepest folder's path fits nowhere here.
  char guard[300];
  std::memset(guard, '#', sizeof guard);
  EXPECT_FALSE(app->tree.ItemPath(guard, deep.size(), item));
  EXPECT_STREQ(guard, "");
  for (size_t i = deep.size(); i < sizeof guard; ++i) ASSERT_EQ(guard[i], '#') << i;
  HTREEITEM deepest = TreeItem(fourth + "/" + fifth);
  EXPECT_FALSE(app->tree.ItemPath(path, sizeof path, deepest));
  EXPECT_STREQ(path, "");
  // Selecting it shows an empty list, not some other folder's content.
  SelectFolder(fourth);
  EXPECT_EQ(Rows(), (std::vector<std::string>{fifth + "||Folder|folder", "x|0 kB||file"}));
  SelectFolder(fourth + "/" + fifth);
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(app->tree.ItemPath(path, sizeof path, nullptr));
}

TEST(NextComponent, CopiesUpToTheSeparatorWithinItsCapacity) {
  struct Case {
    const char* text;
    size_t capacity;
    int result;
    const char* output;  // what the output holds afterwards ("?" is untouched)
  };
  const Case cases[] = {
      {"a/b", 8, 1, "a"},         {"abc/", 8, 3, "abc"}, {"/a", 8, 0, ""},
      {"plain", 8, 0, "?"},       {"", 8, 0, "?"},       {"abcdefg/x", 8, 7, "abcdefg"},
      {"abcdefgh/x", 8, -1, "?"},
  };
  for (const Case& c : cases) {
    char output[16] = "?";
    EXPECT_EQ(NextComponent(output, c.capacity, c.text, '/'), c.result) << c.text;
    EXPECT_STREQ(output, c.output) << c.text;
  }
}

}  // namespace
