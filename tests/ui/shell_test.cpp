// The application shell: start-up, the resources it shows, the layout, the command table, the end
// of the loop and the About boxes.
#include <string>
#include <vector>

#include "about_text.h"
#include "ui_harness.h"

namespace {

using ShellTest = MainWindowTest;

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Screen coordinates; all zeros when the call fails, because the rectangle is cleared first.
RECT WindowRect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

// The menu bar as "Menu/Item=id" lines, "-" for a separator.
void DescribeMenu(HMENU menu, const std::string& prefix, std::vector<std::string>& out) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[64] = "";
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    // Items are asked for by position, as separators and submenus have no distinct ID to go by.
    // The assertion returns from a void function only, which is why the lines go into `out`
    // instead of being returned.
    ASSERT_TRUE(GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info));
    if (info.fType & MFT_SEPARATOR) {
      out.push_back(prefix + "-");
    } else if (info.hSubMenu != nullptr) {
      // The submenu's text joins the prefix, so "Open Rfa" under "File" comes out as "File/Open
      // Rfa=40001". A top-level item without a submenu takes the branch below and shows its own
      // ID, as "Edit=65535" does.
      DescribeMenu(info.hSubMenu, prefix + text + "/", out);
    } else {
      out.push_back(prefix + text + "=" + std::to_string(info.wID));
    }
  }
}

TEST_F(ShellTest, StartupCentresAndShowsTheWindowWithItsPanesImagesAndColumns) {
  EXPECT_TRUE(IsWindowVisible(Main()));
  char caption[32];
  GetWindowTextA(Main(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Pellmor");
  RECT r = WindowRect(Main());
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  // Both halves are cut to whole pixels before the subtraction, and the order matters: a screen
  // 1024 wide and a window 501 wide give 512 - 250 = 262, while (1024 - 501) / 2 would give 261.
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2);
  EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2);
  LONG_PTR style = GetWindowLongPtrA(Main(), GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_NE(SendMessageA(Main(), WM_GETICON, ICON_SMALL, 0), 0);

  // Both panes are the template's controls, subclassed.
  EXPECT_EQ(Tree(), GetDlgItem(Main(), 1000));
  EXPECT_EQ(ListView(), GetDlgItem(Main(), 1001));
  EXPECT_EQ(ClassOf(Tree()), "SysTreeView32");
  EXPECT_EQ(ClassOf(ListView()), "SysListView32");
  EXPECT_EQ(GetWindowLongPtrA(Tree(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(TreeSubclassProc));
  EXPECT_EQ(GetWindowLongPtrA(ListView(), GWLP_WNDPROC),
            reinterpret_cast<LONG_PTR>(ListSubclassProc));
  LONG_PTR treeStyle = GetWindowLongPtrA(Tree(), GWL_STYLE);
  const LONG_PTR treeWanted =
      TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_DISABLEDRAGDROP | TVS_SHOWSELALWAYS;
  // Comparing the masked value with the whole set requires all five styles and leaves other bits
  // free; a plain truth test would pass with just one of them.
  EXPECT_EQ(treeStyle & treeWanted, treeWanted);
  LONG_PTR listStyle = GetWindowLongPtrA(ListView(), GWL_STYLE);
  // The view type is a two-bit field, not a flag: LVS_LIST is 3 and contains the bit of
  // LVS_REPORT, so the field is masked out and compared as a whole.
  EXPECT_EQ(listStyle & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(listStyle & LVS_SORTASCENDING);
  EXPECT_TRUE(listStyle & LVS_SHOWSELALWAYS);
  EXPECT_FALSE(listStyle & LVS_SINGLESEL);
  EXPECT_TRUE(GetWindowLongPtrA(ListView(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

  // One shared image list: closed folder, open folder, file, 16 x 16 each.
  ASSERT_NE(app->imageList, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(app->imageList), 3);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(app->imageList, &cx, &cy);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  EXPECT_EQ(app->folderImage, 0);
  EXPECT_EQ(app->openFolderImage, 1);
  EXPECT_EQ(app->fileImage, 2);
  // Both controls must hold the same handle, so that one index means the same picture in the tree
  // and in the list.
  EXPECT_EQ(SendMessageA(Tree(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0),
            reinterpret_cast<LRESULT>(app->imageList));
  EXPECT_EQ(SendMessageA(ListView(), LVM_GETIMAGELIST, LVSIL_SMALL, 0),
            reinterpret_cast<LRESULT>(app->imageList));
  // The tree part keeps its own copy of the two folder indices, which has to agree with the
  // application's.
  EXPECT_EQ(app->tree.folderImage, app->folderImage);
  EXPECT_EQ(app->tree.openFolderImage, app->openFolderImage);

  struct Column {
    const char* title;
    int width;
  };
  // These widths, like the 16-pixel icons above, hold at 96 DPI only.
  const Column columns[] = {{"Name", 250}, {"Size", 80}, {"Type", 100}};
  for (int i = 0; i < 3; ++i) {
    char title[32] = "";
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = title;
    column.cchTextMax = sizeof title;
    ASSERT_TRUE(SendMessageA(ListView(), LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(title, columns[i].title);
    EXPECT_EQ(column.cx, columns[i].width);
  }
  // Asking for index 3 must fail, which proves that the list has three columns and no more.
  LVCOLUMNA fourth = {};
  fourth.mask = LVCF_WIDTH;
  EXPECT_FALSE(SendMessageA(ListView(), LVM_GETCOLUMNA, 3, reinterpret_cast<LPARAM>(&fourth)));

  EXPECT_FALSE(app->archive.IsOpen());
  EXPECT_EQ(app->selectionMode, SelectionMode::None);
  EXPECT_TRUE(Log().boxes.empty());
}

// The whole list is compared in order, so a moved item or separator fails as a changed ID does.
// Edit and View have no submenu and share the ID 65535, which the test of ignored commands sends
// to show that it does nothing.
TEST_F(ShellTest, MenuBarCarriesTheCommandIds) {
  std::vector<std::string> items;
  DescribeMenu(GetMenu(Main()), "", items);
  const std::vector<std::string> expected = {"File/Open Rfa=40001",
                                             "File/-",
                                             "File/Extract To...=40003",
                                             "File/-",
                                             "File/Cleanup Space=40005",
                                             "File/-",
                                             "File/Insert=40007",
                                             "File/Delete=40006",
                                             "File/-",
                                             "File/Close=40002",
                                             "Edit=65535",
                                             "View=65535",
                                             "About/Pellmor...=40004"};
  EXPECT_EQ(items, expected);
}

#pragma pack(push, 2)
// The fields take 14 bytes. Under default packing the DWORD would pad the structure to 16, and
// each entry after the first would be read from the wrong place: entry 1 two bytes late, entry 2
// four.
struct IconGroupEntry {  // one image of an icon group resource
  BYTE width;
  BYTE height;
  BYTE colourCount;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Looks in the test program's own module and returns null when the resource is missing, so callers
// assert before they index. The pointer leads into the loaded module and is not freed.
const WORD* ResourceWords(const char* type, int id) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return nullptr;
  return static_cast<const WORD*>(LockResource(LoadResource(module, found)));
}

TEST(Resources, DialogsAndIconsHaveTheirFormats) {
  // An extended dialog template begins with version 1 and the signature 0xFFFF.
  const WORD* main = ResourceWords(MAKEINTRESOURCEA(5) /* RT_DIALOG */, 101);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main[0], 1);
  EXPECT_EQ(main[1], 0xFFFF);
  const WORD* about = ResourceWords(MAKEINTRESOURCEA(5), 106);
  ASSERT_NE(about, nullptr);
  // A plain template starts with its 32-bit style, so this word is the style's upper half and not
  // a signature.
  EXPECT_NE(about[1], 0xFFFF) << "the About box is a plain template";
  EXPECT_NE(ResourceWords(MAKEINTRESOURCEA(4) /* RT_MENU */, 105), nullptr);

  struct Icon {
    int id;
    WORD bitCount;
  };
  const Icon icons[] = {{101, 8}, {102, 8}, {103, 8}, {104, 4}};
  // The picture at 16 pixels for 96 dots per inch, and at 20, 24 and 32 for 120, 144 and 192,
  // so that no image is stretched to another size; each in the icon's colours.
  const BYTE sizes[] = {16, 20, 24, 32};
  for (const Icon& icon : icons) {
    // The group starts with three words, the third being the number of images; the entries follow
    // at once, hence group[2] and group + 3. The count is asserted first, because the loop reads
    // four entries without another check.
    const WORD* group = ResourceWords(MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, icon.id);
    ASSERT_NE(group, nullptr) << icon.id;
    ASSERT_EQ(group[2], 4) << "images in icon " << icon.id;
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(group + 3);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(entries[i].width, sizes[i]) << icon.id;
      EXPECT_EQ(entries[i].height, sizes[i]) << icon.id;
      EXPECT_EQ(entries[i].bitCount, icon.bitCount) << icon.id;
    }
  }
}

TEST(Startup, RunStartsUpThenReturnsWhenTheQuitMessageArrives) {
  Application* app = new Application();
  app->services = ScriptedServices();
  theApplication = app;
  // The quit request is posted before the loop exists. It stays pending for the thread while Run
  // creates the window, and ends the loop once no other posted message is waiting.
  PostQuitMessage(0);
  EXPECT_TRUE(app->Run(GetModuleHandleA(nullptr)));
  EXPECT_TRUE(IsWindow(app->window));
  EXPECT_NE(app->list.window, nullptr);
  // Run leaves its window alive, so the test destroys it, and does so before the image list that
  // its panes draw with. theApplication still points to a live object while the window's closing
  // messages are handled, and is cleared last.
  DestroyWindow(app->window);
  ImageList_Destroy(app->imageList);
  delete app;
  theApplication = nullptr;
}

struct FoundWindow {
  DWORD process;
  HWND window;
};

// Returning TRUE goes on to the next window and FALSE stops the enumeration. Process and caption
// must both match: the caption alone could belong to another running copy, and the process may own
// other top-level windows. A caption too long for the buffer is cut to 15 characters, which still
// cannot equal the 7 of "Pellmor".
BOOL CALLBACK FindMainOf(HWND window, LPARAM into) {
  auto* found = reinterpret_cast<FoundWindow*>(into);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char caption[16] = "";
  GetWindowTextA(window, caption, sizeof caption);
  if (process != found->process || std::string(caption) != "Pellmor") return TRUE;
  found->window = window;
  return FALSE;
}

// The real Pellmor.exe beside this program, started as a user starts it.
TEST(Process, CloseAndTheCloseBoxEndTheProgramWithExitCodeZero) {
  char self[MAX_PATH] = "";
  ASSERT_NE(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  std::string program = self;
  program = program.substr(0, program.find_last_of("\\/") + 1) + "Pellmor.exe";
  struct Case {
    const char* label;
    UINT message;
    WPARAM wParam;
  };
  // The two ways out enter by different messages: the menu command directly, and the system
  // command that a click on the close box produces.
  const Case cases[] = {{"Close", WM_COMMAND, MAKEWPARAM(40002, 0)},
                        {"close box", WM_SYSCOMMAND, SC_CLOSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    std::string command = "\"" + program + "\"";
    ASSERT_TRUE(CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &started));
    // Bounded: a program that never shows its window fails here instead of hanging the suite.
    FoundWindow found = {started.dwProcessId, nullptr};
    // The wait on the process is also the pause between looks: 600 tries of 50 ms allow about 30
    // seconds. If the program exits early the wait succeeds and the loop stops at once, leaving
    // the window null for the check below.
    for (int tries = 0; found.window == nullptr && tries < 600; ++tries) {
      if (WaitForSingleObject(started.hProcess, 50) == WAIT_OBJECT_0) break;
      EnumWindows(FindMainOf, reinterpret_cast<LPARAM>(&found));
    }
    EXPECT_NE(found.window, nullptr);
    // Posted, not sent, so the test goes on to its bounded wait even if the other program never
    // handles the message.
    if (found.window != nullptr) PostMessageA(found.window, c.message, c.wParam, 0);
    bool ended = WaitForSingleObject(started.hProcess, 30000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended);
    // A program that hangs is stopped with 99, so it is not left running and the exit code check
    // fails as well.
    if (!ended) TerminateProcess(started.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(started.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
}

// A null instance has to be refused before anything is created; the window and the image list both
// stay null, so there is nothing to destroy here.
TEST(Startup, WithoutAnInstanceStopsBeforeAnyWindow) {
  Application app;
  EXPECT_FALSE(app.Startup(nullptr));
  EXPECT_EQ(app.window, nullptr);
  EXPECT_EQ(app.imageList, nullptr);
}

// With no window, the placing calls report false and the centre reads as 0, so a caller that
// ignores the results still gets defined values.
TEST(Window, WrapperWithoutAWindowPlacesNothing) {
  Window none;
  EXPECT_FALSE(none.SetHeight(100));
  EXPECT_FALSE(none.SetRightEdge(100));
  EXPECT_FALSE(none.CenterAt(10, 10));
  EXPECT_EQ(none.CenterX(), 0);
  EXPECT_EQ(none.CenterY(), 0);
  EXPECT_FALSE(none.Attach(nullptr));
}

// The panes' rectangles in the main window's client coordinates.
struct Panes {
  RECT tree;
  RECT list;
};

class LayoutTest : public MainWindowTest {
 protected:
  Panes Read() {
    Panes panes;
    panes.tree = WindowRect(Tree());
    panes.list = WindowRect(ListView());
    // A RECT is passed as two points, its top left and bottom right corners; the null window
    // stands for the screen. In client coordinates the panes can be compared before and after,
    // wherever the main window is.
    MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&panes.tree), 2);
    MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&panes.list), 2);
    return panes;
  }
  // Only the positions and the tree's width are taken from `before`; its heights are not used, so
  // it may date from another window size.
  void ExpectLaidOut(const Panes& before) {
    RECT client;
    GetClientRect(Main(), &client);
    RECT outer = WindowRect(Main());
    Panes now = Read();
    // The client area's top is 0, so its bottom is its height: 600 there means panes 594 high. The
    // margins of 6 and 8 are those for 96 DPI.
    EXPECT_EQ(now.tree.bottom - now.tree.top, client.bottom - 6);
    EXPECT_EQ(now.list.bottom - now.list.top, client.bottom - 6);
    // Measured in screen coordinates, because the margin runs from the main window's outer edge,
    // frame included, and not from its client area.
    EXPECT_EQ(WindowRect(ListView()).right, outer.right - 8);
    // Positions and the tree's width stay.
    EXPECT_EQ(now.tree.left, before.tree.left);
    EXPECT_EQ(now.tree.top, before.tree.top);
    EXPECT_EQ(now.tree.right - now.tree.left, before.tree.right - before.tree.left);
    EXPECT_EQ(now.list.left, before.list.left);
    EXPECT_EQ(now.list.top, before.list.top);
  }
  void Resize(int width, int height) {
    SetWindowPos(Main(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
  }
};

TEST_F(LayoutTest, ResizingSetsBothHeightsAndTheListsRightEdge) {
  Panes before = Read();
  // The window grows, shrinks, then becomes wide and low, so a height or right edge left over from
  // the step before does not fit the next.
  const SIZE sizes[] = {{900, 640}, {500, 300}, {1100, 420}};
  for (const SIZE& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
    Resize(size.cx, size.cy);
    ExpectLaidOut(before);
  }
}

TEST_F(LayoutTest, MinimizingAndMaximizingLeaveThePanesAndRestoringLaysThemOut) {
  Panes before = Read();
  Resize(800, 500);
  // Spoil the layout so that only a new one puts it right.
  RECT tree = WindowRect(Tree());
  RECT list = WindowRect(ListView());
  SetWindowPos(Tree(), nullptr, 0, 0, tree.right - tree.left, 50, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(ListView(), nullptr, 0, 0, list.right - list.left, 60, SWP_NOMOVE | SWP_NOZORDER);
  RECT treeBefore = WindowRect(Tree());
  RECT listBefore = WindowRect(ListView());
  const int changes[] = {SIZE_MINIMIZED, SIZE_MAXIMIZED};
  for (int type : changes) {
    // Only the message is sent and the window keeps its real state. The size of 1000 by 700
    // differs from the present one, so a layout done by mistake would move the panes.
    SendMessageA(Main(), WM_SIZE, static_cast<WPARAM>(type), MAKELPARAM(1000, 700));
    RECT treeNow = WindowRect(Tree());
    RECT listNow = WindowRect(ListView());
    EXPECT_TRUE(EqualRect(&treeNow, &treeBefore)) << "size type " << type;
    EXPECT_TRUE(EqualRect(&listNow, &listBefore)) << "size type " << type;
  }
  // Now the window's state really changes. The spoilt tree height of 50 must survive both steps,
  // and only the restore may replace it.
  ShowWindow(Main(), SW_MINIMIZE);
  Pump();
  ShowWindow(Main(), SW_MAXIMIZE);
  Pump();
  RECT treeNow = WindowRect(Tree());
  EXPECT_EQ(treeNow.bottom - treeNow.top, 50);
  ShowWindow(Main(), SW_RESTORE);
  Pump();
  ExpectLaidOut(before);
}

// The code is set back to -1 before each Pump, so a 0 can only come from a quit message. Closing
// only posts that message: the window survives the first round and can be closed again in the
// second.
TEST_F(ShellTest, CloseAndTheCloseBoxPostQuitWithCodeZeroAndKeepTheWindow) {
  SendMessageA(Main(), WM_COMMAND, MAKEWPARAM(40002, 0), 0);
  int code = -1;
  EXPECT_TRUE(Pump(&code));
  EXPECT_EQ(code, 0);
  SendMessageA(Main(), WM_CLOSE, 0, 0);
  code = -1;
  EXPECT_TRUE(Pump(&code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_TRUE(Log().boxes.empty());
}

TEST_F(ShellTest, CommandsOutsideTheTableAndNonMenuCodesDoNothing) {
  struct Case {
    int id;
    int code;
  };
  // 40000 and 40008 lie just outside the commands 40001 to 40007. Code 1 in the upper word marks
  // an accelerator instead of a menu choice, so even 40002 must not quit with it.
  const Case cases[] = {{65535, 0}, {40000, 0}, {40008, 0}, {40001, 1}, {40002, 1},
                        {40003, 1}, {40004, 1}, {40005, 1}, {40006, 1}, {40007, 1}};
  for (const Case& c : cases) {
    SendMessageA(Main(), WM_COMMAND, MAKEWPARAM(c.id, c.code), 0);
    int code = -1;
    EXPECT_FALSE(Pump(&code)) << c.id << "/" << c.code;
  }
  EXPECT_TRUE(Log().opens.empty());
  EXPECT_TRUE(Log().browses.empty());
  EXPECT_TRUE(Log().boxes.empty());
  EXPECT_TRUE(WindowsCaptioned("About Pellmor").empty());
}

// Counts what reaches the main window, in front of its own procedure.
WNDPROC mainBehindCounter = nullptr;
int notifications = 0;
int commands = 0;

// Messages sent from inside the main procedure pass through here too, so a notification that is
// sent back to the window raises the count above 1.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) ++notifications;
  if (message == WM_COMMAND) ++commands;
  return CallWindowProcA(mainBehindCounter, window, message, wParam, lParam);
}

class CountedShellTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, since it creates the window whose procedure is replaced here.
    // The counts are cleared for each test because the globals outlive the fixture.
    MainWindowTest::SetUp();
    notifications = 0;
    commands = 0;
    mainBehindCounter = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(Main(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
  }
  void TearDown() override {
    // The window's own procedure goes back before the base fixture takes the window down, so its
    // last messages no longer pass through the counter.
    SetWindowLongPtrA(Main(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(mainBehindCounter));
    MainWindowTest::TearDown();
  }
};

TEST_F(CountedShellTest, NotificationFromTheMainWindowItselfGoesNowhere) {
  NMHDR header = {};
  header.hwndFrom = Main();
  header.idFrom = 0;
  header.code = TVN_SELCHANGINGA;
  EXPECT_EQ(SendMessageA(Main(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 0);
  // Sent back to its sender, it would come round again until the system stops the recursion.
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(app->selectionMode, SelectionMode::None);
}

TEST_F(CountedShellTest, EnterEscAndTabAreNotDialogKeys) {
  SetFocus(Tree());
  ASSERT_EQ(GetFocus(), Tree());
  const WPARAM keys[] = {VK_TAB, VK_RETURN, VK_ESCAPE};
  for (WPARAM key : keys) {
    PostMessageA(Tree(), WM_KEYDOWN, key, 1);
    // The key-up value carries a repeat count of 1 and the two top bits, "was down" and "being
    // released", as a real release does.
    PostMessageA(Tree(), WM_KEYUP, key, 0xC0000001);
  }
  // Posted keys are delivered before the quit message, so the loop handles all six and then ends
  // by itself.
  PostQuitMessage(0);
  // The program's own loop: no key moves the focus or presses a button of the window.
  EXPECT_TRUE(app->MessageLoop());
  // A loop that gave these keys to IsDialogMessage would move the focus on Tab and send button
  // commands on Enter and Esc; focus and command count rule out both.
  EXPECT_EQ(GetFocus(), Tree());
  EXPECT_EQ(commands, 0);
  EXPECT_TRUE(IsWindowVisible(Main()));
}

TEST_F(ShellTest, EachAboutCommandOpensOneMoreBoxCentredOnTheMainWindow) {
  Command(40004);
  Command(40004);
  std::vector<HWND> boxes = WindowsCaptioned("About Pellmor");
  ASSERT_EQ(boxes.size(), 2u);
  RECT main = WindowRect(Main());
  for (HWND box : boxes) {
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(GetWindow(box, GW_OWNER), Main());
    RECT r = WindowRect(box);
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    // The centre is in screen coordinates with each half cut to whole pixels: a main window from
    // 100 to 901 has its centre at 100 + 400 = 500, and a box 301 wide starts at 500 - 150 = 350.
    int cx = main.left + (main.right - main.left) / 2;
    int cy = main.top + (main.bottom - main.top) / 2;
    EXPECT_EQ(r.left, cx - w / 2);
    EXPECT_EQ(r.top, cy - h / 2);
    // The text names the program with its version and says where to read more.
    HWND text = FindWindowExA(box, nullptr, "Static", nullptr);
    ASSERT_NE(text, nullptr);
    char about[512];
    GetWindowTextA(text, about, sizeof about);
    EXPECT_NE(std::string(about).find(std::string("Pellmor ") + PELLMOR_VERSION_TEXT),
              std::string::npos);
    EXPECT_NE(std::string(about).find("README"), std::string::npos);
    char button[16];
    GetDlgItemTextA(box, IDOK, button, sizeof button);
    EXPECT_STREQ(button, "OK");
  }
  // The main window still answers while both are open.
  EXPECT_TRUE(IsWindowEnabled(Main()));

  // "OK" closes one box, the close box the other; a non-click notification from OK does not.
  SendMessageA(boxes[0], WM_COMMAND, MAKEWPARAM(IDOK, BN_SETFOCUS), 0);
  EXPECT_TRUE(IsWindow(boxes[0]));
  // SendMessageA returns once the box has handled the click, so its window can be checked at once
  // without pumping. The other box must stay: each closes only itself.
  SendMessageA(boxes[0], WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(boxes[0]));
  EXPECT_TRUE(IsWindow(boxes[1]));
  SendMessageA(boxes[1], WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(boxes[1]));
}

}  // namespace
