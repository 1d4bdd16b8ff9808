// The folder tree: its operations on the tree control, the walk that turns entry names into
// folder items, and the notifications that tell the owner which folder is selected.
#include "ui/folder_tree.h"

#include "support/support.h"
#include "ui/buffers.h"

bool FolderTree::Open(HWND control, HIMAGELIST images, int image, int selectedImage,
                      Listener listener) {
  if (!Attach(control)) return false;
  listener_ = listener;
  // The procedure finds the pane through the control before it receives its first message.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  controlProc_ = Subclass(TreeSubclassProc);
  SetImageList(images);
  SetFolderImages(image, selectedImage);
  return true;
}

bool FolderTree::Fill(Archive& archive, const char* rootText, int rootImage) {
  filling_ = true;
  bool emptied = DeleteAll();
  if (emptied) {
    InsertRoot(rootText, rootImage);
    NameTable folders;
    BeginFill(&folders);
    EntryRecord entry;
    EntryWalk walk(archive);
    while (walk.Next(entry)) EnsurePath(entry.name);
    EndFill();
  }
  filling_ = false;
  return emptied;
}

void FolderTree::OnNotify(const NMHDR* header) {
  // The selection is about to move: the control still selects the old item, so the folder is
  // the new item that the notification carries.
  if (header == nullptr || header->code != TVN_SELCHANGINGA || filling_) return;
  Trace("select changed\n");
  if (listener_.folderSelected == nullptr) return;
  HTREEITEM item = reinterpret_cast<const NMTREEVIEWA*>(header)->itemNew.hItem;
  char path[kPathBufferSize];
  // No item at all gives the empty path, the top level.
  bool composed = ItemPath(path, sizeof path, item) || item == nullptr;
  listener_.folderSelected(listener_.owner, composed ? path : nullptr);
}

LRESULT CALLBACK TreeSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FolderTree* tree = reinterpret_cast<FolderTree*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NOTIFY) tree->OnNotify(reinterpret_cast<const NMHDR*>(lParam));
  return CallWindowProcA(tree->controlProc_, window, message, wParam, lParam);
}

bool FolderTree::GetItemText(char* buffer, size_t capacity, HTREEITEM item) {
  if (capacity == 0) return false;
  buffer[0] = '\0';
  char probe[kTextProbeSize];
  probe[0] = '\0';
  TVITEMA query = {};
  query.mask = TVIF_HANDLE | TVIF_TEXT;
  query.hItem = item;
  query.pszText = probe;
  query.cchTextMax = static_cast<int>(sizeof probe);
  if (item == nullptr || !SendMessageA(window, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query))) {
    return false;
  }
  // The control may answer with a pointer to its own copy of the text instead of filling ours.
  const char* text = query.pszText != nullptr ? query.pszText : probe;
  return TextCopyBounded(buffer, capacity, text);
}

HTREEITEM FolderTree::NextItem(HTREEITEM item, UINT relation) {
  if (window == nullptr) return nullptr;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(window, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM FolderTree::GetRootItem() { return NextItem(nullptr, TVGN_ROOT); }
HTREEITEM FolderTree::GetNextSibling(HTREEITEM item) { return NextItem(item, TVGN_NEXT); }
HTREEITEM FolderTree::GetFirstChild(HTREEITEM item) { return NextItem(item, TVGN_CHILD); }
HTREEITEM FolderTree::GetParentItem(HTREEITEM item) { return NextItem(item, TVGN_PARENT); }
HTREEITEM FolderTree::GetSelectedItem() { return NextItem(nullptr, TVGN_CARET); }

bool FolderTree::DeleteAll() {
  HTREEITEM top = GetRootItem();
  if (top == nullptr) return true;
  if (!SendMessageA(window, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(top))) return false;
  root = nullptr;
  return true;
}

HTREEITEM FolderTree::FindChild(const char* text, HTREEITEM parent) {
  char candidateText[kItemTextSize];
  HTREEITEM candidate = parent != nullptr ? GetFirstChild(parent) : root;
  for (; candidate != nullptr; candidate = GetNextSibling(candidate)) {
    // A text that cannot be read whole (the root's disk path may be long) matches nothing.
    if (GetItemText(candidateText, sizeof candidateText, candidate) &&
        TextCompare(candidateText, text) == 0) {
      return candidate;
    }
  }
  return nullptr;
}

HTREEITEM FolderTree::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent) {
  if (window == nullptr) return nullptr;
  TVINSERTSTRUCTA insert = {};
  insert.hParent = parent != nullptr ? parent : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<char*>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(window, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

void FolderTree::InsertRoot(const char* text, int image) {
  root = InsertItem(text, image, image, nullptr);
}

HTREEITEM FolderTree::EnsurePath(const char* entryName) {
  HTREEITEM current = root;
  const char* position = entryName;
  char component[kItemTextSize];
  for (;;) {
    // The file's own name has no "/" after it and never becomes an item. An empty component
    // ("/a", "a//b") ends the walk, and so does a folder name longer than an item text may be:
    // it gets no item, since a cut name would stand for a folder the archive does not have.
    int n = NextComponent(component, sizeof component, position, '/');
    if (n <= 0) return current;
    HTREEITEM child = FindFolder(component, current);
    if (child == nullptr) {
      child = InsertItem(component, folderImage, openFolderImage, current);
      // Without the child the rest of the name has no place to go.
      if (child == nullptr) return current;
      RememberFolder(child, current);
    }
    position += n + 1;
    current = child;
  }
}

void FolderTree::BeginFill(NameTable* table) { children_ = table; }

void FolderTree::EndFill() { children_ = nullptr; }

HTREEITEM FolderTree::FindFolder(const char* text, HTREEITEM parent) {
  // Without a root the search runs over the top-level items, which the table does not hold.
  if (children_ == nullptr || parent == nullptr) return FindChild(text, parent);
  // The table answers exactly as FindChild would: it holds every child of the parent, keyed by
  // the text that FindChild reads back and compares, and items are only ever appended, so the
  // first child with a text stays the first.
  uintptr_t child = 0;
  if (!children_->Find(reinterpret_cast<uintptr_t>(parent), text, TextLength(text), &child)) {
    return nullptr;
  }
  return reinterpret_cast<HTREEITEM>(child);
}

void FolderTree::RememberFolder(HTREEITEM child, HTREEITEM parent) {
  if (children_ == nullptr || parent == nullptr) return;
  // Filed under the text the control gives back, which is what FindChild compares; a text that
  // cannot be read back whole matches nothing there, so it is not filed at all.
  char text[kItemTextSize];
  if (!GetItemText(text, sizeof text, child)) return;
  if (!children_->Add(reinterpret_cast<uintptr_t>(parent), text, TextLength(text),
                      reinterpret_cast<uintptr_t>(child))) {
    // A table that misses a child would answer "none" for it: search the control from now on.
    EndFill();
  }
}

namespace {

// Puts `component` and "/" in front of the text in buffer; false (buffer unchanged) when the
// result does not fit.
bool PrependFolder(char* buffer, size_t capacity, const char* component) {
  size_t used = TextLength(buffer);
  size_t add = TextLength(component) + 1;
  if (used + add + 1 > capacity) return false;
  for (size_t i = used + 1; i > 0; --i) buffer[i - 1 + add] = buffer[i - 1];
  CopyBytes(buffer, component, add - 1);
  buffer[add - 1] = '/';
  return true;
}

}  // namespace

bool FolderTree::ItemPath(char* buffer, size_t capacity, HTREEITEM item) {
  if (capacity == 0) return false;
  buffer[0] = '\0';
  Trace("Changed folder\n");
  if (item == nullptr) return false;
  // The root stands for the archive itself; its text is a disk path, not a folder. Its folder
  // path is the empty path, so that listing, inserting and deleting work on the top level.
  char text[kItemTextSize];
  for (HTREEITEM at = item; at != nullptr && at != root; at = GetParentItem(at)) {
    if (!GetItemText(text, sizeof text, at) || !PrependFolder(buffer, capacity, text)) {
      buffer[0] = '\0';
      return false;
    }
  }
  return true;
}

bool FolderTree::SelectedPath(char* buffer, size_t capacity) {
  HTREEITEM item = GetSelectedItem();
  if (item == nullptr) return false;
  return ItemPath(buffer, capacity, item);
}

bool FolderTree::SetImageList(HIMAGELIST images) {
  if (window == nullptr) return false;
  SendMessageA(window, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  return true;
}

void FolderTree::SetFolderImages(int image, int selectedImage) {
  folderImage = image;
  openFolderImage = selectedImage;
}

int NextComponent(char* output, size_t capacity, const char* text, char separator) {
  const char* end = FindChar(text, separator);
  if (end == nullptr) return 0;
  size_t n = static_cast<size_t>(end - text);
  if (capacity == 0 || n > capacity - 1) return -1;
  CopyBytes(output, text, n);
  output[n] = '\0';
  return static_cast<int>(n);
}
