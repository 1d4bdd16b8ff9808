// Shared fuzz harness pieces.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "engine/file_memory.h"

namespace {
// Members larger than this are not read back: the walk stays fast on inputs that claim huge
// blocks inside a small file.
constexpr uint32_t kMaxContentCompared = 1u << 20;
}  // namespace

void FuzzCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", condition, file, line);
  std::abort();
}

void FuzzStartWith(const uint8_t* data, size_t size) {
  MemoryFilesReset(kFuzzCapacity);
  FUZZ_CHECK(MemoryFilePut(kFuzzArchivePath, data, size));
}

bool FuzzReadBlock(Archive& archive, uint32_t offset, uint32_t size, std::string& content) {
  content.clear();
  if (size == 0) return true;  // nothing to read, wherever the block claims to lie
  uint32_t fileSize = archive.Size();
  if (fileSize == kFileSizeError || offset > fileSize || size > fileSize - offset) return false;
  if (size > kMaxContentCompared) return false;
  content.resize(size);
  return archive.Seek(offset) && archive.Read(&content[0], size) == size;
}

std::vector<SeenEntry> FuzzWalk(Archive& archive, bool withContent) {
  std::vector<SeenEntry> seen;
  EntryRecord record;
  IndexCursor* found = archive.FindFile(nullptr, record);
  if (found == nullptr) return seen;
  FUZZ_CHECK(found == &archive.cursor);
  IndexCursor walk = *found;
  do {
    FUZZ_CHECK(record.nameLength <= kMaxReadNameLength);
    FUZZ_CHECK(record.name[record.nameLength] == '\0');
    FUZZ_CHECK(record.entryLength == record.nameLength + kEntryFixedSize);
    FUZZ_CHECK(walk.nextPos == record.entryPos + record.entryLength);
    FUZZ_CHECK(walk.entriesRead == seen.size() + 1);
    SeenEntry entry{std::string(record.name, record.nameLength), record.entryPos,
                    record.storedSize, record.dataOffset, false, std::string()};
    if (withContent) {
      entry.readable = FuzzReadBlock(archive, record.dataOffset, record.storedSize, entry.content);
    }
    seen.push_back(entry);
  } while (archive.NextFile(record, &walk) != nullptr);
  FUZZ_CHECK(seen.size() <= archive.entryCount);
  return seen;
}

int FuzzRunCommand(int (*command)(int, char**), const std::vector<std::string>& args) {
  // Only the C streams are swapped: sanitizer reports go to file descriptor 2 directly and
  // libFuzzer keeps the stream it took at start-up, so a crash inside the command still shows.
  static FILE* discard = std::fopen("/dev/null", "w");
  FUZZ_CHECK(discard != nullptr);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  FILE* out = stdout;
  FILE* err = stderr;
  stdout = discard;
  stderr = discard;
  int status = command(static_cast<int>(copies.size()), argv.data());
  stdout = out;
  stderr = err;
  return status;
}
