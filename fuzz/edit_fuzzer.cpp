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
//   succeed, and stays clean;
// - an edit refused for want of room wrote nothing, and succeeds once the room it said was
//   missing is there.
#include <optional>
#include <string>

#include "edit_checks.h"
#include "engine/file_system.h"
#include "memory_files/memory_files.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kPlanSize = 8;
constexpr const char* kSourcePath = "/source.bin";

enum class Op { None, Insert, Remove, Cleanup };

enum class Fault {
  None,
  DiskFull,    // the store has room for `parameter` * 61 more bytes
  OneWrite,    // write number `parameter` fails, the others work
  WritesFrom,  // every write from number `parameter` on fails (the device is gone)
  ShortWrite,  // write number `parameter` moves half its bytes, then every write fails
  Truncate,    // truncation fails
  Flush,       // flushing fails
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

// The fault of the plan, on every file the edit writes.
class Faults : public WriteLimiter {
 public:
  bool truncateHere(FileHandle file) override {
    return faultState.fault != Fault::Truncate && Below().truncateHere(file);
  }
  bool flush(FileHandle file) override {
    return faultState.fault != Fault::Flush && Below().flush(file);
  }

 private:
  uint32_t Allowed(FileHandle, uint32_t, const void*, uint32_t n) override {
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
};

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

  const uint32_t insertSize = (plan[5] & 1u)
                                  ? kCopyBlockSize - 512 + (plan[3] | (plan[4] & 3u) << 8)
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
    const uint64_t room = MemoryFilesUsed() + parameter * 61u;
    if (now == Fault::DiskFull) MemoryFilesSetCapacity(room);
    std::optional<Faults> faults(std::in_place);
    bool ok = false;
    uint32_t reclaimed = 0xFFFFFFFFu;
    auto run = [&] {
      switch (op) {
        case Op::Insert: ok = archive.InsertFile(name.c_str(), kSourcePath); break;
        case Op::Remove: ok = archive.RemoveFile(name.c_str()); break;
        case Op::Cleanup: ok = archive.Cleanup(reclaimed); break;
        case Op::None: break;
      }
    };
    run();
    if (!ok && archive.status().error() == ArchiveError::NoRoom) {
      // Refused for want of room: before the first write, and by as much as was missing. With
      // that much more room the same edit no longer runs out of it.
      FUZZ_CHECK(now == Fault::DiskFull);
      FUZZ_CHECK(archive.status().bytesMissing() > 0);
      std::string untouched;
      FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, untouched) && untouched == before.bytes);
      MemoryFilesSetCapacity(room + archive.status().bytesMissing());
      run();
      FUZZ_CHECK(ok || (archive.status().error() != ArchiveError::NoRoom &&
                        archive.status().fileError() != FileError::DiskFull));
    }
    faults.reset();
    MemoryFilesSetCapacity(kFuzzCapacity);
    FUZZ_CHECK(MemoryFileOpenHandles(kSourcePath) == 0);
    FUZZ_CHECK(MemoryFilesOpenHandles() == 1);

    State after = Capture();
    if (!ok) {
      FUZZ_CHECK(archive.status().error() != ArchiveError::None);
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
        bool absent = FirstMemberNamed(before.members, name) == before.members.size();
        if (op == Op::Insert) {
          FUZZ_CHECK(name.size() > kMaxWriteNameLength ||
                     (absent && before.parsed.count >= kMaxEntryCount));
        } else if (op == Op::Remove) {
          FUZZ_CHECK(absent);
        } else {
          // The check counts an empty block as holding no bytes wherever it lies, while the
          // cleanup's order (by offset, ties unresolved) may put one behind a block that starts
          // at the same offset, where it cannot move; the cleanup refuses before writing.
          FUZZ_CHECK(archive.status().error() == ArchiveError::DamagedLayout &&
                     HasEmptyBlock(before));
          FUZZ_CHECK(after.bytes == before.bytes);
        }
      }
      // Once writes stop working an edit cannot put things back; it is enough that it said so.
      if (!Recoverable(now)) break;
      continue;
    }

    CheckMirrors(archive, after);
    switch (op) {
      case Op::Insert: CheckInserted(archive, before, after, name, content); break;
      case Op::Remove: CheckRemoved(before, after, name); break;
      case Op::Cleanup: CheckCleaned(before, after, reclaimed, now == Fault::Truncate); break;
      case Op::None: break;
    }
    if (clean && now == Fault::None) FUZZ_CHECK(VerifiesClean(archive));
  }
  archive.CloseFile();
  FUZZ_CHECK(MemoryFilesOpenHandles() == 0);
  return 0;
}
