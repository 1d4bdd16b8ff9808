// The real modal services: comdlg32, shell32, ole32 and user32.
#include "ui/services.h"

Services SystemServices() {
  Services services;
  services.getOpenFileName = GetOpenFileNameW;
  services.browseForFolder = SHBrowseForFolderW;
  services.getPathFromIDList = SHGetPathFromIDListW;
  services.taskMemFree = CoTaskMemFree;
  services.messageBox = MessageBoxA;
  return services;
}
