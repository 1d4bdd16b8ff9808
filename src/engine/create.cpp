// The face of a new archive's making (pellmor/create.h) over the writer that does it.
#include "pellmor/create.h"

#include "engine/archive_internals.h"
#include "engine/new_archive.h"

// Each call is forwarded to one NewArchive, built on the given archive's own file layer and
// cursor, so the making works on that archive's state rather than on a separate one.
ArchiveCreation::ArchiveCreation(Archive& archive)
    : made_(new NewArchive(FileOf(archive), archive.cursor)) {}
// Defaulted here rather than in the header, because destroying what made_ holds needs the complete
// NewArchive type, which this file includes.
ArchiveCreation::~ArchiveCreation() = default;

bool ArchiveCreation::Begin(const char* path, const ArchiveHeader& header, bool replace) {
  return made_->Begin(path, header, replace);
}
bool ArchiveCreation::Plan(uint64_t count, uint64_t nameBytes, uint64_t dataBytes) {
  return made_->Plan(count, nameBytes, dataBytes);
}
bool ArchiveCreation::IsOwnFile(const PathInfo& info) const { return made_->IsOwnFile(info); }
bool ArchiveCreation::Add(const char* name, uint32_t nameLength, const char* sourcePath,
                          uint32_t size) {
  return made_->Add(name, nameLength, sourcePath, size);
}
bool ArchiveCreation::Add(const char* name, uint32_t nameLength, const char* sourcePath,
                          const PathInfo& found) {
  return made_->Add(name, nameLength, sourcePath, found);
}
bool ArchiveCreation::Commit() { return made_->Commit(); }
uint32_t ArchiveCreation::MembersAdded() const { return made_->MembersAdded(); }

// Reads through an ArchiveFile of its own, so no archive that the caller has open is touched.
bool ReadHeaderOf(const char* path, ArchiveHeader& header, FileError& error) {
  ArchiveFile like;
  like.fileHandle = FileOpen(path, kFileRead, FileCreation::OpenExisting);
  if (like.fileHandle == kNoFile) {
    error = FileLastError();
    return false;
  }
  // Cleared before the read: false with None means that the file opened but ReadHeader returned 0,
  // while a failed open returns false with its own reason.
  error = FileError::None;
  return like.ReadHeader(header) != 0;
}
