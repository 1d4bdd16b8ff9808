// The user's commands: "Open Rfa", "Extract To...", "Insert" and dropped files, "Delete" and
// "Cleanup Space", with the dialogs they ask through and the messages they show.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include "pellmor/disk_path.h"
#include "pellmor/extraction.h"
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
  // A failed open leaves the panes showing the previous archive, which is closed by now. The
  // archive is only read between edits, so that games and other readers can open it meanwhile;
  // one that may only be read is browsed and extracted, and its edits fail with their errors.
  archivePath[0] = '\0';
  if (!archive.Open(path, ArchiveMode::Browse)) return ShowError(kOpenFailed);
  TextCopyBounded(archivePath, sizeof archivePath, path);
  if (!tree.Fill(archive, path, fileImage)) {
    Trace("Can't list archive\n");
    return false;
  }
  return true;
}

namespace {

// A path of the command line in the ANSI code page that the engine's file calls take: the full
// path, or where a character has no form there, its short form, which has. False when neither
// fits the buffer or holds only characters of the code page.
bool AnsiPathOf(const wchar_t* argument, char* buffer, size_t size) {
  wchar_t full[2 * MAX_PATH];
  DWORD length = GetFullPathNameW(argument, MAX_PATH * 2, full, nullptr);
  if (length == 0 || length >= 2 * MAX_PATH) return false;
  wchar_t shortForm[2 * MAX_PATH];
  const wchar_t* forms[2] = {full, nullptr};
  length = GetShortPathNameW(full, shortForm, MAX_PATH * 2);
  if (length != 0 && length < 2 * MAX_PATH) forms[1] = shortForm;
  // A code page of UTF-8 holds every character and takes neither the flag nor the question.
  bool utf8 = GetACP() == CP_UTF8;
  for (const wchar_t* form : forms) {
    if (form == nullptr) continue;
    BOOL lossy = FALSE;
    int made = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, form, -1, buffer,
                                   static_cast<int>(size), nullptr, utf8 ? nullptr : &lossy);
    if (made > 0 && lossy == FALSE) return true;
  }
  return false;
}

}  // namespace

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
    char path[2 * MAX_PATH];
    opened = AnsiPathOf(named, path, sizeof path) ? OpenArchive(path) : ShowError(kOpenFailed);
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
  if (!tree.Fill(archive, archivePath, fileImage)) Trace("Can't list archive\n");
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
  // is refused rather than cut to the name of another one: chosen, with an empty path.
  char path[MAX_PATH];
  path[0] = '\0';
  BOOL found = services.getPathFromIDList(item, path);
  services.taskMemFree(item);
  if (found == FALSE) return false;
  if (!TextCopyBounded(buffer, size, path)) buffer[0] = '\0';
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
  char destination[kPathBufferSize];
  if (!BrowseFolder(destination, sizeof destination)) return false;
  const char separator[2] = {kPathSeparator, '\0'};
  if (destination[0] == '\0' || (!EndsWithPathSeparator(destination) &&
                                 !TextAppendBounded(destination, sizeof destination, separator))) {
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
