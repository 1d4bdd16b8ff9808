// One extraction below one destination, its options set once: every output it makes is claimed
// in it, so that no two of its members are given the same output (Collision). It is used one
// call at a time (the front end's selected rows, each as Archive::ExtractItem or ExtractFolder
// would extract it), or planned whole and then written (rfa extract): where each member goes and
// which members are refused, decided before anything is written; then the writes, by one thread
// or several, reported in the order of the plan.
#ifndef PELLMOR_EXTRACTION_H
#define PELLMOR_EXTRACTION_H

#include <cstddef>
#include <cstdint>

#include "pellmor/status.h"

class Archive;

struct ExtractionOptions {
  // true: whatever lies at an output already (a file, a link, a directory) is kept, and that
  // output fails with OutputFailed and FileError::Exists. false: a file there is replaced by a
  // new file, never written into.
  bool keepExisting = false;
  // The threads that write the planned outputs (up to 64); 1: the calling thread alone, which
  // then tells the archive's progress meter of the copies.
  unsigned workers = 1;
};

class Extraction {
 public:
  // Of the members of `archive`, which stays open while the extraction lives.
  explicit Extraction(Archive& archive, const ExtractionOptions& options = ExtractionOptions());
  ~Extraction();
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  // Every output goes below `directory`, a disk path (a separator is added where it has none).
  // False when that does not fit a disk path (PathTooLong, also in the Archive's status); every
  // output then fails so.
  bool SetDestination(const char* directory);
  // Makes the destination where it is missing, with its missing parents, as `mkdir -p` does (its
  // levels found by characters: the second byte of a double-byte one is no separator). False
  // with the Archive's status OutputFailed and the level's FileError (Exists: what lies at a
  // level is no directory); nothing else is then made.
  bool MakeDestination();
  // None when an output `relative` (archive levels with "/" between them) may be made below the
  // destination; otherwise why not (the unsafe-name rule).
  ArchiveError NameProblem(const char* relative) const;

  // --- one call at a time, in the calling thread ---
  // As Archive::ExtractItem and Archive::ExtractFolder, below the destination; an output that an
  // earlier call of this extraction was given fails with Collision. False with the Archive's
  // status saying why.
  bool Item(const char* folderPrefix, const char* itemName);
  bool Folder(const char* parentPrefix, const char* folderName);

  // --- planned whole, then written ---
  // Plans the first member of that name (as a lookup by name finds it) into destination +
  // relative; `size` is its storedSize where it was found, else 0. Ok when planned, the next of
  // the planned outputs; otherwise why it is refused: the lookup's failure (NotFound,
  // IndexUnreadable, ...), the unsafe-name rule, PathTooLong, Collision with an output planned
  // before it (EarlierName() names that member), NoMemory.
  Status Plan(const char* relative, const char* name, uint32_t& size);
  // After a Collision: the member that claimed the output first, until the next Plan.
  const char* EarlierName() const;
  // The name of the member that planned output `index` copies, as Plan was given it, read again
  // from the archive's index rather than kept: valid until the next call, and asked in the
  // calling thread (from `finished` too). nullptr when it cannot be read again (memory is short).
  const char* PlannedName(size_t index);

  // Writes the planned outputs, their directories made in order below the destination; then
  // `finished(context, i, outcome)` is called in the calling thread for every planned output i,
  // in order, once its outcome is known: what is reported does not depend on the workers.
  using Finished = void (*)(void* context, size_t index, const Status& outcome);
  void Write(Finished finished, void* context);

 private:
  struct State;
  Archive& archive_;
  State* state_;  // nullptr when memory was short: every call fails with NoMemory
};

#endif
