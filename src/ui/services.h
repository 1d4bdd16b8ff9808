// The modal services the program asks the user through: the open-file dialog, the folder
// browser and message boxes. The Application calls them only through this table, so a test can
// answer the dialogs and read the message boxes without a user. The dialogs are the UTF-16 ones,
// whose paths spell every folder; the message boxes show the program's own texts.
#ifndef PELLMOR_UI_SERVICES_H
#define PELLMOR_UI_SERVICES_H

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

struct Services {
  BOOL(WINAPI* getOpenFileName)(LPOPENFILENAMEW dialog);
  PIDLIST_ABSOLUTE(WINAPI* browseForFolder)(LPBROWSEINFOW browser);
  BOOL(WINAPI* getPathFromIDList)(PCIDLIST_ABSOLUTE item, LPWSTR path);
  void(WINAPI* taskMemFree)(LPVOID memory);
  int(WINAPI* messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
};

// The table with the real Win32 calls.
Services SystemServices();

#endif
