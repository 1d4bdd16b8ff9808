// Pellmor.exe's entry point: the one Application, start-up and the message loop, then the end of
// the process.
#include <windows.h>
#include <objbase.h>

#include <new>

#include "support/support.h"
#include "ui/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The Application lives as long as the process and is never released.
  void* memory = AllocBlock(sizeof(Application));
  if (memory == nullptr) ExitProcess(1);
  theApplication = new (memory) Application();
  // The folder browser is a shell object: its thread must have entered a single-threaded COM
  // apartment first. A failure here leaves the browser to report its own.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  theApplication->Run(GetModuleHandleA(nullptr));
  ExitProcess(0);
}
