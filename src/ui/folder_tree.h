// FolderTree: the pane on the left of the main window. One root item stands for the archive;
// below it one item per distinct folder of the entry names, in the order the index first names
// them. Items carry nothing but text and images: the program reads their texts back from the
// control whenever it needs a folder's path. The pane fills itself from an open archive and
// handles its own notifications, telling its owner which folder the user selected.
#ifndef PELLMOR_UI_FOLDER_TREE_H
#define PELLMOR_UI_FOLDER_TREE_H

#include <windows.h>
#include <commctrl.h>

#include <cstddef>

#include "pellmor/archive.h"
#include "ui/name_table.h"
#include "ui/window.h"

class FolderTree : public Window {
 public:
  // What the pane tells its owner.
  struct Listener {
    void* owner = nullptr;
    // The user selected a folder: its folder path (see ItemPath; the empty path for the root and
    // for no item at all), or nullptr when the item's path cannot be composed.
    void (*folderSelected)(void* owner, const char* path) = nullptr;
  };

  // Takes over the tree control of the main window: TreeSubclassProc in front of it, the shared
  // image list and the two folder images. False when there is no control.
  bool Open(HWND control, HIMAGELIST images, int image, int selectedImage, Listener listener);
  // Replaces every item with a root of `rootText` and `rootImage` and the folders of the
  // archive's entry names. An entry that cannot be read ends the walk; the folders found so far
  // stay. False when the old items cannot be removed. The rebuild tells the owner nothing: a
  // control that reports the loss of its selected item (real Windows does) is not heard.
  bool Fill(Archive& archive, const char* rootText, int rootImage);
  // A notification of the control's, reflected back to it by the main window.
  void OnNotify(const NMHDR* header);

  // The item's whole text into the buffer; false (buffer empty) when the item cannot be read or
  // its text does not fit in capacity - 1 bytes. A cut text never stands in for the real one.
  bool GetItemText(char* buffer, size_t capacity, HTREEITEM item);
  HTREEITEM GetRootItem();
  HTREEITEM GetNextSibling(HTREEITEM item);
  HTREEITEM GetFirstChild(HTREEITEM item);
  HTREEITEM GetParentItem(HTREEITEM item);
  HTREEITEM GetSelectedItem();
  // Removes the root item and everything below it; true when the tree is empty afterwards.
  bool DeleteAll();
  // The child of `parent` (the top-level items for none) whose text equals `text` byte for byte.
  HTREEITEM FindChild(const char* text, HTREEITEM parent);
  // Adds an item as the last child of `parent` (a top-level item for none); none on failure.
  HTREEITEM InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent);
  void InsertRoot(const char* text, int image);
  // Finds or creates the items for the folders of an entry name and returns the deepest.
  HTREEITEM EnsurePath(const char* entryName);
  // Between these two, EnsurePath answers from `table` (empty at the start, owned by the caller)
  // instead of reading every sibling's text back from the control. Begin right after InsertRoot:
  // the table must hold every child below the root, so nothing but EnsurePath may add items
  // until EndFill.
  void BeginFill(NameTable* table);
  void EndFill();
  // The folder path of an item: the item texts from the top-level folder down, each followed by
  // "/". The root's path is the empty path, the archive's top level. False with an empty buffer
  // for no item, for an unreadable item and when the path does not fit in capacity - 1 bytes.
  bool ItemPath(char* buffer, size_t capacity, HTREEITEM item);
  // ItemPath of the selected item; false with the buffer untouched when nothing is selected.
  bool SelectedPath(char* buffer, size_t capacity);
  bool SetImageList(HIMAGELIST images);
  void SetFolderImages(int image, int selectedImage);

  HTREEITEM root = nullptr;
  int folderImage = 0;
  int openFolderImage = 0;

 private:
  friend LRESULT CALLBACK TreeSubclassProc(HWND, UINT, WPARAM, LPARAM);

  HTREEITEM NextItem(HTREEITEM item, UINT relation);
  // FindChild for EnsurePath: from the table while a fill is on, else by reading the siblings.
  HTREEITEM FindFolder(const char* text, HTREEITEM parent);
  // Files a child that EnsurePath has just inserted; the table stops on a shortage of memory.
  void RememberFolder(HTREEITEM child, HTREEITEM parent);

  // During a fill: (parent item, the child's text as the control gives it back) -> the first
  // such child. None otherwise.
  NameTable* children_ = nullptr;
  Listener listener_;
  bool filling_ = false;           // Fill is at work: selection changes are its own
  WNDPROC controlProc_ = nullptr;  // the control's own procedure, behind TreeSubclassProc
};

// The tree control's procedure while the pane has it: the pane's notifications, then the
// control's own procedure.
LRESULT CALLBACK TreeSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Copies the text before the first `separator` into output and returns its length (0 for an
// empty component). 0 with the output unchanged when there is no separator; -1 with the output
// unchanged when the component does not fit in capacity - 1 bytes.
int NextComponent(char* output, size_t capacity, const char* text, char separator);

#endif
