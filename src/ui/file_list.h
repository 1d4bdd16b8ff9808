// FileList: the pane on the right of the main window, a list control in report view with the
// columns Name, Size and Type. It holds the rows of one archive folder; the program keeps no copy
// of them. The pane lists a folder of an open archive and handles its own notifications and the
// files dropped onto it, telling its owner of them.
#ifndef PELLMOR_UI_FILE_LIST_H
#define PELLMOR_UI_FILE_LIST_H

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>

#include "pellmor/archive.h"
#include "ui/window.h"

class FileList : public Window {
 public:
  // What the pane tells its owner.
  struct Listener {
    void* owner = nullptr;
    // The rows' selection or state changed.
    void (*rowsChanged)(void* owner) = nullptr;
    // One file of a drop, by its disk path in UTF-8; nullptr for a path too long to be read
    // whole or without a UTF-8 form.
    void (*fileDropped)(void* owner, const char* path) = nullptr;
  };

  // Takes over the list control of the main window: ListSubclassProc in front of it, the shared
  // image list, the images of file and folder rows, and the three columns, as wide as 250, 80
  // and 100 pixels are at 96 dots per inch. False when there is no control.
  bool Open(HWND control, HIMAGELIST images, int fileImage, int folderImage, Listener listener,
            int dpi = kBaseDpi);
  // Every column's width from one DPI to another: a width the user chose in proportion, one
  // the program set as its width at 96 DPI scaled anew, so that no rounding adds up.
  void RescaleColumns(int fromDpi, int toDpi);
  // Replaces the rows with the content of the archive folder `path` (empty for the top level,
  // else ending in "/"): a row per file and one per sub-folder, in the control's sort order. An
  // entry that cannot be read ends the listing; the rows found so far stay.
  void ListFolder(Archive& archive, const char* path);
  // A notification of the control's, reflected back to it by the main window.
  void OnNotify(const NMHDR* header);
  // Hands every file of a drop to the owner, one after the other, then releases the drop.
  void OnDropFiles(HDROP drop);

  bool DeleteAll();
  // The next selected row after `row` (-1: from the first); -1 when there is none.
  int NextSelected(int row);
  bool InsertColumn(int index, const char* title, int width);
  // Adds a row; the control puts it at its sorted place. Returns that row, -1 on failure.
  int InsertItem(const char* text, int image);
  // The first row whose Name equals `text`, letter case ignored; -1 when there is none.
  int FindItem(const char* text);
  // The row's whole Name into the buffer and, when `image` is given, its image index. False for
  // a row that does not exist and for a Name that does not fit in capacity - 1 bytes: a cut
  // name would stand for another member.
  bool GetItem(char* buffer, size_t capacity, int* image, int row);
  bool SetSubItemText(const char* text, int row, int column);
  // A file row: the name and the stored size in whole kilobytes ("1 kB").
  bool AddFileRow(const char* name, uint32_t storedSize, int image);
  // A folder row: the name and the type "Folder".
  bool AddFolderRow(const char* name, int image);
  bool SetImageList(HIMAGELIST images);
  // Stops the control from repainting while many rows change (WM_SETREDRAW); true when it was
  // stopped, and then ResumeRedraw repaints it whole.
  bool SuspendRedraw();
  void ResumeRedraw();

 private:
  friend LRESULT CALLBACK ListSubclassProc(HWND, UINT, WPARAM, LPARAM);

  int fileImage_ = 0;
  int folderImage_ = 0;
  // Each column's width at 96 DPI and the width last set for it.
  int baseWidths_[3] = {250, 80, 100};
  int setWidths_[3] = {0, 0, 0};
  Listener listener_;
  WNDPROC controlProc_ = nullptr;  // the control's own procedure, behind ListSubclassProc
};

// The list control's procedure while the pane has it: the pane's notifications and drops, then
// the control's own procedure.
LRESULT CALLBACK ListSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
