// Memory blocks on POSIX: calloc gives the zero-filled blocks the engine expects.
#include <cstdlib>

#include "support/support.h"

void* AllocBlock(size_t size) {
  if (size == 0) return nullptr;
  return std::calloc(1, size);
}

void FreeBlock(void* block, size_t /*size*/) { std::free(block); }
