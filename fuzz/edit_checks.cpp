// Checks of what an edit left on disk, shared by the edit fuzz targets.
#include "edit_checks.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/archive_internals.h"
#include "memory_files/memory_files.h"
#include "engine/verify.h"

bool Member::operator<(const Member& o) const {
  if (name != o.name) return name < o.name;
  if (storedSize != o.storedSize) return storedSize < o.storedSize;
  if (secondSize != o.secondSize) return secondSize < o.secondSize;
  if (extra1 != o.extra1) return extra1 < o.extra1;
  if (extra2 != o.extra2) return extra2 < o.extra2;
  return extra3 < o.extra3;
}

State Capture() {
  State state;
  FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, state.bytes));
  state.parsed = ParseArchive(state.bytes);
  for (const ParsedEntry& entry : state.parsed.entries) {
    Member member{entry.name,   entry.storedSize, entry.secondSize,
                  entry.extra1, entry.extra2,     entry.extra3,
                  false,        std::string()};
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
  FUZZ_CHECK(archive.header().indexOffset == after.parsed.indexOffset);
  FUZZ_CHECK(archive.header().headerExtra == after.parsed.headerExtra);
  FUZZ_CHECK(archive.headerSize() == after.parsed.headerSize);
  FUZZ_CHECK(archive.entryCount() == after.parsed.count);
}

size_t FirstMemberNamed(const std::vector<Member>& members, const std::string& name) {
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
  return archive.Verify(nullptr, nullptr, problems) && problems == 0;
}

void CheckInserted(Archive& archive, const State& before, const State& after,
                   const std::string& name, const std::string& content) {
  const uint32_t size = static_cast<uint32_t>(content.size());
  std::vector<Member> expected = before.members;
  size_t match = FirstMemberNamed(before.members, name);
  Member added{name, size, 0, 0, 0, 0, true, content};
  if (match < before.members.size()) {
    // A replacement keeps its place and extra words; secondSize follows the new size.
    added = before.members[match];
    added.storedSize = size;
    added.secondSize = size;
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
  CheckSameMembers(expected, true, after);
}

void CheckRemoved(const State& before, const State& after, const std::string& name) {
  std::vector<Member> expected = before.members;
  size_t match = FirstMemberNamed(before.members, name);
  FUZZ_CHECK(match < before.members.size());
  expected.erase(expected.begin() + static_cast<long>(match));
  CheckSameMembers(expected, true, after);
}

void CheckCleaned(const State& before, const State& after, uint32_t reclaimed,
                  bool truncateFailed) {
  // A failed final cut leaves what the moves put past the end, so the file may even grow;
  // what shrank is reported, never more.
  uint64_t shrunk =
      before.bytes.size() > after.bytes.size() ? before.bytes.size() - after.bytes.size() : 0;
  FUZZ_CHECK(reclaimed == shrunk);
  // Cleanup writes a whole index, terminator included: an archive whose file ended inside its
  // index's terminator may grow by the bytes of it that were missing, and by no more.
  uint64_t wholeIndexEnd = uint64_t{before.parsed.indexOffset} + kWordSize;
  if (!before.parsed.entries.empty()) {
    const ParsedEntry& last = before.parsed.entries.back();
    wholeIndexEnd = uint64_t{last.entryPos} + last.name.size() + kEntryFixedSize;
  }
  wholeIndexEnd += kWordSize;
  const uint64_t longest = std::max<uint64_t>(before.bytes.size(), wholeIndexEnd);
  if (!truncateFailed) FUZZ_CHECK(after.bytes.size() <= longest);
  // A cleanup that found nothing to move only cuts what lies after the terminator: the file is
  // then what it was, up to the end of its index.
  bool onlyCut = after.bytes.size() < before.bytes.size() &&
                 before.bytes.compare(0, after.bytes.size(), after.bytes) == 0;
  if (onlyCut) {
    uint64_t indexEnd = after.parsed.entries.empty()
                            ? uint64_t{after.parsed.indexOffset} + 2 * kWordSize
                            : uint64_t{after.parsed.entries.back().entryPos} + kEntryFixedSize +
                                  after.parsed.entries.back().name.size() + kWordSize;
    FUZZ_CHECK(after.bytes.size() == indexEnd);
  } else if (after.bytes != before.bytes) {
    // Compact: blocks from the header's end on without holes, in index order, the index right
    // behind them and the file ending with its terminator (unless truncation failed).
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
    if (!truncateFailed) FUZZ_CHECK(after.bytes.size() == indexEnd);
  }
  CheckSameMembers(before.members, true, after);
}
