// The outputs of one extraction, decided before anything is written: which members of the
// extraction were given the same output file, or the same name as a file and as a directory.
// Outputs are compared as the file system compares names (FileNameFold: letter case ignored on
// Windows, byte for byte elsewhere). The first member to claim an output keeps it; that is the
// one that a lookup by name finds, where the names themselves are equal.
#ifndef PELLMOR_ENGINE_EXTRACTION_PLAN_H
#define PELLMOR_ENGINE_EXTRACTION_PLAN_H

#include <cstddef>
#include <cstdint>

#include "pellmor/status.h"
#include "support/support.h"

class ExtractionPlan {
 public:
  ExtractionPlan() = default;
  ExtractionPlan(const ExtractionPlan&) = delete;
  ExtractionPlan& operator=(const ExtractionPlan&) = delete;

  // Claims the output `relative` (levels with "/" between them, as it is composed below the
  // destination) for the member `name`. None when no output claimed before it is the same file,
  // a file where this output needs a directory, or a directory where this output would be a
  // file; the output and its directories are then taken. Collision otherwise, with `earlier`
  // naming the member that claimed the other output (valid until the next Claim). NoMemory when
  // the plan cannot grow.
  ArchiveError Claim(const char* relative, const char* name, const char*& earlier);

 private:
  // 8 bytes, so that the claims of tens of thousands of members stay small.
  struct Slot {
    uint32_t key;   // offset of the folded path (with its terminator) in pool_, + 1; 0: empty
    uint32_t name;  // offset of the claiming member's name in pool_, | kDirectory for a directory
  };
  static constexpr uint32_t kDirectory = 0x80000000u;

  // The slot of the folded path, or the empty slot where it would go.
  Slot& Find(const char* key, size_t length, uint32_t hash);
  bool Insert(const char* key, size_t length, uint32_t hash, uint32_t name, bool directory);
  // Insert for a folded path stored in pool_ already, at `at`.
  bool InsertStored(uint32_t at, size_t length, uint32_t hash, uint32_t name, bool directory);
  bool Grow();
  // Copies n bytes and a terminator into the pool; false when it cannot grow.
  bool Store(const char* text, size_t n, uint32_t& at);

  MemoryBlock slots_;
  uint32_t slotCount_ = 0;  // a power of two, or 0 before the first claim
  uint32_t used_ = 0;
  MemoryBlock pool_;
  uint32_t poolUsed_ = 0;
};

#endif
