// The file list's operations on the list control.
#include "ui/file_list.h"

#include "support/support.h"
#include "ui/buffers.h"

bool FileList::DeleteAll() {
  return window != nullptr && SendMessageA(window, LVM_DELETEALLITEMS, 0, 0) != FALSE;
}

int FileList::NextSelected(int row) {
  if (window == nullptr) return -1;
  return static_cast<int>(SendMessageA(window, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                       MAKELPARAM(LVNI_SELECTED, 0)));
}

bool FileList::InsertColumn(int index, const char* title, int width) {
  if (window == nullptr) return false;
  LVCOLUMNA column = {};
  column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = const_cast<char*>(title);
  return SendMessageA(window, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&column)) != -1;
}

int FileList::InsertItem(const char* text, int image) {
  if (window == nullptr) return -1;
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = 0;  // the sort style decides the place
  item.pszText = const_cast<char*>(text);
  item.iImage = image;
  return static_cast<int>(
      SendMessageA(window, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

int FileList::FindItem(const char* text) {
  if (window == nullptr) return -1;
  LVFINDINFOA find = {};
  find.flags = LVFI_STRING;
  find.psz = text;
  return static_cast<int>(SendMessageA(window, LVM_FINDITEMA, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(&find)));
}

bool FileList::GetItem(char* buffer, size_t capacity, int* image, int row) {
  if (capacity == 0) return false;
  buffer[0] = '\0';
  if (window == nullptr || row < 0) return false;
  char probe[kTextProbeSize];
  probe[0] = '\0';
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  item.pszText = probe;
  item.cchTextMax = static_cast<int>(sizeof probe);
  if (!SendMessageA(window, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return false;
  // The control may answer with a pointer to its own copy of the text instead of filling ours.
  const char* text = item.pszText != nullptr ? item.pszText : probe;
  if (!TextCopyBounded(buffer, capacity, text)) return false;
  if (image != nullptr) *image = item.iImage;
  return true;
}

bool FileList::SetSubItemText(const char* text, int row, int column) {
  if (window == nullptr) return false;
  LVITEMA item = {};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  return SendMessageA(window, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != FALSE;
}

bool FileList::AddFileRow(const char* name, uint32_t storedSize, int image) {
  int row = InsertItem(name, image);
  if (row == -1) return false;
  // At most 7 digits (4194303) and " kB".
  char text[16];
  IntegerToText(storedSize >> 10, text, 10);
  TextAppendBounded(text, sizeof text, " kB");
  SetSubItemText(text, row, 1);
  return true;
}

bool FileList::AddFolderRow(const char* name, int image) {
  int row = InsertItem(name, image);
  if (row == -1) return false;
  SetSubItemText("Folder", row, 2);
  return true;
}

bool FileList::SetImageList(HIMAGELIST images) {
  if (window == nullptr) return false;
  SendMessageA(window, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  return true;
}

bool FileList::SuspendRedraw() {
  // Turning drawing back on marks a window visible, so a hidden control is left as it is.
  if (window == nullptr || (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) == 0) return false;
  SendMessageA(window, WM_SETREDRAW, FALSE, 0);
  return true;
}

void FileList::ResumeRedraw() {
  SendMessageA(window, WM_SETREDRAW, TRUE, 0);
  // Not every control repaints by itself when drawing is turned back on.
  InvalidateRect(window, nullptr, TRUE);
}
