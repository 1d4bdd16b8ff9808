// How an archive is opened, how an edit writes, and one file of an insert: the small values that
// callers hand the Archive (archive.h).
#ifndef PELLMOR_MODES_H
#define PELLMOR_MODES_H

#include "pellmor/disk_path.h"
#include "pellmor/status.h"

// How an archive is opened. Readers share the file with each other; an edit needs it alone, so
// while one program edits an archive no other may read or edit it, and the other way round.
// Opening then fails with OpenFailed and FileError::InUse.
enum class ArchiveMode {
  Read,       // shared with other readers; every edit fails with OpenForReading
  ReadWrite,  // alone, for edits
  // The front end's: read access that stops no other program, readers or writers, while nothing
  // is edited; each edit takes write access for its own duration (BeginEdit, EndEdit).
  Browse,
};

// How an edit writes. Edits are protected unless the caller asks otherwise; only the benchmark
// does, to measure what the protection costs against the bare sequence (bare_edits.cpp) and to
// tell the flushes' own cost from the rest of it (without its flushes the protection orders
// nothing against a power loss).
enum class EditMode {
  Protected,  // readable, as before or as after the edit, through a crash at any point
  Unflushed,  // the protected sequence without its flushes
  Bare,       // the sequence without protection
};

// One file of an insert: the member name it gets and the disk file it is read from; afterwards,
// whether it went in (its status ok) or why it was left out.
struct InsertSource {
  const char* name;
  const char* path;
  Status status;
  // For a file that a walk found (PackList): what it found, which the file read at `path` must
  // be, else the file is left out as changed; nullptr for a path taken as it leads.
  const PathInfo* found = nullptr;
};

#endif
