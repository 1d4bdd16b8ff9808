// The UI suite's harness: a real main window made by the program's own start-up, modal services
// that answer from a script and record what the program passed, and helpers that act on the real
// controls the way a user's clicks would and read them back.
#ifndef PELLMOR_TESTS_UI_UI_HARNESS_H
#define PELLMOR_TESTS_UI_UI_HARNESS_H

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch.h"
#include "ui/application.h"

// What the program passed to GetOpenFileNameW; its texts in UTF-8.
struct OpenCall {
  DWORD structSize;
  HWND owner;
  std::string filter;  // every pair, NUL-separated, up to and including the closing empty string
  DWORD filterIndex;
  DWORD maxFile;
  bool startedEmpty;  // the file buffer's first byte was 0
  std::string title;
  DWORD flags;
};

// What the program passed to SHBrowseForFolderW; its title in UTF-8.
struct BrowseCall {
  HWND owner;
  std::string title;
  UINT flags;
  bool startsAtDesktop;  // no root item
  bool hasCallback;
  bool asksDisplayName;
};

struct BoxCall {
  HWND owner;
  std::string caption;
  std::string text;
  UINT type;
};

// How the folder browser answers: cancelled, a virtual folder without a disk path, or a path
// (in UTF-8, as every answer of the scripted dialogs).
struct BrowseAnswer {
  bool chosen = true;
  bool hasPath = true;
  std::string path;
};

struct ServiceLog {
  std::vector<OpenCall> opens;
  std::vector<BrowseCall> browses;
  std::vector<BoxCall> boxes;
  std::deque<std::string> openAnswers;  // an empty answer cancels; none left cancels too
  std::deque<BrowseAnswer> browseAnswers;
  int itemsFreed = 0;
  int wrongItemsFreed = 0;
  std::vector<std::string> traces;
};
ServiceLog& Log();
// Text between UTF-8 and UTF-16.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// How a drop holds its paths: in UTF-16, as Explorer drops them, or in the ANSI code page, as
// older programs do.
enum class DropForm { Wide, Ansi };
// The table that answers from Log() instead of asking a user.
Services ScriptedServices();

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HWND Main() const { return app->window; }
  HWND Tree() const { return app->tree.window; }
  HWND ListView() const { return app->list.window; }

  // Handles every message waiting for the thread; true when a quit message was among them, with
  // its exit code in *code.
  bool Pump(int* code = nullptr);
  // A menu command as the menu sends it.
  void Command(int id);
  // "Open Rfa" with the dialog answering `path`; the focus stays where it is.
  // A modal dialog on the desktop takes the focus from `control` while it is open and gives it
  // back when it closes: the control hears of the focus again. (The scripted dialogs do not.)
  void FocusLentToADialog(HWND control);
  void OpenThroughMenu(const std::string& path);
  // Writes the archive into the scratch directory and opens it through the menu; its path.
  std::string OpenBuilt(const ArchiveBuilder& builder, const std::string& name = "test.rfa");
  // A file in the scratch directory with that content; its path.
  std::string DiskFile(const std::string& name, const std::string& content);
  // The message boxes shown so far, each as "caption: text".
  std::vector<std::string> Texts();
  // An archive whose members have these names, each with a few bytes of content.
  static ArchiveBuilder Named(const std::vector<std::string>& names);

  // The open archive's entry names in index order, read through the program's own Archive.
  std::vector<std::string> Names();

  // The tree as indented texts: the root as "*", each folder one space deeper than its parent.
  std::vector<std::string> TreeOutline();
  // The item of a folder path ("a/b"); "" is the root. Fails the test when it is missing.
  HTREEITEM TreeItem(const std::string& folder);
  // Selects an item as a click does: the control's own selection change and its notification.
  void SelectFolder(const std::string& folder);
  HTREEITEM SelectedTreeItem();

  // The list as "name|size|type|image" rows in display order, image "file" or "folder".
  std::vector<std::string> Rows();
  // Selects exactly these rows (by Name) as clicks with Ctrl would.
  void SelectRows(const std::vector<std::string>& names);
  // Drops files onto the list: a real drop handle sent as WM_DROPFILES, the paths given in UTF-8
  // (in the ANSI code page for DropForm::Ansi). The handle, which the program is to have released
  // by now.
  HGLOBAL DropFiles(const std::vector<std::string>& paths, DropForm form = DropForm::Wide);

  // Top-level windows of this thread with that caption.
  std::vector<HWND> WindowsCaptioned(const std::string& caption);

  Application* app = nullptr;
  Scratch scratch;
};

#endif
