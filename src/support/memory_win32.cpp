// Memory blocks on Windows: freshly committed pages from the virtual-memory service, which arrive
// zero-filled and go back whole.
#include <windows.h>

#include "support/support.h"

void* AllocBlock(size_t size) {
  if (size == 0) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void FreeBlock(void* block, size_t /*size*/) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}
