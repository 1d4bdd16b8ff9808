// The UI suite's harness: scripted services, the main window's set-up and the control helpers.
#include "ui_harness.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>

#include "pellmor/entry_walk.h"
#include "support/support.h"

namespace {

// The scripted services are plain callbacks with no context argument, so the answers they take and
// the calls they record meet in this one object. SetUp replaces it, which keeps one test's
// leftover answers from reaching the next.
ServiceLog log_;
// Only its address matters: ScriptedBrowse hands it out, and ScriptedPath and ScriptedFree
// recognise it by comparing pointers.
char theItem;  // what the scripted folder browser hands out as its item

// Walks a dialog filter, a run of terminated strings ended by an empty one, and keeps every
// terminator. "A\0*.a\0\0" comes back as 7 bytes: 2 for "A", 4 for "*.a" and 1 for the empty
// string that ends the loop. A null filter gives an empty string.
std::string FilterText(const wchar_t* filter) {
  std::string text;
  if (filter == nullptr) return text;
  const wchar_t* p = filter;
  for (;;) {
    size_t n = std::wcslen(p);
    text += Utf8(p) + '\0';
    if (n == 0) return text;
    p += n + 1;
  }
}

// An answer in UTF-8 into a dialog's buffer of `capacity` units; false when it does not fit.
bool AnswerInto(const std::string& answer, wchar_t* buffer, size_t capacity) {
  std::wstring wide = Utf16(answer);
  // The terminator needs a unit too: 255 units fit a buffer of 256, but 256 do not. On failure the
  // buffer is left untouched.
  if (wide.size() + 1 > capacity) return false;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return true;
}

// The call is recorded before an answer is looked for, so a cancelled dialog counts as well. An
// empty queue or an empty answer acts as Cancel, and so does an answer too long for the caller's
// buffer. An answer that was queued is used up in each case.
BOOL WINAPI ScriptedOpen(LPOPENFILENAMEW dialog) {
  OpenCall call;
  call.structSize = dialog->lStructSize;
  call.owner = dialog->hwndOwner;
  call.filter = FilterText(dialog->lpstrFilter);
  call.filterIndex = dialog->nFilterIndex;
  call.maxFile = dialog->nMaxFile;
  call.startedEmpty = dialog->lpstrFile != nullptr && dialog->lpstrFile[0] == L'\0';
  call.title = dialog->lpstrTitle != nullptr ? Utf8(dialog->lpstrTitle) : "";
  call.flags = dialog->Flags;
  log_.opens.push_back(call);
  if (log_.openAnswers.empty()) return FALSE;
  std::string answer = log_.openAnswers.front();
  log_.openAnswers.pop_front();
  if (answer.empty()) return FALSE;
  return AnswerInto(answer, dialog->lpstrFile, dialog->nMaxFile) ? TRUE : FALSE;
}

// A chosen answer stays at the front of the queue, because ScriptedPath still needs its path and
// removes it. A cancelled one is removed here, as no item is handed out to ask a path for.
PIDLIST_ABSOLUTE WINAPI ScriptedBrowse(LPBROWSEINFOW browser) {
  BrowseCall call;
  call.owner = browser->hwndOwner;
  call.title = browser->lpszTitle != nullptr ? Utf8(browser->lpszTitle) : "";
  call.flags = browser->ulFlags;
  call.startsAtDesktop = browser->pidlRoot == nullptr;
  call.hasCallback = browser->lpfn != nullptr;
  call.asksDisplayName = browser->pszDisplayName != nullptr;
  log_.browses.push_back(call);
  if (log_.browseAnswers.empty() || !log_.browseAnswers.front().chosen) {
    if (!log_.browseAnswers.empty()) log_.browseAnswers.pop_front();
    return nullptr;
  }
  return reinterpret_cast<PIDLIST_ABSOLUTE>(&theItem);
}

// Completes the answer that ScriptedBrowse left queued. A foreign item, or an empty queue, fails
// without using anything up.
BOOL WINAPI ScriptedPath(PCIDLIST_ABSOLUTE item, LPWSTR path) {
  if (item != reinterpret_cast<PCIDLIST_ABSOLUTE>(&theItem) || log_.browseAnswers.empty()) {
    return FALSE;
  }
  BrowseAnswer answer = log_.browseAnswers.front();
  log_.browseAnswers.pop_front();
  // The real call writes up to MAX_PATH units, whatever buffer it is given.
  return answer.hasPath && AnswerInto(answer.path, path, MAX_PATH) ? TRUE : FALSE;
}

void WINAPI ScriptedFree(LPVOID memory) {
  if (memory == &theItem) {
    ++log_.itemsFreed;
  } else {
    ++log_.wrongItemsFreed;
  }
}

// Returns at once with IDOK whatever buttons the type asks for, so no test waits on a real box.
int WINAPI ScriptedBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  log_.boxes.push_back(
      BoxCall{owner, caption != nullptr ? caption : "", text != nullptr ? text : "", type});
  return IDOK;
}

void RecordTrace(const char* message) { log_.traces.push_back(message); }

BOOL CALLBACK CollectWindow(HWND window, LPARAM into) {
  reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
  // Returning FALSE would end the enumeration at the first window.
  return TRUE;
}

std::vector<HWND> ThreadWindows() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::string WindowText(HWND window) {
  char text[512];
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string TreeText(HWND tree, HTREEITEM item) {
  char text[512] = "";
  TVITEMA query = {};
  query.mask = TVIF_HANDLE | TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
  // The control may point pszText at its own text instead of filling the buffer, so the result is
  // read through the query and not from the local array.
  return query.pszText;
}

HTREEITEM TreeNext(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// Depth first, each item before its children and one more space per level: the names "a/b/c.txt"
// and "a/d.txt" give " a", then "  b".
void Outline(HWND tree, HTREEITEM item, const std::string& indent, std::vector<std::string>& out) {
  for (HTREEITEM child = TreeNext(tree, item, TVGN_CHILD); child != nullptr;
       child = TreeNext(tree, child, TVGN_NEXT)) {
    out.push_back(indent + TreeText(tree, child));
    Outline(tree, child, indent + " ", out);
  }
}

// The message takes the row as its parameter and the column from iSubItem. Text beyond 511 bytes
// is cut off.
std::string CellText(HWND list, int row, int column) {
  char text[512] = "";
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

}  // namespace

ServiceLog& Log() { return log_; }

std::wstring Utf16(const std::string& utf8) {
  // Length -1 makes the count include the terminator, which the resize below drops: "ab" gives 3
  // units, then 2. If the conversion fails, the count is 0 and the single unit reserved instead is
  // dropped, leaving an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
  wide.resize(wide.size() - 1);
  return wide;
}

// The reverse of Utf16, with the same handling of the terminator and of a failed conversion. Text
// after an embedded zero is not converted.
std::string Utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], n, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

Services ScriptedServices() {
  Services services;
  services.getOpenFileName = ScriptedOpen;
  services.browseForFolder = ScriptedBrowse;
  services.getPathFromIDList = ScriptedPath;
  services.taskMemFree = ScriptedFree;
  services.messageBox = ScriptedBox;
  return services;
}

// The log, the trace sink and the scripted services are in place before Startup runs, so whatever
// Startup calls through them is already captured. The application is held by a raw pointer that
// TearDown deletes.
void MainWindowTest::SetUp() {
  log_ = ServiceLog();
  SetTraceSink(RecordTrace);
  app = new Application();
  app->services = ScriptedServices();
  theApplication = app;
  ASSERT_TRUE(app->Startup(GetModuleHandleA(nullptr)));
  Pump();
}

// The order matters: the window is destroyed while the application object still exists, since its
// messages are handled during destruction. The image list goes after the window whose controls use
// it, and the queue is drained before the delete so that no message, a quit included, is left for
// the next test.
void MainWindowTest::TearDown() {
  if (app != nullptr) {
    // About boxes are owned by the main window and go with it.
    if (app->window != nullptr) DestroyWindow(app->window);
    if (app->imageList != nullptr) ImageList_Destroy(app->imageList);
    if (app->archive.IsOpen()) app->archive.CloseFile();
    Pump();
    delete app;
  }
  app = nullptr;
  theApplication = nullptr;
  SetTraceSink(nullptr);
}

// Handles what is queued now and returns without waiting for more. A quit message is reported
// through the result and, if asked for, its exit code, but it does not stop the draining. The code
// is left unwritten when no quit is met.
bool MainWindowTest::Pump(int* code) {
  bool quit = false;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      if (code != nullptr) *code = static_cast<int>(message.wParam);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return quit;
}

// SendMessageA returns only after the handler has finished, including any scripted dialog it
// opens, so answers must be queued beforehand. Pump then deals with whatever the handler posted.
void MainWindowTest::Command(int id) {
  SendMessageA(Main(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  Pump();
}

// Gives the control the focus, takes it away and gives it back. Pumping after each step lets
// messages posted in response to one change be handled before the next.
void MainWindowTest::FocusLentToADialog(HWND control) {
  SetFocus(control);
  Pump();
  SetFocus(nullptr);
  Pump();
  SetFocus(control);
  Pump();
}

// The answer is queued first because the dialog runs inside Command. An empty path cancels the
// dialog.
void MainWindowTest::OpenThroughMenu(const std::string& path) {
  log_.openAnswers.push_back(path);
  Command(40001);
}

// The checks are the non-fatal kind, as the fatal ones need a function returning void. The path is
// therefore returned even when writing or opening failed.
std::string MainWindowTest::OpenBuilt(const ArchiveBuilder& builder, const std::string& name) {
  std::string path = scratch.Path(name);
  EXPECT_TRUE(builder.WriteTo(path));
  OpenThroughMenu(path);
  EXPECT_TRUE(app->archive.IsOpen()) << path;
  return path;
}

std::string MainWindowTest::DiskFile(const std::string& name, const std::string& content) {
  std::string path = scratch.Path(name);
  EXPECT_TRUE(WriteWholeFile(path, content));
  return path;
}

// One line per message box in the order shown, such as "Error: Error, could not open archive".
std::vector<std::string> MainWindowTest::Texts() {
  std::vector<std::string> texts;
  for (const BoxCall& box : log_.boxes) texts.push_back(box.caption + ": " + box.text);
  return texts;
}

// Reads the names from the open archive itself, in walk order, independently of what the tree and
// list display.
std::vector<std::string> MainWindowTest::Names() {
  std::vector<std::string> names;
  EntryRecord entry;
  EntryWalk walk(app->archive);
  while (walk.Next(entry)) names.push_back(entry.name);
  return names;
}

// Each member's content is derived from its name, so different names get different data: "a/x"
// holds "data of a/x".
ArchiveBuilder MainWindowTest::Named(const std::vector<std::string>& names) {
  ArchiveBuilder builder;
  for (const std::string& name : names) builder.Member(name, "data of " + name);
  return builder;
}

std::vector<std::string> MainWindowTest::TreeOutline() {
  std::vector<std::string> out;
  HTREEITEM root = TreeNext(Tree(), nullptr, TVGN_ROOT);
  if (root == nullptr) return out;
  // The root's text is the path of the opened archive, so a fixed mark stands for it and expected
  // outlines need not know the path.
  out.push_back("*");
  Outline(Tree(), root, " ", out);
  EXPECT_EQ(TreeNext(Tree(), root, TVGN_NEXT), nullptr) << "the root is the only top-level item";
  return out;
}

// Descends one path component at a time, comparing names exactly. For "a/b" it takes "a" from 0 to
// 1, then "b" from 2 to 3, and stops at start 4. An empty string gives the root, and a final slash
// changes nothing. A missing component ends the walk with null and a recorded failure.
HTREEITEM MainWindowTest::TreeItem(const std::string& folder) {
  HTREEITEM item = TreeNext(Tree(), nullptr, TVGN_ROOT);
  size_t start = 0;
  while (item != nullptr && start < folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    std::string name = folder.substr(start, end - start);
    HTREEITEM child = TreeNext(Tree(), item, TVGN_CHILD);
    while (child != nullptr && TreeText(Tree(), child) != name)
      child = TreeNext(Tree(), child, TVGN_NEXT);
    item = child;
    start = end + 1;
  }
  EXPECT_NE(item, nullptr) << "no tree item for \"" << folder << "\"";
  return item;
}

void MainWindowTest::SelectFolder(const std::string& folder) {
  HTREEITEM item = TreeItem(folder);
  // For an unknown folder the item is null, which clears the selection and still satisfies the
  // check below; the failure is then the one TreeItem recorded.
  SendMessageA(Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  Pump();
  ASSERT_EQ(SelectedTreeItem(), item);
}

HTREEITEM MainWindowTest::SelectedTreeItem() { return TreeNext(Tree(), nullptr, TVGN_CARET); }

// Each row becomes its three columns and its image, joined by bars, as in "top.txt|0 kB||file". An
// image that is neither the folder nor the file one appears by its index.
std::vector<std::string> MainWindowTest::Rows() {
  std::vector<std::string> rows;
  int count = static_cast<int>(SendMessageA(ListView(), LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageA(ListView(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    std::string image = item.iImage == app->folderImage ? "folder"
                        : item.iImage == app->fileImage ? "file"
                                                        : "image " + std::to_string(item.iImage);
    rows.push_back(CellText(ListView(), row, 0) + "|" + CellText(ListView(), row, 1) + "|" +
                   CellText(ListView(), row, 2) + "|" + image);
  }
  return rows;
}

// Replaces the selection instead of adding to it, so an empty list of names just clears it. Of
// several rows with the same name, the first is taken. An unknown name ends the call, leaving the
// rows before it selected.
void MainWindowTest::SelectRows(const std::vector<std::string>& names) {
  LVITEMA none = {};
  none.stateMask = LVIS_SELECTED;
  // Index -1 applies the change to every row, and a zero state under the selected mask deselects.
  SendMessageA(ListView(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
               reinterpret_cast<LPARAM>(&none));
  int count = static_cast<int>(SendMessageA(ListView(), LVM_GETITEMCOUNT, 0, 0));
  for (const std::string& name : names) {
    int found = -1;
    for (int row = 0; row < count && found == -1; ++row) {
      if (CellText(ListView(), row, 0) == name) found = row;
    }
    ASSERT_NE(found, -1) << "no row \"" << name << "\"";
    LVITEMA state = {};
    state.state = LVIS_SELECTED;
    state.stateMask = LVIS_SELECTED;
    SendMessageA(ListView(), LVM_SETITEMSTATE, static_cast<WPARAM>(found),
                 reinterpret_cast<LPARAM>(&state));
  }
  Pump();
}

// Builds the memory block of a shell drop and sends it to the list view. In the Ansi form "a" and
// "bc" take 2 + 3 + 1 = 6 bytes, and in the wide form 12. The block belongs to the receiver once
// sent, so the returned handle must not be freed again by the caller.
HGLOBAL MainWindowTest::DropFiles(const std::vector<std::string>& paths, DropForm form) {
  // Each path and its terminator, then one more terminator, in units of the form.
  std::string names;
  for (const std::string& path : paths) {
    if (form == DropForm::Ansi) {
      names += path + '\0';
    } else {
      std::wstring wide = Utf16(path);
      names.append(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
    }
  }
  names.append(form == DropForm::Ansi ? 1 : 2, '\0');
  // GHND zeroes the block, so the header fields not set below, such as the drop point, are zero.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
  EXPECT_NE(memory, nullptr);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset of the names from the start of the block; they are copied directly behind the
  // header.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = form == DropForm::Wide ? TRUE : FALSE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(memory);
  // The program releases the drop with DragFinish.
  SendMessageA(ListView(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  Pump();
  return memory;
}

// Finds this thread's top-level windows whose caption matches exactly. The windows are enumerated
// anew on each call, so the result reflects that moment only.
std::vector<HWND> MainWindowTest::WindowsCaptioned(const std::string& caption) {
  std::vector<HWND> found;
  for (HWND window : ThreadWindows()) {
    if (WindowText(window) == caption) found.push_back(window);
  }
  return found;
}
