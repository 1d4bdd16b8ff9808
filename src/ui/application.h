// Application: the one object of the GUI process. It owns the main window's two panes, the shared
// image list and the Archive, starts the program up, runs the message loop, carries every
// command handler and answers what the panes tell it. The main window's procedure reaches it
// through theApplication.
#ifndef PELLMOR_UI_APPLICATION_H
#define PELLMOR_UI_APPLICATION_H

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>

#include "pellmor/archive.h"
#include "pellmor/disk_path.h"
#include "ui/file_list.h"
#include "ui/folder_tree.h"
#include "ui/services.h"
#include "ui/window.h"

// Which control the user acted on last, and so what Extract and Delete work on.
enum class SelectionMode : int32_t {
  None = 0,    // nothing selected since start-up: Extract and Delete do nothing
  Folder = 1,  // the tree's selected folder
  Items = 2,   // the list's selected rows
};

class Application : public Window {
 public:
  // --- shell ---
  // Start-up, then the message loop; returns when the loop ends.
  bool Run(HINSTANCE instance);
  // Start-up alone, up to the message loop: false where a step fails and start-up stops.
  bool Startup(HINSTANCE instance);
  // Runs until the quit message; true then.
  bool MessageLoop();
  // The new image's index in imageList, negative on failure: icon `number` drawn at the list's
  // size.
  int AddIcon(int number);
  // imageList made anew for `dpi` (16 pixels at 96, 24 at 144), with its three images; false,
  // with the old list kept, when it cannot be made.
  bool MakeImageList(int dpi);
  // The main window's small icon, drawn at the caption's size for the window's DPI.
  void SetSmallIcon();
  // The main window moved to a monitor of another DPI, or that monitor's DPI changed: the
  // window takes the place the system suggests, the columns, icons and margins the new scale.
  void OnDpiChanged(int newDpi, const RECT& suggested);
  // Opens one more About box, centred on the main window.
  bool OnAbout();
  // Message boxes owned by the main window with one OK button. ShowError returns false so that a
  // handler can report a failure and return it in one step.
  bool ShowInfo(const char* caption, const char* text);
  bool ShowError(const char* text);
  // A menu command; ids without a handler are ignored.
  void OnCommand(int id);
  // A plain resize of the main window to a client area `clientHeight` pixels high.
  void LayOut(HWND main, int clientHeight);

  // --- what the panes tell it ---
  // A folder selected in the tree: the folder mode, and the list shows the folder; a folder
  // whose path could not be composed (nullptr) is shown empty.
  void OnFolderSelected(const char* path);
  // Rows selected in the list: the items mode.
  void OnListChanged();
  // The tree's selected folder listed again; false when no folder is selected.
  bool RefreshList();

  // --- user commands ---
  // Paths here are in UTF-8, as the engine takes them (ui/wide_paths.h).
  bool OnOpen();
  // The open-file dialog: false when it is cancelled; true with an empty buffer when the chosen
  // path has no UTF-8 form or does not fit.
  bool ChooseArchive(char* buffer, size_t size);
  bool OpenArchive(const char* path);
  // The archive named by the first argument of the command line that is not an option, opened
  // as OpenArchive does; false when there is none or it cannot be opened.
  bool OpenCommandLineArchive(const wchar_t* commandLine);
  bool OnExtract();
  bool OnCleanup();
  bool OnInsert();
  bool OnDelete();
  // A file dropped onto the list; nullptr for a path that could not be read whole or has no
  // UTF-8 form.
  bool OnDrop(const char* diskPath);
  bool AddFile(const char* diskPath);
  bool ChooseInsertFile(char* buffer, size_t size);
  // The folder browser: false when it is cancelled or the folder has no disk path; true with an
  // empty buffer when the path does not fit. The path as the browser gives it, in UTF-16.
  bool BrowseFolder(wchar_t* buffer, size_t size);

  FolderTree tree;
  FileList list;
  Archive archive;
  HINSTANCE instance = nullptr;
  HIMAGELIST imageList = nullptr;
  int32_t folderImage = 0;
  int32_t openFolderImage = 0;
  int32_t fileImage = 0;
  SelectionMode selectionMode = SelectionMode::None;
  // The main window's dots per inch, by which every pixel size of the layout is scaled.
  int dpi = kBaseDpi;
  // The modal dialogs and message boxes; the real ones unless a test answers them.
  Services services = SystemServices();
  // The path the open archive was opened by, for each edit to take write access through.
  char archivePath[kDiskPathCapacity] = "";

 private:
  // Write access to the open archive for one edit; false, with nothing written, when it cannot
  // be had now or another program changed the archive, which is then listed afresh. With no
  // archive open it is true: the edit itself reports that.
  bool BeginEdit();
  // Whether the archive is still the one listed; false, listed afresh, when another program
  // changed it.
  bool StillListed();
  // `unchanged`; where a check found the archive changed by another program, listed afresh.
  bool ListedAfreshUnless(bool unchanged);
  // The archive opened again from its path and the tree built anew, the list emptied: what the
  // panes showed was another program's archive before its change.
  void ListAfresh();
  // The tree filled anew from the open archive, with the root showing `path`.
  bool FillTree(const char* path);
  bool ExtractSelectedFolder(const char* destination);
  bool ExtractSelectedRows(const char* destination);
  bool ExtractWholeArchive(const char* destination);
};

// The process's one Application. Written only during start-up.
extern Application* theApplication;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
