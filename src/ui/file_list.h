// FileList: the list control on the right of the main window, in report view with the columns
// Name, Size and Type. It holds the rows of one archive folder; the program keeps no copy of them.
#ifndef PELLMOR_UI_FILE_LIST_H
#define PELLMOR_UI_FILE_LIST_H

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>

#include "ui/window.h"

class FileList : public Window {
 public:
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
};

#endif
