// Shared fuzz harness pieces.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "memory_files/memory_files.h"
#include "engine/format.h"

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
  // The offset is compared first so that fileSize - offset cannot wrap. Testing offset + size
  // instead would accept offset 10 with size 0xFFFFFFFF, because the 32-bit sum wraps to 9.
  if (fileSize == kFileSizeError || offset > fileSize || size > fileSize - offset) return false;
  if (size > kMaxContentCompared) return false;
  content.resize(size);
  // A failed seek or short read returns false with content already resized, so callers must go by
  // the result and not by the length of content.
  return FileOf(archive).Seek(offset) && FileOf(archive).Read(&content[0], size) == size;
}

std::vector<SeenEntry> FuzzWalk(Archive& archive, bool withContent) {
  std::vector<SeenEntry> seen;
  EntryRecord record;
  EntryWalk walk(archive);
  // Entries lie back to back after the count word: the first record must start here, and each
  // later one exactly where the one before it ended.
  uint32_t expectedPos = archive.header().indexOffset + kWordSize;
  while (walk.Next(record)) {
    FUZZ_CHECK(record.nameLength <= kMaxReadNameLength);
    FUZZ_CHECK(record.name[record.nameLength] == '\0');
    FUZZ_CHECK(record.entryLength == record.nameLength + kEntryFixedSize);
    FUZZ_CHECK(record.entryPos == expectedPos);
    // Checked before the push_back, so the place is zero-based: 0 for the first record.
    FUZZ_CHECK(walk.Place() == seen.size());
    expectedPos = record.entryPos + record.entryLength;
    // Built with an explicit length, so zero bytes inside a name survive; targets that want the
    // name as a C string cut it with c_str().
    SeenEntry entry{std::string(record.name, record.nameLength),
                    record.entryPos,
                    record.storedSize,
                    record.dataOffset,
                    false,
                    std::string()};
    if (withContent) {
      entry.readable = FuzzReadBlock(archive, record.dataOffset, record.storedSize, entry.content);
    }
    seen.push_back(entry);
  }
  // A damaged index may end the walk early, so fewer entries than the header count are accepted,
  // but not more. The walk's own verdict must then agree with the archive's status.
  FUZZ_CHECK(seen.size() <= archive.entryCount());
  FUZZ_CHECK(walk.Failed() == (archive.status().error() == ArchiveError::IndexUnreadable));
  return seen;
}

namespace {
// Does no bounds check: the caller must have made sure that four bytes from `at` lie inside
// `bytes`.
uint32_t WordAt(const std::string& bytes, uint64_t at) {
  return DecodeWord(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}
}  // namespace

// Fills the result stage by stage and returns at the first thing that does not fit, so the fields
// and entries decoded up to that point remain for the caller to compare.
ParsedArchive ParseArchive(const std::string& bytes) {
  ParsedArchive parsed;
  const uint64_t size = bytes.size();
  // The version text ends at the first pair of spaces from offset 1 on within the first 128
  // bytes; the two header words follow it.
  uint64_t pair = 0;
  // `pair` ends up at the second space, which is at least 2, so 0 can mean that none was found.
  // For "RFA large  " it is 10, and the header words start at 11 and 15.
  for (uint64_t i = 2; i < kVersionScanLimit && i < size; ++i) {
    if (bytes[i - 1] == ' ' && bytes[i] == ' ') {
      pair = i;
      break;
    }
  }
  if (pair == 0 || pair + 1 + kHeaderWordsSize > size) return parsed;
  parsed.headerSize = static_cast<uint32_t>(pair + 1 + kHeaderWordsSize);
  parsed.indexOffset = WordAt(bytes, pair + 1);
  parsed.headerExtra = WordAt(bytes, pair + 5);
  // Widened to 64 bits so that an offset near the 32-bit limit cannot wrap past the size test.
  if (parsed.indexOffset > kMaxFilePosition || uint64_t{parsed.indexOffset} + kWordSize > size) {
    return parsed;
  }
  parsed.count = WordAt(bytes, parsed.indexOffset);
  if (parsed.count > kMaxEntryCount) return parsed;
  parsed.opens = true;
  uint64_t at = uint64_t{parsed.indexOffset} + kWordSize;
  for (uint32_t i = 0; i < parsed.count; ++i) {
    if (at > kMaxFilePosition || at + kWordSize > size) return parsed;
    uint32_t nameLength = WordAt(bytes, at);
    // Once the whole record is known to fit, the reads below need no checks. With `at` 100 and a
    // name of 5 bytes, the six words start at 109 and end at 133, where the next entry begins.
    if (nameLength > kMaxReadNameLength || at + kEntryFixedSize + nameLength > size) return parsed;
    ParsedEntry entry;
    entry.entryPos = static_cast<uint32_t>(at);
    entry.name = bytes.substr(at + kWordSize, nameLength);
    uint64_t words = at + kWordSize + nameLength;
    entry.storedSize = WordAt(bytes, words);
    entry.secondSize = WordAt(bytes, words + 4);
    entry.dataOffset = WordAt(bytes, words + 8);
    entry.extra1 = WordAt(bytes, words + 12);
    entry.extra2 = WordAt(bytes, words + 16);
    entry.extra3 = WordAt(bytes, words + 20);
    parsed.entries.push_back(entry);
    at += kEntryFixedSize + nameLength;
  }
  parsed.wholeIndex = true;
  return parsed;
}

ParsedArchive ParseArchiveFile() {
  std::string bytes;
  FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, bytes));
  return ParseArchive(bytes);
}

// `errors`, when given, receives what the command wrote on stderr. The arguments are passed as
// they are, so argv[0] is the first argument and not a program name.
int FuzzRunCommand(int (*command)(int, char**), const std::vector<std::string>& args,
                   std::string* output, std::string* errors) {
  // Only the C streams are swapped: sanitizer reports go to file descriptor 2 directly and
  // libFuzzer keeps the stream it took at start-up, so a crash inside the command still shows.
  static FILE* discard = std::fopen("/dev/null", "w");
  FUZZ_CHECK(discard != nullptr);
  char* captured = nullptr;
  size_t capturedSize = 0;
  FILE* capture = output != nullptr ? open_memstream(&captured, &capturedSize) : nullptr;
  FUZZ_CHECK(output == nullptr || capture != nullptr);
  char* capturedErrors = nullptr;
  size_t capturedErrorsSize = 0;
  FILE* errorCapture =
      errors != nullptr ? open_memstream(&capturedErrors, &capturedErrorsSize) : nullptr;
  FUZZ_CHECK(errors == nullptr || errorCapture != nullptr);
  // The command takes writable strings, so it gets copies; argv points into them, and they must
  // stay unchanged until it returns.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  FILE* out = stdout;
  FILE* err = stderr;
  // Swapped only after the checks above, so that their failure messages still reach the real
  // stderr.
  stdout = capture != nullptr ? capture : discard;
  stderr = errorCapture != nullptr ? errorCapture : discard;
  int status = command(static_cast<int>(copies.size()), argv.data());
  stdout = out;
  stderr = err;
  if (capture != nullptr) {
    // open_memstream settles the buffer and its size only on a flush or close, so closing comes
    // before the copy; the buffer is then ours to free.
    std::fclose(capture);
    output->assign(captured, capturedSize);
    std::free(captured);
  }
  if (errorCapture != nullptr) {
    std::fclose(errorCapture);
    errors->assign(capturedErrors, capturedErrorsSize);
    std::free(capturedErrors);
  }
  return status;
}
