// Remove members: the index is written again in place without their entries, once however many
// go; the header and the members' data stay as they are until a cleanup takes the data out.
//
// Written in place, the index is half old and half new while the writes go on; a crash then
// leaves a count that does not match the entries. The protected sequence (RunProtectedEdit) makes
// the in-place writes while the header names a copy:
//   1. a copy of the current index past the end of the file; flush;
//   2. header -> the copy; flush.   The archive reads as before.
//   3. the in-place writes: entries, terminator, count; flush.
//   4. header -> the index's own place; flush.   The archive reads without the member.
//   5. cut the file back to its old length, which drops the copy.
// A failure in 3 or 4 writes the old index back in place first, then the header.
#include "engine/remove.h"

#include "engine/bare_edits.h"
#include "support/support.h"

namespace {

// Every entry that stays is written again; one that cannot be refuses the removal before the
// first write, as does an index that starts inside the header (a damaged archive): the new count
// word and entries would be written over the version text or the header's words.
bool PlanRemoval(ArchiveFile& file, const uint32_t* places, uint32_t n, const RawIndex& entries,
                 RemovePlan& plan) {
  const uint32_t count = file.entryCount;
  const uint32_t indexPosition = file.header.indexOffset;
  if (indexPosition < file.headerSize) return file.Fail(ArchiveError::DamagedLayout);
  if (n == 0) return file.Fail(ArchiveError::NotFound);
  uint32_t from = 0;
  for (uint32_t r = 0; r < n; ++r) {
    if (places[r] >= count || (r > 0 && places[r] <= places[r - 1])) {
      return file.Fail(ArchiveError::NotFound);
    }
    if (!file.CheckRewritable(entries, from, places[r])) return false;
    from = places[r] + 1;
  }
  if (!file.CheckRewritable(entries, from, count)) return false;
  plan = RemovePlan{entries, count, places, n, indexPosition};
  return true;
}

// The removal's own writes in the protected sequence: the index in place, without the entries.
bool WriteRemovalStep(void* plan, ArchiveFile& file, WrittenIndex& written) {
  const RemovePlan& removal = *static_cast<const RemovePlan*>(plan);
  written.offset = removal.indexPosition;
  written.count = removal.count - removal.removed;
  return WriteRemoval(file, removal, written.end);
}

bool Remove(ArchiveFile& file, const RawIndex& entries, const uint32_t* places, uint32_t n,
            EditMode mode) {
  RemovePlan plan;
  if (!PlanRemoval(file, places, n, entries, plan)) return false;
  if (mode == EditMode::Bare) return RemoveBare(file, plan);
  // The copy goes past the index as it is, the last byte that the in-place writes may reach.
  const uint64_t reach = plan.indexPosition + IndexImageLength(entries);
  if (!RunProtectedEdit(file, mode, entries,
                        EditWrites{WriteRemovalStep, &plan, plan.indexPosition, reach})) {
    return false;
  }
  Trace("Finished\n");
  return true;
}

}  // namespace

bool RemoveFile(ArchiveFile& file, const char* archiveName, EditMode mode) {
  if (!file.CanEdit()) return false;
  IndexCache index;
  if (!file.LoadIndex(index)) return false;
  if (file.header.indexOffset < file.headerSize) return file.Fail(ArchiveError::DamagedLayout);
  uint32_t match = 0;
  if (!index.FindName(archiveName, match)) return file.Fail(ArchiveError::NotFound);
  return Remove(file, index.Entries(), &match, 1, mode);
}

bool RemoveEntries(ArchiveFile& file, const uint32_t* places, uint32_t n, EditMode mode) {
  if (!file.CanEdit()) return false;
  IndexCache index;
  if (!file.LoadIndex(index)) return false;
  return Remove(file, index.Entries(), places, n, mode);
}

bool WriteRemoval(ArchiveFile& file, const RemovePlan& plan, uint32_t& end) {
  const RawIndex& entries = plan.entries;
  uint32_t position = plan.indexPosition + kWordSize;
  uint32_t from = 0;
  bool written = true;
  for (uint32_t r = 0; r < plan.removed && written; ++r) {
    written = file.WriteEntryRun(position, entries, from, plan.places[r]);
    from = plan.places[r] + 1;
  }
  written = written && file.WriteEntryRun(position, entries, from, plan.count) &&
            file.WriteTerminator(position) != 0 &&
            file.WriteCount(plan.indexPosition, plan.count - plan.removed) != 0;
  end = position + kWordSize;
  return written;
}
