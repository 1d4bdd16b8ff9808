// What every fuzz target shares: the in-memory store set up afresh for each input, the checks
// that stop a run with a message, and reading a member back for comparisons.
#ifndef PELLMOR_FUZZ_FUZZ_SUPPORT_H
#define PELLMOR_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive_internals.h"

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

// The archive as a reader sees it, decoded straight from the file's bytes without the engine: a
// second reading to hold the engine's against, and to see what an edit left on disk while the
// Archive that made it still holds the file.
struct ParsedEntry {
  uint32_t entryPos;
  std::string name;  // all nameLength bytes
  uint32_t storedSize, secondSize, dataOffset, extra1, extra2, extra3;
};
struct ParsedArchive {
  bool opens = false;  // Open would succeed
  uint32_t headerSize = 0;
  uint32_t indexOffset = 0;
  uint32_t headerExtra = 0;
  uint32_t count = 0;
  bool wholeIndex = false;  // all `count` entries can be read
  std::vector<ParsedEntry> entries;
};
ParsedArchive ParseArchive(const std::string& bytes);
ParsedArchive ParseArchiveFile();  // the file at kFuzzArchivePath

// Runs one rfa command (CommandList, CommandExtract, ...) with the given arguments, its output
// on stdout and stderr discarded; returns its exit status.
// `output`, when given, receives what the command wrote on stdout.
int FuzzRunCommand(int (*command)(int, char**), const std::vector<std::string>& args,
                   std::string* output = nullptr, std::string* errors = nullptr);

#endif
