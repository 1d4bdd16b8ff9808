// The user's commands: "Open Rfa", "Extract To...", "Insert" and dropped files, "Delete" and
// "Cleanup Space", with the dialogs they ask through and the messages they show.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include "engine/file.h"
#include "engine/paths.h"
#include "support/support.h"
#include "ui/application.h"
#include "ui/buffers.h"
#include "ui/messages.h"

// --- Open Rfa ---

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
  if (!tree.Fill(archive, path, fileImage)) {
    Trace("Can't list archive\n");
    return false;
  }
  return true;
}

// --- The dialogs of Insert and Extract To... ---

bool Application::ChooseInsertFile(char* buffer, size_t size) {
  buffer[0] = '\0';
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = window;
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = static_cast<DWORD>(size);
  dialog.lpstrTitle = "Insert File";
  dialog.Flags = OFN_FILEMUSTEXIST;
  return services.getOpenFileName(&dialog) != FALSE;
}

bool Application::BrowseFolder(char* buffer, size_t size) {
  BROWSEINFOA browser = {};
  browser.hwndOwner = window;
  browser.lpszTitle = "Browse For Folder";
  PIDLIST_ABSOLUTE item = services.browseForFolder(&browser);
  if (item == nullptr) return false;
  // The browser writes up to MAX_PATH bytes; a folder whose path does not fit the caller's buffer
  // is refused rather than cut to the name of another one.
  char path[MAX_PATH];
  path[0] = '\0';
  BOOL found = services.getPathFromIDList(item, path);
  services.taskMemFree(item);
  return found != FALSE && TextCopyBounded(buffer, size, path);
}

// --- Extract To... ---

bool Application::OnExtract() {
  if (selectionMode == SelectionMode::None) return false;
  char destination[kPathBufferSize];
  if (!BrowseFolder(destination, sizeof destination)) return false;
  const char separator[2] = {kPathSeparator, '\0'};
  if (destination[0] == '\0') return false;
  if (!EndsWithPathSeparator(destination) &&
      !TextAppendBounded(destination, sizeof destination, separator)) {
    return false;
  }
  Trace("Selected folder %s\n", destination);
  // Failures show nothing; what was extracted before one stays on disk.
  if (selectionMode == SelectionMode::Folder) return ExtractSelectedFolder(destination);
  return ExtractSelectedRows(destination);
}

bool Application::ExtractSelectedFolder(const char* destination) {
  char path[kPathBufferSize];
  if (!tree.SelectedPath(path, sizeof path)) return false;
  if (path[0] == '\0') return ExtractWholeArchive(destination);
  // "a/b/c/" is folder "c" below the parent prefix "a/b/".
  size_t n = TextLength(path);
  path[n - 1] = '\0';
  const char* slash = FindLastChar(path, '/');
  char parent[kPathBufferSize] = "";
  const char* name = path;
  if (slash != nullptr) {
    TextAppendBytesBounded(parent, sizeof parent, path, static_cast<size_t>(slash + 1 - path));
    name = slash + 1;
  }
  Trace("Extracting folder: \"%s\" foldername %s\n", parent, name);
  return archive.ExtractFolder(destination, parent, name);
}

// The root stands for the whole archive: every member is extracted at its full path, the files
// of the top level directly into the destination and each top-level folder of the tree with
// everything below it. Members that the tree shows no folder for (a name beginning with "/", a
// top-level folder name too long for an item) are left out, as they are left out of the view.
bool Application::ExtractWholeArchive(const char* destination) {
  Trace("Extracting the whole archive\n");
  EntryRecord entry;
  IndexCursor* found = archive.FindFile(nullptr, entry);
  if (found != nullptr) {
    // Extraction looks each member up again and restarts the Archive's cursor; the walk keeps
    // its own.
    IndexCursor walk = *found;
    do {
      if (FindChar(entry.name, '/') == nullptr &&
          !archive.ExtractItem(destination, "", entry.name)) {
        return false;
      }
    } while (archive.NextFile(entry, &walk) != nullptr);
  }
  char folder[kItemTextSize];
  for (HTREEITEM item = tree.GetFirstChild(tree.root); item != nullptr;
       item = tree.GetNextSibling(item)) {
    if (!tree.GetItemText(folder, sizeof folder, item)) return false;
    if (!archive.ExtractFolder(destination, "", folder)) return false;
  }
  return true;
}

bool Application::ExtractSelectedRows(const char* destination) {
  char path[kPathBufferSize];
  if (!tree.SelectedPath(path, sizeof path)) return false;
  char text[kItemTextSize];
  int image = 0;
  for (int row = list.NextSelected(-1); row != -1; row = list.NextSelected(row)) {
    if (!list.GetItem(text, sizeof text, &image, row)) return false;
    bool extracted;
    if (image == folderImage) {
      Trace("Selected item \"%s\" is a folder\n", text);
      extracted = archive.ExtractFolder(destination, path, text);
    } else {
      Trace("Selected item \"%s\" is a file\n", text);
      extracted = archive.ExtractItem(destination, path, text);
    }
    if (!extracted) return false;
  }
  return true;
}

// --- Insert and dropped files ---

bool Application::OnInsert() {
  char path[kPathBufferSize];
  if (!ChooseInsertFile(path, sizeof path)) return false;
  return AddFile(path);
}

bool Application::OnDrop(const char* diskPath) {
  if (diskPath == nullptr) return ShowError(kAddFileFailed);
  Trace("Dropped \"%s\"\n", diskPath);
  return AddFile(diskPath);
}

bool Application::AddFile(const char* diskPath) {
  // Both come as full paths; the member takes the file's own name.
  const char* fileName = FileNameOf(diskPath);
  if (fileName == diskPath) return false;
  HTREEITEM folder = tree.GetSelectedItem();
  if (folder == nullptr) return false;
  // The file goes into the tree's selected folder whatever the selection mode; with the root
  // selected, into the top level. A name that cannot be composed fails like an insert.
  char name[kPathBufferSize];
  if (*fileName == '\0' || !tree.ItemPath(name, sizeof name, folder) ||
      !TextAppendBounded(name, sizeof name, fileName)) {
    return ShowError(kAddFileFailed);
  }
  Trace("Inserting file %s\n", name);
  if (!archive.InsertFile(name, diskPath)) return ShowError(kAddFileFailed);
  RefreshList();
  Trace("File was added\n");
  return true;
}

// --- Delete ---

bool Application::OnDelete() {
  if (selectionMode != SelectionMode::Items) return false;
  char path[kPathBufferSize];
  if (!tree.SelectedPath(path, sizeof path)) return false;
  // Rows are visited by position and the list is refreshed only at the end, so removals do not
  // move the rows still to come.
  char text[kItemTextSize];
  int image = 0;
  for (int row = list.NextSelected(-1); row != -1; row = list.NextSelected(row)) {
    if (!list.GetItem(text, sizeof text, &image, row)) return false;
    char name[kPathBufferSize];
    TextCopyBounded(name, sizeof name, path);
    // A folder row names no member; removing by its name would take a file of the same name.
    bool removed = image != folderImage && TextAppendBounded(name, sizeof name, text);
    if (removed) {
      Trace("Going to delete file \"%s\"\n", name);
      removed = archive.RemoveFile(name);
    }
    if (!removed) {
      ShowError(kDeleteFailed);
      Trace("Failed to delete file\n");
      return false;
    }
  }
  RefreshList();
  return true;
}

// --- Cleanup Space ---

bool Application::OnCleanup() {
  uint32_t reclaimed = 0;
  if (!archive.Cleanup(reclaimed)) return ShowError(kCleanFailed);
  if (reclaimed == 0) return ShowInfo(kCleanCaption, kNothingToClean);
  char kilobytes[12];
  IntegerToText(reclaimed >> 10, kilobytes, 10);
  char text[kPathBufferSize];
  TextCopyBounded(text, sizeof text, kCleanedBefore);
  TextAppendBounded(text, sizeof text, kilobytes);
  TextAppendBounded(text, sizeof text, kCleanedAfter);
  return ShowInfo(kCleanCaption, text);
}
