// The file list: its operations on the list control, the listing of a folder, and the
// notifications and drops it passes on to its owner.
#include "ui/file_list.h"

#include <shellapi.h>

#include "pellmor/disk_path.h"
#include "support/support.h"
#include "ui/buffers.h"
#include "ui/listing_builder.h"
#include "ui/wide_paths.h"

namespace {

// The walk over the index for the listing of `path` (empty, or ending in "/"): for each entry
// below it, in index order, the entry's next name component, a file when no "/" follows it.
// Stops when `add` returns false, and returns false then.
template <typename AddRow>
bool WalkFolder(Archive& archive, const char* path, AddRow add) {
  size_t n = TextLength(path);
  EntryRecord entry;
  char rest[kMaxReadNameLength + 1];
  EntryWalk walk(archive);
  while (walk.Next(entry)) {
    // The path ends in "/" (or is empty), so a plain prefix test takes whole components only.
    if (TextCompareN(path, entry.name, n) != 0) continue;
    TextCopyBounded(rest, sizeof rest, entry.name + n);
    char* slash = const_cast<char*>(FindChar(rest, '/'));
    if (slash != nullptr) *slash = '\0';
    if (!add(rest, slash != nullptr, entry.storedSize)) return false;
  }
  return true;
}

}  // namespace

bool FileList::Open(HWND control, HIMAGELIST images, int fileImage, int folderImage,
                    Listener listener, int dpi) {
  if (!Attach(control)) return false;
  fileImage_ = fileImage;
  folderImage_ = folderImage;
  listener_ = listener;
  // The procedure finds the pane through the control before it receives its first message.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  controlProc_ = Subclass(ListSubclassProc);
  SetImageList(images);
  const char* const titles[] = {"Name", "Size", "Type"};
  for (int column = 0; column < 3; ++column) {
    setWidths_[column] = ScaleToDpi(baseWidths_[column], dpi);
    InsertColumn(column, titles[column], setWidths_[column]);
  }
  return true;
}

void FileList::RescaleColumns(int fromDpi, int toDpi) {
  if (window == nullptr || fromDpi <= 0) return;
  for (int column = 0; column < 3; ++column) {
    int width = static_cast<int>(SendMessageA(window, LVM_GETCOLUMNWIDTH, column, 0));
    if (width != setWidths_[column]) baseWidths_[column] = MulDiv(width, kBaseDpi, fromDpi);
    setWidths_[column] = ScaleToDpi(baseWidths_[column], toDpi);
    SendMessageA(window, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(setWidths_[column], 0));
  }
}

void FileList::ListFolder(Archive& archive, const char* path) {
  bool suspended = SuspendRedraw();
  DeleteAll();
  ListingBuilder rows(*this, fileImage_, folderImage_);
  bool listed = WalkFolder(archive, path, [&rows](const char* name, bool folder, uint32_t size) {
    return folder ? rows.AddFolder(name) : rows.AddFile(name, size);
  });
  if (!listed || !rows.Finish()) {
    // Memory or the control failed on the way: the same listing row by row, failures traced.
    DeleteAll();
    WalkFolder(archive, path, [this](const char* name, bool folder, uint32_t size) {
      if (!folder) {
        if (!AddFileRow(name, size, fileImage_)) Trace("Could not add file to list\n");
      } else if (FindItem(name) == -1 && !AddFolderRow(name, folderImage_)) {
        // One row per sub-folder: the control's search covers every row and ignores letter case.
        Trace("Could not add folder to list\n");
      }
      return true;
    });
  }
  if (suspended) ResumeRedraw();
}

void FileList::OnNotify(const NMHDR* header) {
  if (header != nullptr && header->code == LVN_ITEMCHANGED && listener_.rowsChanged != nullptr) {
    listener_.rowsChanged(listener_.owner);
  }
}

void FileList::OnDropFiles(HDROP drop) {
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    wchar_t wide[kPathBufferSize];
    // A longer path would come back cut and could name another file: that file fails instead,
    // and so does one without a UTF-8 form.
    UINT length = DragQueryFileW(drop, i, nullptr, 0);
    char path[kDiskPathCapacity];
    bool whole = length < kPathBufferSize &&
                 DragQueryFileW(drop, i, wide, kPathBufferSize) == length &&
                 PathFromWide(wide, path, sizeof path);
    if (!whole) Trace("Dropped path does not fit\n");
    if (listener_.fileDropped != nullptr)
      listener_.fileDropped(listener_.owner, whole ? path : nullptr);
  }
  DragFinish(drop);
}

LRESULT CALLBACK ListSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FileList* list = reinterpret_cast<FileList*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NOTIFY) {
    list->OnNotify(reinterpret_cast<const NMHDR*>(lParam));
  } else if (message == WM_DROPFILES) {
    // The drop is released once its files are read, so it is not handed on.
    list->OnDropFiles(reinterpret_cast<HDROP>(wParam));
    return 0;
  }
  return CallWindowProcA(list->controlProc_, window, message, wParam, lParam);
}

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
