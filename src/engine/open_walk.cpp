// Opening an archive, and the lookup and walk over its entries, served from the index copy where
// it holds them.
#include "engine/open_walk.h"

#include "support/support.h"

bool OpenArchive(ArchiveFile& file, IndexCursor& cursor, const char* path, ArchiveMode mode) {
  if (file.IsOpen()) file.CloseFile();
  file.Forget();
  cursor = IndexCursor{};
  file.Succeed();
  if (!file.OpenFile(path, mode)) {
    Trace("Could not open file\n");
    return false;
  }
  file.headerSize = file.ReadHeader(file.header);
  if (file.headerSize == 0) {
    Trace("Invalid rfa header\n");
    file.CloseFile();
    file.Forget();
    return file.Fail(ArchiveError::NotArchive);
  }
  uint32_t count = file.ReadCount(file.header);
  if (count > kMaxEntryCount) {
    Trace("Too many files\n");
    ArchiveError reason = file.status().error() == ArchiveError::CountUnreadable
                              ? ArchiveError::CountUnreadable
                              : ArchiveError::TooManyEntries;
    file.CloseFile();
    file.Forget();
    return file.Fail(reason);
  }
  file.entryCount = count;
  Trace("Version is \"%s\"\n", file.header.versionText);
  Trace("Number of files: %d\n", static_cast<int>(file.entryCount));
  return file.Succeed();
}

IndexCursor* FindEntry(ArchiveFile& file, IndexCursor& cursor, const char* name,
                       EntryRecord& into) {
  uint32_t position = file.header.indexOffset + kWordSize;
  uint32_t i = 0;
  IndexCache* copy = file.IndexCopy();
  if (copy != nullptr && name != nullptr) {
    // The name table holds the first entry of each name among the entries that read; only when
    // none of them matches does the scan go on, from the file, where they end.
    uint32_t found;
    if (copy->FindName(name, found)) {
      copy->Fill(found, into);
      cursor.nextPos = into.entryPos + into.entryLength;
      cursor.entriesRead = found + 1;
      file.Succeed();
      return &cursor;
    }
    i = copy->Readable();
    position = copy->PositionOf(i);
    if (i > 0) copy->Fill(i - 1, into);  // the record holds the last entry scanned
  }
  for (; i < file.entryCount; ++i) {
    uint32_t length = file.ReadEntry(position, into);
    if (length == 0) {
      file.Fail(file.status().As(ArchiveError::IndexUnreadable).At(i));
      return nullptr;
    }
    if (name == nullptr || TextCompare(name, into.name) == 0) {
      cursor.nextPos = into.entryPos + into.entryLength;
      cursor.entriesRead = i + 1;
      file.Succeed();
      return &cursor;
    }
    position += length;
  }
  Trace("Findfile \"%s\" failed\n", name != nullptr ? name : "(null)");
  file.Fail(file.IsOpen() ? ArchiveError::NotFound : ArchiveError::NoArchive);
  return nullptr;
}

IndexCursor* NextEntry(ArchiveFile& file, EntryRecord& into, IndexCursor* walk) {
  if (walk->entriesRead >= file.entryCount) {
    file.Succeed();
    return nullptr;
  }
  file.IndexCopy();
  if (file.ReadEntry(walk->nextPos, into) == 0) {
    file.Fail(file.status().As(ArchiveError::IndexUnreadable).At(walk->entriesRead));
    return nullptr;
  }
  walk->nextPos = into.entryPos + into.entryLength;
  walk->entriesRead += 1;
  return walk;
}
