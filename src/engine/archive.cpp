// The Archive facade: each member forwards to the operation that does the work, on the archive
// file the Archive holds.
#include "pellmor/archive.h"

#include "engine/archive_internals.h"
#include "engine/cleanup.h"
#include "engine/extract.h"
#include "engine/insert.h"
#include "engine/member_copy.h"
#include "engine/open_walk.h"
#include "engine/remove.h"
#include "engine/space.h"
#include "engine/sync.h"
#include "engine/verify.h"
#include "pellmor/entry_walk.h"
#include "support/support.h"

// Puts the public Archive in front of the engine: an Archive owns one Held, and its members pass
// the file in it to the engine's free functions or to the file's own methods. Open comes first,
// and edits need a writable file, either opened so or made so between BeginEdit and EndEdit.
// Lookups and extraction share the Archive's cursor, and extraction and ReadMember share one
// buffer. VisitPicked alone does work here, choosing between the index copy in memory and a walk.
struct Archive::Held {
  ArchiveFile file;
  // The copy buffer of extraction, taken once and kept.
  MemoryBlock extractBuffer;
};

// The handle is kept for the object's whole life, so the announcement lasts as long as the
// WriterTurn does. The result is not checked here.
WriterTurn::WriterTurn(const char* path) : handle_(FileAnnounceWriter(path)) {}
WriterTurn::~WriterTurn() { FileClose(handle_); }

Archive::Archive() : held_(new Held) {}
// Defaulted here, where Held is a complete type and can be destroyed; the ArchiveFile in it closes
// a file that is still open.
Archive::~Archive() = default;

ArchiveFile& FileOf(Archive& archive) { return archive.held_->file; }

namespace {

// The buffer is a parameter because this free function has no access to the private held_.
// Extraction gets the Archive's own cursor, so a FindFile walk should not be relied on across one.
ExtractionContext Extracting(Archive& archive, MemoryBlock& buffer) {
  return ExtractionContext{FileOf(archive), archive.cursor, buffer};
}

}  // namespace

bool Archive::Open(const char* path, ArchiveMode mode) {
  return OpenArchive(held_->file, cursor, path, mode);
}
// Ends a running edit first; with no archive open it returns false with NoArchive.
bool Archive::CloseFile() { return held_->file.CloseFile(); }
bool Archive::IsOpen() const { return held_->file.IsOpen(); }
bool Archive::IsWritable() const { return held_->file.IsWritable(); }
// Does nothing and returns true when the file is already writable.
bool Archive::BeginEdit(const char* path) { return held_->file.BeginEdit(path); }
void Archive::EndEdit() { held_->file.EndEdit(); }
bool Archive::CheckUnchanged() { return held_->file.CheckUnchanged(); }
const ArchiveHeader& Archive::header() const { return held_->file.header; }
uint32_t Archive::entryCount() const { return held_->file.entryCount; }
uint32_t Archive::headerSize() const { return held_->file.headerSize; }
uint32_t Archive::Size() { return held_->file.Size(); }
const Status& Archive::status() const { return held_->file.status(); }
ProgressMeter& Archive::progress() { return held_->file.progress; }

IndexCursor* Archive::FindFile(const char* name, EntryRecord& into) {
  return FindEntry(held_->file, cursor, name, into);
}
IndexCursor* Archive::NextFile(EntryRecord& into, IndexCursor* walk) {
  return NextEntry(held_->file, into, walk);
}

bool Archive::ReadMember(const EntryRecord& entry, const MemberSink& sink) {
  // The leading :: matters here and below: without it the name would find the member itself, not
  // the engine's function.
  return ::ReadMember(held_->file, held_->extractBuffer, entry, sink);
}

// The record is reused, so `visit` must copy what it keeps. It must not write to this archive
// either, since a write drops the index copy being read.
bool Archive::VisitPicked(NamePick pick, EntryVisit visit, void* context) {
  IndexCache* copy = held_->file.IndexCopy();
  // IndexCopy also gives nullptr for an archive without entries or one that is not open; the walk
  // then settles the result.
  if (copy == nullptr || !copy->Complete()) {
    EntryWalk walk(held_->file);
    EntryRecord record;
    while (walk.Next(record)) {
      if (pick(context, record.name, record.nameLength)) visit(context, record);
    }
    // After a false result, entries ahead of the unreadable one may already have been visited.
    return !walk.Failed();
  }
  const RawIndex entries = copy->Entries();
  EntryRecord record;
  for (uint32_t i = 0; i < entries.count; ++i) {
    // Picks by the raw name first, so that only chosen entries are decoded into the record.
    if (!pick(context, entries.Name(i), entries.NameLength(i))) continue;
    copy->Fill(i, record);
    visit(context, record);
  }
  return true;
}

bool Archive::ExtractFile(const char* outputPath, const char* archiveName) {
  return ::ExtractFile(Extracting(*this, held_->extractBuffer), outputPath, archiveName);
}
bool Archive::ExtractItem(const char* destination, const char* folderPrefix, const char* itemName) {
  return ::ExtractItem(Extracting(*this, held_->extractBuffer), destination, folderPrefix,
                       itemName);
}
bool Archive::ExtractFolder(const char* destination, const char* parentPrefix,
                            const char* folderName) {
  return ::ExtractFolder(Extracting(*this, held_->extractBuffer), destination, parentPrefix,
                         folderName);
}
bool Archive::ExtractAll(const char* destination) {
  return ::ExtractAll(Extracting(*this, held_->extractBuffer), destination);
}

bool Archive::InsertFile(const char* archiveName, const char* sourcePath, EditMode mode) {
  return ::InsertFile(held_->file, archiveName, sourcePath, mode);
}
bool Archive::InsertFiles(InsertSource* sources, uint32_t n, EditMode mode) {
  return ::InsertFiles(held_->file, sources, n, mode);
}
bool Archive::RemoveFile(const char* archiveName, EditMode mode) {
  return ::RemoveFile(held_->file, archiveName, mode);
}
bool Archive::Sync(const SyncRequest& request, SyncReport& report) {
  return SyncMembers(held_->file, request, report);
}

bool Archive::RemoveEntries(const uint32_t* places, uint32_t n, EditMode mode) {
  return ::RemoveEntries(held_->file, places, n, mode);
}
bool Archive::Cleanup(uint32_t& bytesReclaimed, EditMode mode) {
  return ::Cleanup(held_->file, bytesReclaimed, mode, cleanupStepBytes);
}

// True means that the check ran to its end, not that the archive is sound: the caller must also
// look at `problems`.
bool Archive::Verify(VerifyProblemSink sink, void* context, uint32_t& problems) {
  return VerifyArchive(held_->file, sink, context, problems);
}

bool Archive::CountUnreferenced(uint32_t fileSize, uint64_t& unreferenced) {
  return ::CountUnreferenced(held_->file, fileSize, unreferenced);
}
