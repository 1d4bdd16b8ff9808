// Browsing: "Open Rfa", the tree built from the entry names, the listing of the selected folder,
// the two panes' subclass procedures and the files dropped onto the list.
#include <windows.h>
#include <shellapi.h>

#include "support/support.h"
#include "ui/application.h"
#include "ui/buffers.h"
#include "ui/listing_builder.h"
#include "ui/messages.h"

bool Application::OnOpen() {
  char path[kPathBufferSize];
  if (!ChooseArchive(path, sizeof path)) return false;
  return OpenArchive(path);
}

bool Application::ChooseArchive(char* buffer, size_t size) {
  buffer[0] = '\0';
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = window;
  dialog.lpstrFilter = "RFA Archive (*.rfa)\0*.rfa\0All Files\0*.*\0";
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = static_cast<DWORD>(size);
  dialog.lpstrTitle = "Open Archive";
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  return services.getOpenFileName(&dialog) != FALSE;
}

bool Application::OpenArchive(const char* path) {
  // A failed open leaves the panes showing the previous archive, which is closed by now.
  if (!archive.Open(path)) return ShowError(kOpenFailed);
  if (!FillTree(path)) {
    Trace("Can't list archive\n");
    return false;
  }
  return true;
}

bool Application::FillTree(const char* rootText) {
  if (!tree.DeleteAll()) return false;
  tree.InsertRoot(rootText, fileImage);
  NameTable folders;
  tree.BeginFill(&folders);
  // An entry that cannot be read ends the walk; the folders found so far stay.
  EntryRecord entry;
  for (IndexCursor* walk = archive.FindFile(nullptr, entry); walk != nullptr;
       walk = archive.NextFile(entry, walk)) {
    tree.EnsurePath(entry.name);
  }
  tree.EndFill();
  return true;
}

void Application::OnFolderSelected(HTREEITEM item) {
  selectionMode = SelectionMode::Folder;
  char path[kPathBufferSize];
  if (!tree.ItemPath(path, sizeof path, item) && item != nullptr) {
    // A folder whose path cannot be composed is shown empty: listing the top level in its place
    // would show another folder's content under its name.
    list.DeleteAll();
    Trace("Folder path does not fit\n");
    return;
  }
  // No item at all gives the empty path, the top level.
  ListFolder(path);
  Trace("Changing folder to: \"%s\"\n", path);
}

void Application::ListFolder(const char* path) {
  size_t n = TextLength(path);
  bool suspended = list.SuspendRedraw();
  list.DeleteAll();
  if (!ListFolderInBatches(path, n)) {
    // Memory or the control failed on the way: the same listing row by row, failures traced.
    list.DeleteAll();
    ListFolderRowByRow(path, n);
  }
  if (suspended) list.ResumeRedraw();
}

bool Application::ListFolderInBatches(const char* path, size_t n) {
  ListingBuilder rows(list, fileImage, folderImage);
  EntryRecord entry;
  char rest[kMaxReadNameLength + 1];
  for (IndexCursor* walk = archive.FindFile(nullptr, entry); walk != nullptr;
       walk = archive.NextFile(entry, walk)) {
    if (TextCompareN(path, entry.name, n) != 0) continue;
    TextCopyBounded(rest, sizeof rest, entry.name + n);
    char* slash = const_cast<char*>(FindChar(rest, '/'));
    if (slash == nullptr) {
      if (!rows.AddFile(rest, entry.storedSize)) return false;
      continue;
    }
    *slash = '\0';
    if (!rows.AddFolder(rest)) return false;
  }
  return rows.Finish();
}

void Application::ListFolderRowByRow(const char* path, size_t n) {
  EntryRecord entry;
  char rest[kMaxReadNameLength + 1];
  for (IndexCursor* walk = archive.FindFile(nullptr, entry); walk != nullptr;
       walk = archive.NextFile(entry, walk)) {
    // The path ends in "/" (or is empty), so a plain prefix test takes whole components only.
    if (TextCompareN(path, entry.name, n) != 0) continue;
    TextCopyBounded(rest, sizeof rest, entry.name + n);
    char* slash = const_cast<char*>(FindChar(rest, '/'));
    if (slash == nullptr) {
      if (!list.AddFileRow(rest, entry.storedSize, fileImage))
        Trace("Could not add file to list\n");
      continue;
    }
    // One row per sub-folder: the control's search covers every row and ignores letter case.
    *slash = '\0';
    if (list.FindItem(rest) == -1 && !list.AddFolderRow(rest, folderImage)) {
      Trace("Could not add folder to list\n");
    }
  }
}

bool Application::RefreshList() {
  char path[kPathBufferSize];
  if (!tree.SelectedPath(path, sizeof path)) return false;
  ListFolder(path);
  return true;
}

void Application::OnListChanged() { selectionMode = SelectionMode::Items; }

void Application::OnDropFiles(HDROP drop) {
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char path[kPathBufferSize];
    // A longer path would come back cut and could name another file: that file fails instead.
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    if (length >= sizeof path || DragQueryFileA(drop, i, path, sizeof path) != length) {
      Trace("Dropped path does not fit\n");
      ShowError(kAddFileFailed);
      continue;
    }
    OnDrop(path);
  }
  DragFinish(drop);
}

LRESULT CALLBACK TreeSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && theApplication != nullptr) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    // The selection is about to move: the tree still selects the old item, so the listing works
    // on the new item that the notification carries.
    if (header != nullptr && header->code == TVN_SELCHANGINGA) {
      Trace("select changed\n");
      theApplication->OnFolderSelected(reinterpret_cast<const NMTREEVIEWA*>(lParam)->itemNew.hItem);
    }
  }
  return CallWindowProcA(savedTreeProc, window, message, wParam, lParam);
}

LRESULT CALLBACK ListSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (theApplication != nullptr) {
    if (message == WM_NOTIFY) {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->code == LVN_ITEMCHANGED) theApplication->OnListChanged();
    } else if (message == WM_DROPFILES) {
      // The drop is released once its files are read, so it is not handed on.
      theApplication->OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    }
  }
  return CallWindowProcA(savedListProc, window, message, wParam, lParam);
}
