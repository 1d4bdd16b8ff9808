// What the edit fuzz targets check after an edit: the archive decoded afresh from the file, held
// against what it was before the edit and against what the edit promises.
#ifndef PELLMOR_FUZZ_EDIT_CHECKS_H
#define PELLMOR_FUZZ_EDIT_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

// A member as it should read: its entry's words and name, and its bytes where they are known.
struct Member {
  std::string name;
  uint32_t storedSize, secondSize, extra1, extra2, extra3;
  bool known;  // the block lay inside the data area when it was read
  std::string content;
  bool operator<(const Member& o) const;  // by name and words, not by content
};

struct State {
  std::string bytes;
  ParsedArchive parsed;
  std::vector<Member> members;  // in index order
};

// The archive file as it stands.
State Capture();

// The first member, in index order, that a lookup of `name` finds; members.size() for none.
size_t FirstMemberNamed(const std::vector<Member>& members, const std::string& name);
bool HasEmptyBlock(const State& state);
bool VerifiesClean(Archive& archive);

// `after` holds the members of `expected`, each with the same words, and with the same bytes
// where `expected` knows them; in any order (a cleanup sorts the index). `wholeIndex`: whether
// the index must read to its end (an index that did not before an edit that failed need not).
void CheckSameMembers(const std::vector<Member>& expected, bool wholeIndex, const State& after);
// The Archive's header and entry count describe what is on disk.
void CheckMirrors(const Archive& archive, const State& after);

// What each edit that reported success must have left.
void CheckInserted(Archive& archive, const State& before, const State& after,
                   const std::string& name, const std::string& content);
void CheckRemoved(const State& before, const State& after, const std::string& name);
void CheckCleaned(const State& before, const State& after, uint32_t reclaimed, bool truncateFailed);

#endif
