// The walk over the entries on a cursor of its own, through the lookup and step that the
// Archive's FindFile and NextFile make, so that both read the index copy alike.
#include "pellmor/entry_walk.h"

#include "engine/archive_internals.h"
#include "engine/open_walk.h"

EntryWalk::EntryWalk(Archive& archive) : file_(FileOf(archive)) {}

bool EntryWalk::Next(EntryRecord& into) {
  if (ended_) return false;
  IndexCursor cursor{nextPosition_, read_};
  bool found = started_ ? NextEntry(file_, into, &cursor) != nullptr
                        : FindEntry(file_, cursor, nullptr, into) != nullptr;
  return Took(found, cursor.nextPos, cursor.entriesRead);
}

bool EntryWalk::Find(const char* name, EntryRecord& into) {
  IndexCursor cursor{};
  bool found = FindEntry(file_, cursor, name, into) != nullptr;
  ended_ = false;
  failure_ = Status();
  return Took(found, cursor.nextPos, cursor.entriesRead);
}

bool EntryWalk::Took(bool found, uint32_t nextPosition, uint32_t read) {
  started_ = true;
  if (!found) {
    ended_ = true;
    if (file_.status().error() == ArchiveError::IndexUnreadable) failure_ = file_.status();
    return false;
  }
  nextPosition_ = nextPosition;
  read_ = read;
  return true;
}
