// The modal services the program asks the user through: the open-file dialog, the folder
// browser and message boxes. The Application calls them only through this table, so a test can
// answer the dialogs and read the message boxes without a user.
#ifndef PELLMOR_UI_SERVICES_H
#define PELLMOR_UI_SERVICES_H

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

struct Services {
  BOOL(WINAPI* getOpenFileName)(LPOPENFILENAMEA dialog);
  PIDLIST_ABSOLUTE(WINAPI* browseForFolder)(LPBROWSEINFOA browser);
  BOOL(WINAPI* getPathFromIDList)(PCIDLIST_ABSOLUTE item, LPSTR path);
  void(WINAPI* taskMemFree)(LPVOID memory);
  int(WINAPI* messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
};

// The table with the real Win32 calls.
Services SystemServices();

#endif
