// The main window at the desktop's DPI: the columns, the icons and the layout's margins scaled
// from their sizes at 96 dots per inch, and scaled again when the window's DPI changes. The suite
// runs at 96 DPI and, for these tests, in a Wine prefix set to 144 (LogPixels).
#include <string>
#include <vector>

#include "ui_harness.h"

namespace {

// What the window shows at one DPI.
struct Scale {
  int dpi;
  int columns[3];
  int icon;
  int heightMargin;  // the panes' height below the client area's
  int rightMargin;   // the list's right edge inside the window's outer edge
};

const Scale kScales[] = {
    {96, {250, 80, 100}, 16, 6, 8},
    {120, {313, 100, 125}, 20, 8, 10},
    {144, {375, 120, 150}, 24, 9, 12},
    {192, {500, 160, 200}, 32, 12, 16},
};

const Scale* ScaleFor(int dpi) {
  for (const Scale& scale : kScales) {
    if (scale.dpi == dpi) return &scale;
  }
  return nullptr;
}

// The desktop's DPI as the display reports it, apart from what the program asks.
int DesktopDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi;
}

class DpiTest : public MainWindowTest {
 protected:
  std::vector<int> ColumnWidths() {
    std::vector<int> widths;
    for (int i = 0; i < 3; ++i) {
      widths.push_back(static_cast<int>(SendMessageA(ListView(), LVM_GETCOLUMNWIDTH, i, 0)));
    }
    return widths;
  }
  // The icon size of the image lists that the tree and the list draw with.
  std::vector<int> IconSizes() {
    std::vector<int> sizes;
    HIMAGELIST lists[] = {
        reinterpret_cast<HIMAGELIST>(SendMessageA(Tree(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0)),
        reinterpret_cast<HIMAGELIST>(SendMessageA(ListView(), LVM_GETIMAGELIST, LVSIL_SMALL, 0))};
    for (HIMAGELIST list : lists) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(list, &cx, &cy);
      sizes.push_back(cx);
      sizes.push_back(cy);
      sizes.push_back(ImageList_GetImageCount(list));
    }
    return sizes;
  }
  void ExpectShown(const Scale& scale) {
    SCOPED_TRACE(std::to_string(scale.dpi) + " DPI");
    EXPECT_EQ(ColumnWidths(), std::vector<int>(scale.columns, scale.columns + 3));
    EXPECT_EQ(IconSizes(),
              (std::vector<int>{scale.icon, scale.icon, 3, scale.icon, scale.icon, 3}));
    // The icons keep their places: rows and items carry these indices.
    EXPECT_EQ(app->folderImage, 0);
    EXPECT_EQ(app->openFolderImage, 1);
    EXPECT_EQ(app->fileImage, 2);
    SetWindowPos(Main(), nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    RECT client;
    GetClientRect(Main(), &client);
    RECT outer;
    GetWindowRect(Main(), &outer);
    RECT tree;
    GetWindowRect(Tree(), &tree);
    RECT list;
    GetWindowRect(ListView(), &list);
    EXPECT_EQ(tree.bottom - tree.top, client.bottom - scale.heightMargin);
    EXPECT_EQ(list.bottom - list.top, client.bottom - scale.heightMargin);
    EXPECT_EQ(list.right, outer.right - scale.rightMargin);
  }
};

TEST_F(DpiTest, ColumnsIconsAndMarginsFollowTheDesktopsDpi) {
  const Scale* scale = ScaleFor(DesktopDpi());
  if (scale == nullptr) GTEST_SKIP() << "no expectations for " << DesktopDpi() << " DPI";
  EXPECT_EQ(app->dpi, scale->dpi);
  ExpectShown(*scale);
}

TEST_F(DpiTest, AChangeOfTheWindowsDpiRescalesAndMovesItWhereTheSystemSuggests) {
  const Scale* start = ScaleFor(DesktopDpi());
  if (start == nullptr) GTEST_SKIP() << "no expectations for " << DesktopDpi() << " DPI";
  OpenBuilt(Named({"a/x", "top"}));
  SelectFolder("a");
  std::vector<std::string> rows = Rows();
  std::vector<std::string> outline = TreeOutline();
  for (const Scale& to : kScales) {
    if (to.dpi == app->dpi) continue;
    RECT suggested = {40, 30, 40 + ScaleToDpi(500, to.dpi), 30 + ScaleToDpi(350, to.dpi)};
    SendMessageA(Main(), WM_DPICHANGED, MAKEWPARAM(to.dpi, to.dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    Pump();
    EXPECT_EQ(app->dpi, to.dpi);
    RECT now;
    GetWindowRect(Main(), &now);
    EXPECT_TRUE(EqualRect(&now, &suggested)) << to.dpi;
    ExpectShown(to);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(TreeOutline(), outline);
  }
  // A width the user chose is kept in proportion.
  SendMessageA(ListView(), LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(ScaleToDpi(300, app->dpi), 0));
  RECT back = {0, 0, ScaleToDpi(500, start->dpi), ScaleToDpi(350, start->dpi)};
  SendMessageA(Main(), WM_DPICHANGED, MAKEWPARAM(start->dpi, start->dpi),
               reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(ColumnWidths()[0], ScaleToDpi(300, start->dpi));
  EXPECT_EQ(IconSizes()[0], start->icon);
}

}  // namespace
