// The application shell: start-up, the message loop, the main window's procedure with its
// layout, reflection and command table, what the panes tell the program, the About boxes and
// the message boxes.
#include "ui/application.h"

#include "resource.h"
#include "support/support.h"
#include "ui/buffers.h"
#include "ui/wide_paths.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

Application* theApplication = nullptr;

namespace {

Application& Owner(void* owner) { return *static_cast<Application*>(owner); }

void FolderSelected(void* owner, const char* path) { Owner(owner).OnFolderSelected(path); }
void RowsChanged(void* owner) { Owner(owner).OnListChanged(); }
void FileDropped(void* owner, const char* path) { Owner(owner).OnDrop(path); }

}  // namespace

bool Application::Run(HINSTANCE instanceHandle) {
  if (!Startup(instanceHandle)) return false;
  // Opened as Explorer's "Open" or "Open with" or a drop on the program's icon does.
  OpenCommandLineArchive(GetCommandLineW());
  return MessageLoop();
}

bool Application::Startup(HINSTANCE instanceHandle) {
  if (instanceHandle == nullptr) return false;
  instance = instanceHandle;
  UseFrontEndCodePages();

  // The panes exist, without windows, before the main window: it may be sized while it is being
  // created, and a wrapper without a window ignores the layout.
  tree = FolderTree();
  list = FileList();

  INITCOMMONCONTROLSEX classes = {};
  classes.dwSize = sizeof classes;
  classes.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&classes);

  window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
  if (window == nullptr) return false;
  if (!CenterOnScreen()) return false;
  Show();
  dpi = Dpi();
  SetSmallIcon();
  if (!MakeImageList(dpi)) return false;

  if (!tree.Open(GetDlgItem(window, IDC_FOLDER_TREE), imageList, folderImage, openFolderImage,
                 {this, FolderSelected})) {
    return false;
  }
  if (!list.Open(GetDlgItem(window, IDC_FILE_LIST), imageList, fileImage, folderImage,
                 {this, RowsChanged, FileDropped}, dpi)) {
    return false;
  }

  // The Archive is a member of the Application, created with it, with no archive open.
  return true;
}

bool Application::MessageLoop() {
  // No dialog keyboard handling: neither dialog moves the focus with Tab or presses a button with
  // Enter or Esc.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

int Application::AddIcon(int number) {
  // The image of the list's own size, so that none is stretched from another.
  int cx = 0;
  int cy = 0;
  ImageList_GetIconSize(imageList, &cx, &cy);
  HICON icon = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(number), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
  if (icon == nullptr) {
    Trace("Could not load icon %d\n", number);
    return -1;
  }
  int index = ImageList_ReplaceIcon(imageList, -1, icon);
  DestroyIcon(icon);
  if (index < 0) Trace("Could not add icon %d\n", number);
  return index;
}

bool Application::MakeImageList(int forDpi) {
  int size = ScaleToDpi(16, forDpi);
  HIMAGELIST made = ImageList_Create(size, size, ILC_COLOR8 | ILC_MASK, 0, 10);
  if (made == nullptr) {
    Trace("Could not make imagelist\n");
    return false;
  }
  HIMAGELIST old = imageList;
  imageList = made;
  // The same three images in the same order: the indices that rows and items carry stay valid.
  int folder = AddIcon(IDI_FOLDER);
  int openFolder = folder < 0 ? -1 : AddIcon(IDI_FOLDER_OPEN);
  int file = openFolder < 0 ? -1 : AddIcon(IDI_FILE);
  if (file < 0) {
    ImageList_Destroy(made);
    imageList = old;
    return false;
  }
  folderImage = folder;
  openFolderImage = openFolder;
  fileImage = file;
  if (old != nullptr) {
    tree.SetImageList(imageList);
    list.SetImageList(imageList);
    ImageList_Destroy(old);
  }
  return true;
}

void Application::SetSmallIcon() {
  // The picture drawn at the caption's size, not one stretched from another size.
  int size = ScaleToDpi(16, dpi);
  HICON icon = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(IDI_PELLMOR), IMAGE_ICON, size, size, LR_SHARED));
  if (icon != nullptr) SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void Application::OnDpiChanged(int newDpi, const RECT& suggested) {
  if (newDpi <= 0 || newDpi == dpi) return;
  int oldDpi = dpi;
  dpi = newDpi;
  list.RescaleColumns(oldDpi, newDpi);
  MakeImageList(newDpi);
  SetSmallIcon();
  // The new size lays the panes out again, with the margins of the new DPI.
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Application::OnFolderSelected(const char* path) {
  selectionMode = SelectionMode::Folder;
  if (path == nullptr) {
    // Listing the top level in its place would show another folder's content under its name.
    list.DeleteAll();
    Trace("Folder path does not fit\n");
    return;
  }
  list.ListFolder(archive, path);
  Trace("Changing folder to: \"%s\"\n", path);
}

void Application::OnListChanged() { selectionMode = SelectionMode::Items; }

bool Application::RefreshList() {
  char path[kPathBufferSize];
  if (!tree.SelectedPath(path, sizeof path)) return false;
  list.ListFolder(archive, path);
  return true;
}

bool Application::OnAbout() {
  HWND about =
      CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_ABOUT), window, AboutDialogProc, 0);
  if (about == nullptr) return false;
  int x = CenterX();
  int y = CenterY();
  Window box;
  box.Attach(about);
  box.CenterAt(x, y);
  box.Show();
  return true;
}

bool Application::ShowInfo(const char* caption, const char* text) {
  services.messageBox(window, text, caption, MB_OK);
  return true;
}

bool Application::ShowError(const char* text) {
  services.messageBox(window, text, "Error", MB_OK);
  return false;
}

void Application::OnCommand(int id) {
  switch (id) {
    case IDM_OPEN: OnOpen(); break;
    case IDM_CLOSE: PostQuitMessage(0); break;
    case IDM_EXTRACT: OnExtract(); break;
    case IDM_ABOUT: OnAbout(); break;
    case IDM_CLEANUP: OnCleanup(); break;
    case IDM_DELETE: OnDelete(); break;
    case IDM_INSERT: OnInsert(); break;
    default: break;  // "Edit", "View" and anything else
  }
}

void Application::LayOut(HWND main, int clientHeight) {
  int height = clientHeight - ScaleToDpi(6, dpi);
  RECT outer;
  if (!GetWindowRect(main, &outer)) return;
  tree.SetHeight(height);
  list.SetHeight(height);
  // The list's right edge follows the window's, 8 pixels (at 96 DPI) inside its outer edge.
  list.SetRightEdge(outer.right - ScaleToDpi(8, dpi));
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Application* app = theApplication;
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_SIZE:
      // Minimizing and maximizing leave the panes as they are.
      if (wParam == SIZE_RESTORED && app != nullptr) app->LayOut(dialog, HIWORD(lParam));
      return FALSE;
    case WM_CLOSE:
      // The window stays; the process ends after the loop.
      PostQuitMessage(0);
      return FALSE;
    case WM_DPICHANGED:
      if (app == nullptr || lParam == 0) return FALSE;
      app->OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return TRUE;
    case WM_NOTIFY: {
      // Each control handles its own notifications: send them back to the sender. The answer to
      // the sender is 0, so the tree's selection always moves.
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->hwndFrom != nullptr && header->hwndFrom != dialog) {
        SendMessageA(header->hwndFrom, WM_NOTIFY, wParam, lParam);
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == 0 && app != nullptr) app->OnCommand(LOWORD(wParam));
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDOK) {
        DestroyWindow(dialog);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}
