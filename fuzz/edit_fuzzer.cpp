// The edit operations on one Archive, up to three in a row: InsertFile (new names and
// replacements), RemoveFile and Cleanup, with a full disk or a failing write, truncation or flush
// injected into one of them.
//
// Input: an 8-byte edit plan, then the archive file.
//   bytes 0-2  one operation each: low 2 bits 0 none, 1 insert, 2 remove, 3 cleanup; the upper
//              6 bits choose the name (an existing member's, a new one, an awkward one)
//   bytes 3-4  size of the file to insert: with bit 0 of byte 5 clear, byte 3 and the low 4 bits
//              of byte 4 (0 to 4095 bytes); with it set, 65024 to 66047 bytes (the size
//              of the copy buffer lies inside), byte 3 and the low 2 bits of byte 4 above 65024
//   byte 5     bits 1-3: the fault (see Fault); byte 6 its parameter; byte 7 the operation it hits
//
// After every operation the file is decoded again without the engine and checked:
// - the Archive's header and entry count describe what is on disk;
// - a success did exactly what it says (the inserted bytes readable under the name, the removed
//   entry gone, a cleanup compact with nothing lost) and left every other member as it was;
// - a failure that the operation could recover from (a full disk, one failed write, a failed
//   truncation or flush) left the archive reading as before;
// - without a fault, an archive that the archive check calls clean lets every well-formed edit
//   succeed, and stays clean.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/file_memory.h"
#include "engine/verify.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kPlanSize = 8;
constexpr const char* kSourcePath = "/source.bin";

enum class Op { None, Insert, Remove, Cleanup };

enum class Fault {
  None,
  DiskFull,      // the store has room for `parameter` * 61 more bytes
  OneWrite,      // write number `parameter` fails, the others work
  WritesFrom,    // every write from number `parameter` on fails (the device is gone)
  ShortWrite,    // write number `parameter` moves half its bytes, then every write fails
  Truncate,      // truncation fails
  Flush,         // flushing fails
};

// Recoverable: the operation can still write, so a failure must leave the archive as it was.
bool Recoverable(Fault fault) {
  return fault == Fault::None || fault == Fault::DiskFull || fault == Fault::OneWrite ||
         fault == Fault::Truncate || fault == Fault::Flush;
}

struct FaultState {
  Fault fault = Fault::None;
  uint32_t parameter = 0;
  uint32_t writes = 0;
  bool dead = false;
};
FaultState faultState;

uint32_t FaultWrite(FileHandle, uint32_t, const void*, uint32_t n) {
  uint32_t k = faultState.writes++;
  if (faultState.dead) return 0;
  switch (faultState.fault) {
    case Fault::OneWrite: return k == faultState.parameter ? 0 : n;
    case Fault::WritesFrom:
      faultState.dead = k >= faultState.parameter;
      return faultState.dead ? 0 : n;
    case Fault::ShortWrite:
      if (k != faultState.parameter) return n;
      faultState.dead = true;
      return n / 2;
    default: return n;
  }
}
bool FaultTruncate(FileHandle, uint32_t) { return faultState.fault != Fault::Truncate; }
bool FaultFlush(FileHandle) { return faultState.fault != Fault::Flush; }
const FileHooks kFaultHooks = {nullptr, FaultWrite, FaultTruncate, FaultFlush};

// A member as it should read: its entry's words and name, and its bytes where they are known.
struct Member {
  std::string name;
  uint32_t storedSize, secondSize, extra1, extra2, extra3;
  bool known;  // the block lay inside the data area when it was read
  std::string content;
  bool operator<(const Member& o) const {
    if (name != o.name) return name < o.name;
    if (storedSize != o.storedSize) return storedSize < o.storedSize;
    if (secondSize != o.secondSize) return secondSize < o.secondSize;
    if (extra1 != o.extra1) return extra1 < o.extra1;
    if (extra2 != o.extra2) return extra2 < o.extra2;
    return extra3 < o.extra3;
  }
};

struct State {
  std::string bytes;
  ParsedArchive parsed;
  std::vector<Member> members;  // in index order
};

State Capture() {
  State state;
  FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, state.bytes));
  state.parsed = ParseArchive(state.bytes);
  for (const ParsedEntry& entry : state.parsed.entries) {
    Member member{entry.name,   entry.storedSize, entry.secondSize, entry.extra1,
                  entry.extra2, entry.extra3,     false,            std::string()};
    uint64_t end = uint64_t{entry.dataOffset} + entry.storedSize;
    if (entry.dataOffset >= state.parsed.headerSize && end <= state.parsed.indexOffset &&
        end <= state.bytes.size()) {
      member.known = true;
      member.content = state.bytes.substr(entry.dataOffset, entry.storedSize);
    }
    state.members.push_back(member);
  }
  return state;
}

// `after` holds the members of `expected`, each with the same words, and with the same bytes
// where `expected` knows them; in any order (a cleanup sorts the index). `wholeIndex`: whether
// the index must read to its end (an index that did not before an edit that failed need not).
void CheckSameMembers(const std::vector<Member>& expected, bool wholeIndex, const State& after) {
  FUZZ_CHECK(after.parsed.opens && after.parsed.wholeIndex == wholeIndex);
  FUZZ_CHECK(after.members.size() == expected.size());
  std::multimap<Member, const Member*> left;
  for (const Member& member : after.members) left.emplace(member, &member);
  for (const Member& member : expected) {
    auto range = left.equal_range(member);
    auto match = range.second;
    for (auto it = range.first; it != range.second; ++it) {
      if (!member.known || (it->second->known && it->second->content == member.content)) {
        match = it;
        break;
      }
    }
    FUZZ_CHECK(match != range.second);
    left.erase(match);
  }
}

void CheckMirrors(const Archive& archive, const State& after) {
  FUZZ_CHECK(after.parsed.opens);
  FUZZ_CHECK(archive.header.indexOffset == after.parsed.indexOffset);
  FUZZ_CHECK(archive.header.headerExtra == after.parsed.headerExtra);
  FUZZ_CHECK(archive.headerSize == after.parsed.headerSize);
  FUZZ_CHECK(archive.entryCount == after.parsed.count);
}

// The first member, in index order, that a lookup of `name` finds.
size_t FirstNamed(const std::vector<Member>& members, const std::string& name) {
  size_t i = 0;
  while (i < members.size() && std::strcmp(members[i].name.c_str(), name.c_str()) != 0) ++i;
  return i;
}

bool HasEmptyBlock(const State& state) {
  for (const ParsedEntry& entry : state.parsed.entries) {
    if (entry.storedSize == 0) return true;
  }
  return false;
}

bool VerifiesClean(Archive& archive) {
  uint32_t problems = 0;
  return VerifyArchive(archive, nullptr, nullptr, problems) && problems == 0;
}

std::string InsertName(const State& state, uint32_t choice) {
  size_t n = state.members.size();
  if (choice < 32 && n > 0) return state.members[choice % n].name.c_str();  // a replacement
  switch (choice) {
    case 60: return "";
    case 61: return std::string(kMaxWriteNameLength, 'L');
    case 62: return std::string(kMaxWriteNameLength + 1, 'L');
    case 63: return "dir/";
    default: return (choice % 2 ? "dir/new" : "new") + std::to_string(choice);
  }
}

std::string RemoveName(const State& state, uint32_t choice) {
  size_t n = state.members.size();
  if (choice < 48 && n > 0) return state.members[choice % n].name.c_str();
  return "absent" + std::to_string(choice);
}

std::string SourceBytes(uint32_t size, uint32_t salt) {
  std::string bytes(size, '\0');
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + salt * 7) >> 3);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPlanSize) return 0;
  const uint8_t* plan = data;
  FuzzStartWith(data + kPlanSize, size - kPlanSize);
  Archive archive;
  if (!archive.Open(kFuzzArchivePath)) return 0;

  const uint32_t insertSize = (plan[5] & 1u) ? kCopyBlockSize - 512 + (plan[3] | (plan[4] & 3u) << 8)
                                              : plan[3] | (plan[4] & 15u) << 8;
  const Fault fault = static_cast<Fault>(((plan[5] >> 1) & 7u) % 7u);
  const uint32_t parameter = plan[6];
  const uint32_t faultedOp = plan[7] % 3u;

  for (uint32_t k = 0; k < 3; ++k) {
    const Op op = static_cast<Op>(plan[k] & 3u);
    const uint32_t choice = plan[k] >> 2;
    if (op == Op::None) continue;
    const Fault now = k == faultedOp ? fault : Fault::None;

    State before = Capture();
    FUZZ_CHECK(before.parsed.opens);
    bool clean = VerifiesClean(archive);
    std::string name;
    std::string content;
    if (op == Op::Insert) {
      name = InsertName(before, choice);
      content = SourceBytes(insertSize, choice + k);
      FUZZ_CHECK(MemoryFilePut(kSourcePath, content.data(), content.size()));
    } else if (op == Op::Remove) {
      name = RemoveName(before, choice);
    }

    faultState = FaultState{now, parameter, 0, false};
    if (now == Fault::DiskFull) MemoryFilesSetCapacity(MemoryFilesUsed() + parameter * 61u);
    SetFileHooks(&kFaultHooks);
    bool ok = false;
    uint32_t reclaimed = 0xFFFFFFFFu;
    switch (op) {
      case Op::Insert: ok = archive.InsertFile(name.c_str(), kSourcePath); break;
      case Op::Remove: ok = archive.RemoveFile(name.c_str()); break;
      case Op::Cleanup: ok = archive.Cleanup(reclaimed); break;
      case Op::None: break;
    }
    SetFileHooks(nullptr);
    MemoryFilesSetCapacity(kFuzzCapacity);
    FUZZ_CHECK(MemoryFileOpenHandles(kSourcePath) == 0);
    FUZZ_CHECK(MemoryFilesOpenHandles() == 1);

    State after = Capture();
    if (!ok) {
      FUZZ_CHECK(archive.lastError != ArchiveError::None);
      if (op == Op::Cleanup) FUZZ_CHECK(reclaimed == 0);
      if (Recoverable(now)) {
        // Nothing lost: the same members with the same bytes, and the Archive agrees with the
        // disk. Insert and remove put the old index back as it was; a cleanup that failed after
        // moving data names where the data went.
        CheckMirrors(archive, after);
        CheckSameMembers(before.members, before.parsed.wholeIndex, after);
        if (op != Op::Cleanup) {
          FUZZ_CHECK(after.parsed.indexOffset == before.parsed.indexOffset);
          FUZZ_CHECK(after.parsed.count == before.parsed.count);
        }
      }
      // A clean archive refuses a well-formed edit only for the fault injected into it.
      if (now == Fault::None && clean) {
        bool absent = FirstNamed(before.members, name) == before.members.size();
        if (op == Op::Insert) {
          FUZZ_CHECK(name.size() > kMaxWriteNameLength ||
                     (absent && before.parsed.count >= kMaxEntryCount));
        } else if (op == Op::Remove) {
          FUZZ_CHECK(absent);
        } else {
          // The check counts an empty block as holding no bytes wherever it lies, while the
          // cleanup's order (by offset, ties unresolved) may put one behind a block that starts
          // at the same offset, where it cannot move; the cleanup refuses before writing.
          FUZZ_CHECK(archive.lastError == ArchiveError::DamagedLayout && HasEmptyBlock(before));
          FUZZ_CHECK(after.bytes == before.bytes);
        }
      }
      // Once writes stop working an edit cannot put things back; it is enough that it said so.
      if (!Recoverable(now)) break;
      continue;
    }

    CheckMirrors(archive, after);
    std::vector<Member> expected = before.members;
    if (op == Op::Insert) {
      size_t match = FirstNamed(before.members, name);
      Member added{name, insertSize, 0, 0, 0, 0, true, content};
      if (match < before.members.size()) {
        added = before.members[match];
        added.storedSize = insertSize;
        added.secondSize = insertSize;
        added.known = true;
        added.content = content;
        expected[match] = added;
      } else {
        expected.push_back(added);
      }
      // The new bytes are read through the engine as every reader will.
      EntryRecord record;
      FUZZ_CHECK(archive.FindFile(name.c_str(), record) != nullptr);
      std::string read;
      FUZZ_CHECK(FuzzReadBlock(archive, record.dataOffset, record.storedSize, read));
      FUZZ_CHECK(read == content);
    } else if (op == Op::Remove) {
      size_t match = FirstNamed(before.members, name);
      FUZZ_CHECK(match < before.members.size());
      expected.erase(expected.begin() + static_cast<long>(match));
    } else if (op == Op::Cleanup) {
      // A failed final cut leaves what the moves put past the end, so the file may even grow;
      // what shrank is reported, never more.
      uint64_t shrunk = before.bytes.size() > after.bytes.size()
                            ? before.bytes.size() - after.bytes.size()
                            : 0;
      FUZZ_CHECK(reclaimed == shrunk);
      if (now != Fault::Truncate) FUZZ_CHECK(after.bytes.size() <= before.bytes.size());
      if (reclaimed == 0 && after.bytes == before.bytes) {
        // Nothing to clean.
      } else {
        // Compact: blocks from the header's end on without holes, in index order, the index
        // right behind them and the file ending with its terminator (unless truncation failed).
        uint32_t pos = after.parsed.headerSize;
        for (const ParsedEntry& entry : after.parsed.entries) {
          FUZZ_CHECK(entry.dataOffset == pos);
          pos += entry.storedSize;
        }
        FUZZ_CHECK(after.parsed.indexOffset == pos);
        uint64_t indexEnd = after.parsed.entries.empty()
                                ? uint64_t{pos} + 2 * kWordSize
                                : uint64_t{after.parsed.entries.back().entryPos} + kEntryFixedSize +
                                      after.parsed.entries.back().name.size() + kWordSize;
        if (now != Fault::Truncate) FUZZ_CHECK(after.bytes.size() == indexEnd);
      }
    }
    CheckSameMembers(expected, true, after);
    if (clean && now == Fault::None) FUZZ_CHECK(VerifiesClean(archive));
  }
  archive.CloseFile();
  FUZZ_CHECK(MemoryFilesOpenHandles() == 0);
  return 0;
}
