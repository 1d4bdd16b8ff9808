// What every fuzz target shares: the in-memory store set up afresh for each input, the checks
// that stop a run with a message, and reading a member back for comparisons.
#ifndef PELLMOR_FUZZ_FUZZ_SUPPORT_H
#define PELLMOR_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive.h"

// The archive under test always lives here.
constexpr const char* kFuzzArchivePath = "/archive.rfa";
// Room for the archive and whatever the operations write: small enough that an index offset far
// beyond the end of a tiny input runs into a full disk instead of allocating gigabytes.
constexpr uint64_t kFuzzCapacity = 4u << 20;

// A failed check prints where and what, then aborts, which libFuzzer reports as a crash.
[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))

// Empties the store and writes the input as the archive file.
void FuzzStartWith(const uint8_t* data, size_t size);

// One entry as a walk saw it, and the member's bytes when they could be read (`readable`).
struct SeenEntry {
  std::string name;
  uint32_t entryPos;
  uint32_t storedSize;
  uint32_t dataOffset;
  bool readable;
  std::string content;
};

// Walks the open archive with a cursor of its own, the way every listing does, checking what
// each record holds. `withContent` also reads every member's bytes (for small members).
std::vector<SeenEntry> FuzzWalk(Archive& archive, bool withContent);

// The member's bytes read straight from the archive file; false when the block does not lie
// wholly inside the file. An empty block is always readable.
bool FuzzReadBlock(Archive& archive, uint32_t offset, uint32_t size, std::string& content);

// Runs one rfa command (CommandList, CommandExtract, ...) with the given arguments, its output
// on stdout and stderr discarded; returns its exit status.
int FuzzRunCommand(int (*command)(int, char**), const std::vector<std::string>& args);

#endif
