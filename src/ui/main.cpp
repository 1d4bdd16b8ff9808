// Pellmor.exe's entry point: the one Application, start-up and the message loop, then the end of
// the process.
#include <windows.h>

#include <new>

#include "support/support.h"
#include "ui/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The Application lives as long as the process and is never released.
  void* memory = AllocBlock(sizeof(Application));
  if (memory == nullptr) ExitProcess(1);
  theApplication = new (memory) Application();
  theApplication->Run(GetModuleHandleA(nullptr));
  ExitProcess(0);
}
