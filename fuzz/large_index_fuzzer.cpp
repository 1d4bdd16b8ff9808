// Large indexes from small inputs: the input describes an archive of up to 4,095 entries, which
// the target builds, so that the index spans many of the blocks in which it is read, copied and
// written. The target reads it, looks names up across block boundaries, loads and checks the
// whole index, and makes one edit, checking the result on disk as the edit target does.
//
// Input: 8 bytes of shape, then a pattern that names, sizes and gaps are drawn from.
//   bytes 0-1  entry count, little-endian, modulo 4096
//   byte 2     bit 0: names may repeat; bit 1: names of up to 256 bytes (else up to 37);
//              bit 2: holes between blocks; bits 4-5: the edit (0 none, 1 remove, 2 insert,
//              3 cleanup)
//   bytes 3-5  where the damage goes (a byte offset into the index), byte 6 which damage:
//              0 none, 1 an unreadable name length, 2 the file cut there, 3 one entry too many
//   byte 7     which entry the edit names, scaled to the count
#include <cstring>
#include <string>
#include <vector>

#include "edit_checks.h"
#include "engine/archive_internals.h"
#include "memory_files/memory_files.h"
#include "engine/verify.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kShapeSize = 8;
constexpr uint64_t kLargeCapacity = 64u << 20;
constexpr const char* kSourcePath = "/source.bin";

struct Shape {
  uint32_t count;
  bool repeats, longNames, holes;
  uint32_t edit;
  uint32_t damageAt, damage;
  uint32_t editEntry;
  std::string pattern;
};

uint8_t At(const std::string& pattern, size_t i) {
  return static_cast<uint8_t>(pattern[i % pattern.size()]);
}

std::string Build(const Shape& shape) {
  const std::string header = "RFA large  ";
  std::string data;
  std::string index = std::string(4, '\0');  // the count, set below
  const uint32_t dataStart = static_cast<uint32_t>(header.size() + 8);
  for (uint32_t i = 0; i < shape.count; ++i) {
    uint8_t a = At(shape.pattern, i);
    uint8_t b = At(shape.pattern, i * 7 + 3);
    uint32_t length = shape.longNames ? a : 6 + a % 32;
    std::string name;
    if (!shape.repeats) {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "f%04x/", i);
      name = prefix;
    }
    for (uint32_t j = 0; name.size() < length; ++j) {
      char c = static_cast<char>(At(shape.pattern, i + j * 13));
      name += c == '\0' ? 'z' : c;
    }
    if (shape.holes) data.append(b % 4, '.');
    uint32_t offset = dataStart + static_cast<uint32_t>(data.size());
    uint32_t stored = b % 16;
    for (uint32_t j = 0; j < stored; ++j) data += static_cast<char>('A' + (i + j) % 26);
    unsigned char words[kEntryWordsSize];
    EncodeWord(words, stored);
    EncodeWord(words + 4, stored);
    EncodeWord(words + 8, offset);
    EncodeWord(words + 12, i);
    EncodeWord(words + 16, 0);
    EncodeWord(words + 20, 0);
    unsigned char length4[kWordSize];
    EncodeWord(length4, static_cast<uint32_t>(name.size()));
    index.append(reinterpret_cast<const char*>(length4), kWordSize);
    index += name;
    index.append(reinterpret_cast<const char*>(words), sizeof words);
  }
  index.append(4, '\0');
  uint32_t count = shape.count + (shape.damage == 3 ? 1 : 0);
  EncodeWord(reinterpret_cast<unsigned char*>(&index[0]), count);
  uint32_t damageAt =
      index.size() > 8 ? 4 + shape.damageAt % static_cast<uint32_t>(index.size() - 8) : 0;
  if (shape.damage == 1) {
    // An entry's name length (wherever the offset falls, the four bytes read as one) above 256.
    EncodeWord(reinterpret_cast<unsigned char*>(&index[damageAt]), 300 + damageAt);
  }
  unsigned char offsetWords[8];
  EncodeWord(offsetWords, dataStart + static_cast<uint32_t>(data.size()));
  EncodeWord(offsetWords + 4, 0);
  std::string bytes = header + std::string(reinterpret_cast<const char*>(offsetWords), 8) + data;
  bytes += shape.damage == 2 ? index.substr(0, damageAt) : index;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kShapeSize + 1) return 0;
  Shape shape;
  shape.count = (data[0] | data[1] << 8) % 4096u;
  shape.repeats = data[2] & 1u;
  shape.longNames = data[2] & 2u;
  shape.holes = data[2] & 4u;
  shape.edit = (data[2] >> 4) & 3u;
  shape.damageAt = data[3] | data[4] << 8 | data[5] << 16;
  shape.damage = data[6] % 4u;
  shape.editEntry = shape.count > 0 ? data[7] * shape.count / 256u : 0;
  shape.pattern.assign(reinterpret_cast<const char*>(data + kShapeSize), size - kShapeSize);

  const std::string bytes = Build(shape);
  MemoryFilesReset(kLargeCapacity);
  FUZZ_CHECK(MemoryFilePut(kFuzzArchivePath, bytes.data(), bytes.size()));
  const ParsedArchive parsed = ParseArchive(bytes);
  Archive archive;
  FUZZ_CHECK(archive.Open(kFuzzArchivePath) == parsed.opens);
  if (!parsed.opens) return 0;  // cut inside the count word
  FUZZ_CHECK(archive.entryCount() == parsed.count);
  std::vector<SeenEntry> seen = FuzzWalk(archive, false);
  FUZZ_CHECK(seen.size() == parsed.entries.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    FUZZ_CHECK(seen[i].entryPos == parsed.entries[i].entryPos);
    FUZZ_CHECK(seen[i].name == parsed.entries[i].name);
    FUZZ_CHECK(seen[i].dataOffset == parsed.entries[i].dataOffset);
    FUZZ_CHECK(seen[i].storedSize == parsed.entries[i].storedSize);
  }

  // Lookups: the first and last entries, the one the edit names, and the first entry that
  // starts in each 64 KiB stretch of the index, each expected at the first entry of its name.
  std::vector<size_t> probes;
  if (!seen.empty()) probes = {0, seen.size() - 1, shape.editEntry % seen.size()};
  for (size_t i = 1, stretch = 0; i < seen.size(); ++i) {
    size_t here = (seen[i].entryPos - parsed.indexOffset) >> 16;
    if (here != stretch) probes.push_back(i);
    stretch = here;
  }
  for (size_t i : probes) {
    const char* name = seen[i].name.c_str();
    size_t first = 0;
    while (std::strcmp(seen[first].name.c_str(), name) != 0) ++first;
    EntryRecord record;
    IndexCursor* found = archive.FindFile(name, record);
    FUZZ_CHECK(found != nullptr && record.entryPos == seen[first].entryPos);
    FUZZ_CHECK(found->entriesRead == first + 1);
  }

  {
    MemoryBlock block;
    EntryRecord* entries = nullptr;
    bool loaded = FileOf(archive).LoadIndex(block, entries);
    FUZZ_CHECK(loaded == parsed.wholeIndex);
    for (size_t i = 0; loaded && i < seen.size(); ++i) {
      FUZZ_CHECK(entries[i].entryPos == seen[i].entryPos);
      FUZZ_CHECK(std::memcmp(entries[i].name, seen[i].name.data(), seen[i].name.size()) == 0);
    }
  }
  bool clean = VerifiesClean(archive);
  if (!shape.repeats && !shape.longNames && shape.damage == 0) FUZZ_CHECK(clean);

  // One edit, on the entry the shape names.
  if (shape.edit == 0) return 0;
  State before = Capture();
  std::string name = seen.empty() ? "absent" : seen[shape.editEntry % seen.size()].name.c_str();
  std::string content;
  bool ok = false;
  uint32_t reclaimed = 0;
  if (shape.edit == 1) {
    ok = archive.RemoveFile(name.c_str());
  } else if (shape.edit == 2) {
    if (shape.editEntry % 2 == 1) name = "new/" + name.substr(0, 200);
    content = std::string(1 + shape.editEntry % 300, 'n');
    FUZZ_CHECK(MemoryFilePut(kSourcePath, content.data(), content.size()));
    ok = archive.InsertFile(name.c_str(), kSourcePath);
  } else {
    ok = archive.Cleanup(reclaimed);
  }
  State after = Capture();
  if (!ok) {
    // On a clean archive only a removal of a name that is not there fails, and a cleanup that
    // meets an empty block it cannot place (see the edit target); neither writes anything.
    if (clean && shape.edit == 3) {
      FUZZ_CHECK(archive.status().error() == ArchiveError::DamagedLayout && HasEmptyBlock(before));
    } else if (clean) {
      FUZZ_CHECK(shape.edit == 1 && seen.empty());
    }
    FUZZ_CHECK(!clean || after.bytes == before.bytes);
    CheckMirrors(archive, after);
    CheckSameMembers(before.members, before.parsed.wholeIndex, after);
    return 0;
  }
  CheckMirrors(archive, after);
  if (shape.edit == 1) CheckRemoved(before, after, name);
  if (shape.edit == 2) CheckInserted(archive, before, after, name, content);
  if (shape.edit == 3) CheckCleaned(before, after, reclaimed, false);
  if (clean) FUZZ_CHECK(VerifiesClean(archive));
  return 0;
}
