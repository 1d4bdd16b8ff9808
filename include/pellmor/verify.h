// What a check of an archive finds: the problems that make an edit unsafe, each naming the
// entries it concerns. Archive::Verify reports them one at a time.
#ifndef PELLMOR_VERIFY_H
#define PELLMOR_VERIFY_H

#include <cstdint>
#include <string>

#include "pellmor/entry.h"

enum class VerifyProblemKind {
  EntryUnreadable,  // entry `entry` cannot be read, and so none after it; nothing else is checked
  IndexInHeader,    // indexOffset lies before the end of the header
  BlockInHeader,    // the block starts before the end of the header
  BlockPastIndex,   // the block ends after indexOffset
  BlockOverflow,    // dataOffset + storedSize does not fit in 32 bits
  BlockOverlap,     // the block shares bytes with the block of `other`, which starts no later
  DuplicateName,    // the same name as `other`, the first entry of that name
  NameTooLong,      // more than 250 bytes: no index that holds it can be written
};

// Entries are named by their place in index order, from 0. `record` and `otherRecord` are those
// entries decoded for the call of the sink and valid only during it; they are nullptr for
// problems that name no entry (IndexInHeader, EntryUnreadable).
struct VerifyProblem {
  VerifyProblemKind kind;
  uint32_t entry;
  const EntryRecord* record;
  uint32_t other;
  const EntryRecord* otherRecord;
};

using VerifyProblemSink = void (*)(const VerifyProblem& problem, void* context);

// One line for the problem: the entry it concerns (its place and its name, quoted with escapes)
// and what is wrong, given the archive's index position and header size.
std::string VerifyProblemText(const VerifyProblem& problem, uint32_t indexOffset,
                              uint32_t headerSize);

#endif
