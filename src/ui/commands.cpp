// The user's commands: "Open Rfa", "Extract To...", "Insert" and dropped files, "Delete" and
// "Cleanup Space", with the dialogs they ask through and the messages they show.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

#include "pellmor/disk_path.h"
#include "pellmor/extraction.h"
#include "support/support.h"
#include "ui/application.h"
#include "ui/buffers.h"
#include "ui/messages.h"
#include "ui/wide_paths.h"

// --- Open Rfa ---

bool Application::OnOpen() {
  char path[kDiskPathCapacity];
  if (!ChooseArchive(path, sizeof path)) return false;
  return OpenArchive(path);
}

namespace {

// The open-file dialog with a buffer of kPathBufferSize units; the chosen path, in UTF-8, into
// `buffer`, which is left empty when the path has no UTF-8 form (it then opens nothing).
bool ChooseFile(const Services& services, OPENFILENAMEW& dialog, char* buffer, size_t size) {
  buffer[0] = '\0';
  wchar_t chosen[kPathBufferSize];
  chosen[0] = L'\0';
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  dialog.lpstrFile = chosen;
  dialog.nMaxFile = kPathBufferSize;
  if (services.getOpenFileName(&dialog) == FALSE) return false;
  PathFromWide(chosen, buffer, size);
  return true;
}

}  // namespace

bool Application::ChooseArchive(char* buffer, size_t size) {
  OPENFILENAMEW dialog = {};
  dialog.hwndOwner = window;
  dialog.lpstrFilter = L"RFA Archive (*.rfa)\0*.rfa\0All Files\0*.*\0";
  dialog.lpstrTitle = L"Open Archive";
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  return ChooseFile(services, dialog, buffer, size);
}

bool Application::OpenArchive(const char* path) {
  // A failed open leaves the panes showing the previous archive, which is closed by now. The
  // archive is only read between edits, so that games and other readers can open it meanwhile;
  // one that may only be read is browsed and extracted, and its edits fail with their errors.
  archivePath[0] = '\0';
  if (!archive.Open(path, ArchiveMode::Browse)) return ShowError(kOpenFailed);
  TextCopyBounded(archivePath, sizeof archivePath, path);
  if (!FillTree(path)) {
    Trace("Can't list archive\n");
    return false;
  }
  return true;
}

bool Application::FillTree(const char* path) {
  // The root shows the archive's path as far as the ANSI control can; a path that does not fit
  // is shown empty rather than cut.
  char shown[kDiskPathCapacity];
  ShownPath(path, shown, sizeof shown);
  return tree.Fill(archive, shown, fileImage);
}

bool Application::OpenCommandLineArchive(const wchar_t* commandLine) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
  if (arguments == nullptr) return false;
  // Explorer passes the file alone; anything after it, and options, are not for this program.
  const wchar_t* named = nullptr;
  for (int i = 1; i < count && named == nullptr; ++i) {
    if (arguments[i][0] != L'\0' && arguments[i][0] != L'-') named = arguments[i];
  }
  bool opened = false;
  if (named != nullptr) {
    // The full path, so that the tree's root shows where the archive lies.
    wchar_t full[kDiskPathCapacity];
    DWORD length = GetFullPathNameW(named, kDiskPathCapacity, full, nullptr);
    char path[kDiskPathCapacity];
    opened = length != 0 && length < kDiskPathCapacity && PathFromWide(full, path, sizeof path)
                 ? OpenArchive(path)
                 : ShowError(kOpenFailed);
  }
  LocalFree(arguments);
  return opened;
}

bool Application::BeginEdit() {
  return !archive.IsOpen() || ListedAfreshUnless(archive.BeginEdit(archivePath));
}

bool Application::StillListed() {
  return !archive.IsOpen() || ListedAfreshUnless(archive.CheckUnchanged());
}

bool Application::ListedAfreshUnless(bool unchanged) {
  if (!unchanged && archive.status().error() == ArchiveError::Changed) ListAfresh();
  return unchanged;
}

void Application::ListAfresh() {
  Trace("The archive was changed by another program\n");
  list.DeleteAll();
  if (!archive.Open(archivePath, ArchiveMode::Browse)) {
    tree.DeleteAll();
    return;
  }
  if (!FillTree(archivePath)) Trace("Can't list archive\n");
}

// --- The dialogs of Insert and Extract To... ---

bool Application::ChooseInsertFile(char* buffer, size_t size) {
  OPENFILENAMEW dialog = {};
  dialog.hwndOwner = window;
  dialog.lpstrTitle = L"Insert File";
  dialog.Flags = OFN_FILEMUSTEXIST;
  return ChooseFile(services, dialog, buffer, size);
}

bool Application::BrowseFolder(wchar_t* buffer, size_t size) {
  BROWSEINFOW browser = {};
  browser.hwndOwner = window;
  browser.lpszTitle = L"Browse For Folder";
  PIDLIST_ABSOLUTE item = services.browseForFolder(&browser);
  if (item == nullptr) return false;
  // The browser writes up to MAX_PATH units; a folder whose path does not fit the caller's buffer
  // is refused rather than cut to the name of another one: chosen, with an empty path.
  wchar_t path[MAX_PATH];
  path[0] = L'\0';
  BOOL found = services.getPathFromIDList(item, path);
  services.taskMemFree(item);
  if (found == FALSE) return false;
  size_t length = std::wcslen(path);
  if (length >= size) length = 0;
  CopyBytes(buffer, path, length * sizeof(wchar_t));
  buffer[length] = L'\0';
  return true;
}

// --- Extract To... ---

bool Application::OnExtract() {
  // Nothing chosen since start-up, no folder since the archive was opened again, or no rows
  // selected in the list: nothing to extract, and no destination is asked for.
  if (selectionMode == SelectionMode::None || tree.GetSelectedItem() == nullptr ||
      (selectionMode == SelectionMode::Items && list.NextSelected(-1) == -1)) {
    return false;
  }
  wchar_t chosen[kPathBufferSize];
  if (!BrowseFolder(chosen, kPathBufferSize)) return false;
  // The separator must fit the dialog's buffer as well; a folder whose path has no UTF-8 form
  // could name no folder, or another one.
  size_t length = std::wcslen(chosen);
  bool ends = length > 0 && (chosen[length - 1] == L'\\' || chosen[length - 1] == L'/');
  if (!ends && length > 0 && length + 1 < kPathBufferSize) {
    chosen[length++] = L'\\';
    chosen[length] = L'\0';
    ends = true;
  }
  char destination[kDiskPathCapacity];
  if (!ends || !PathFromWide(chosen, destination, sizeof destination)) {
    return ShowError(kExtractFailed);
  }
  Trace("Selected folder %s\n", destination);
  // Members are found through the index as it was read: after another program's change it would
  // lead to other bytes, and members read while it changes may be torn. Either way the archive
  // is listed afresh and the failure shown.
  if (!StillListed()) return ShowError(kExtractFailed);
  // What was extracted before a failure stays on disk; the failure is shown, so that a partial
  // extraction is not taken for a complete one.
  bool extracted = selectionMode == SelectionMode::Folder ? ExtractSelectedFolder(destination)
                                                          : ExtractSelectedRows(destination);
  if (!StillListed() || !extracted) return ShowError(kExtractFailed);
  return true;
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

// The root stands for the whole archive: every member at its full path below the destination.
bool Application::ExtractWholeArchive(const char* destination) {
  Trace("Extracting the whole archive\n");
  return archive.ExtractAll(destination);
}

bool Application::ExtractSelectedRows(const char* destination) {
  char path[kPathBufferSize];
  if (!tree.SelectedPath(path, sizeof path)) return false;
  // One extraction for all rows: a row whose output another row was given fails, as within a
  // folder.
  Extraction rows(archive);
  rows.SetDestination(destination);
  char text[kItemTextSize];
  int image = 0;
  for (int row = list.NextSelected(-1); row != -1; row = list.NextSelected(row)) {
    // A row whose name does not fit is not extracted under a shorter one: it fails.
    if (!list.GetItem(text, sizeof text, &image, row)) return false;
    bool extracted;
    if (image == folderImage) {
      Trace("Selected item \"%s\" is a folder\n", text);
      extracted = rows.Folder(path, text);
    } else {
      Trace("Selected item \"%s\" is a file\n", text);
      extracted = rows.Item(path, text);
    }
    if (!extracted) return false;
  }
  return true;
}

// --- Insert and dropped files ---

bool Application::OnInsert() {
  char path[kDiskPathCapacity];
  if (!ChooseInsertFile(path, sizeof path)) return false;
  // A path with no UTF-8 form names no file that could be read.
  if (path[0] == '\0') return ShowError(kAddFileFailed);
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
  // selected, into the top level. A name that cannot be composed fails like an insert; so does a
  // file name that the ANSI code page of member names cannot hold, which is never stored with a
  // look-alike letter or a "?" in it.
  std::string fileMember;
  char name[kPathBufferSize];
  if (*fileName == '\0' || !Utf8ToName(fileName, TextLength(fileName), fileMember) ||
      !tree.ItemPath(name, sizeof name, folder) ||
      !TextAppendBounded(name, sizeof name, fileMember.c_str())) {
    return ShowError(kAddFileFailed);
  }
  Trace("Inserting file %s\n", name);
  if (!BeginEdit()) return ShowError(kAddFileFailed);
  bool inserted = archive.InsertFile(name, diskPath);
  archive.EndEdit();
  if (!inserted) return ShowError(kAddFileFailed);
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
  // move the rows still to come. The first row that cannot be removed stops the command.
  bool removedAny = false;
  bool failed = false;
  if (list.NextSelected(-1) != -1 && !BeginEdit()) {
    ShowError(kDeleteFailed);
    Trace("Failed to delete file\n");
    return false;
  }
  char text[kItemTextSize];
  int image = 0;
  for (int row = list.NextSelected(-1); row != -1 && !failed; row = list.NextSelected(row)) {
    char name[kPathBufferSize];
    TextCopyBounded(name, sizeof name, path);
    // A row whose name does not fit would name another member once cut; a folder row names no
    // member, and removing by its name would take a file of the same name.
    failed = !list.GetItem(text, sizeof text, &image, row) || image == folderImage ||
             !TextAppendBounded(name, sizeof name, text);
    if (!failed) {
      Trace("Going to delete file \"%s\"\n", name);
      failed = !archive.RemoveFile(name);
      removedAny = removedAny || !failed;
    }
  }
  archive.EndEdit();
  // The rows of members already removed go also when a later one failed.
  if (removedAny || !failed) RefreshList();
  if (failed) {
    ShowError(kDeleteFailed);
    Trace("Failed to delete file\n");
    return false;
  }
  return true;
}

// --- Cleanup Space ---

bool Application::OnCleanup() {
  uint32_t reclaimed = 0;
  if (!BeginEdit()) return ShowError(kCleanFailed);
  bool cleaned = archive.Cleanup(reclaimed);
  archive.EndEdit();
  if (!cleaned) return ShowError(kCleanFailed);
  if (reclaimed == 0) return ShowInfo(kCleanCaption, kNothingToClean);
  char kilobytes[12];
  IntegerToText(reclaimed >> 10, kilobytes, 10);
  char text[kPathBufferSize];
  TextCopyBounded(text, sizeof text, kCleanedBefore);
  TextAppendBounded(text, sizeof text, kilobytes);
  TextAppendBounded(text, sizeof text, kCleanedAfter);
  return ShowInfo(kCleanCaption, text);
}
