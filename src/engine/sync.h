// The sync of a folder of the archive with a directory: the comparison, then the additions,
// replacements and removals in one protected edit.
#ifndef PELLMOR_ENGINE_SYNC_H
#define PELLMOR_ENGINE_SYNC_H

#include "engine/archive_file.h"
#include "pellmor/sync.h"

// Compares the members below request.folder with the directory's files and, unless dryRun,
// makes them equal in one edit: a file without a member goes in, a file whose size or bytes
// differ from its member's replaces it (its data goes where an insert puts it), a file equal to
// its member is not written; with `remove`, every entry below the folder whose name has no file
// goes. Nothing to change writes nothing. Refused before the first write: files that cannot be
// packed (report.problems), the limits of an insert, too little room. True when the members
// stand as the report says; the files in report.leftOut did not go in.
bool SyncMembers(ArchiveFile& file, const SyncRequest& request, SyncReport& report);

#endif
