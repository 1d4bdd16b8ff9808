// The Archive: a program's one hold on an open archive, and the engine's face. It opens an
// archive, shows its header and count, looks up and walks its entries, and runs every operation
// on it: extraction to disk, insert, remove, cleanup and the check of its layout. The file it
// holds and the layers below it are the engine's own (src/engine/).
//
// Every operation reports its outcome in its result (a success flag, or a byte count where 0
// means failure); none throws. After a failure, status() says why.
#ifndef PELLMOR_ARCHIVE_H
#define PELLMOR_ARCHIVE_H

#include <cstdint>
#include <memory>

#include "pellmor/disk_path.h"
#include "pellmor/entry.h"
#include "pellmor/entry_walk.h"
#include "pellmor/extraction.h"
#include "pellmor/member_reader.h"
#include "pellmor/modes.h"
#include "pellmor/progress.h"
#include "pellmor/status.h"
#include "pellmor/verify.h"

class ArchiveFile;
struct SyncRequest;
struct SyncReport;

// Which entries a visit takes, by their names (nameLength bytes, zeros included).
using NamePick = bool (*)(void* context, const char* name, uint32_t nameLength);
using EntryVisit = void (*)(void* context, const EntryRecord& record);

// A writer's place at the archive at `path` while it waits for the readers in it to finish: while
// it is held, opens for reading (ArchiveMode::Read) fail with InUse, so that readers who come
// and go cannot keep an edit out; the readers in the archive keep it, and the writer's own open
// for editing is not stopped. Not held when another writer holds the place already or the file
// cannot be opened.
class WriterTurn {
 public:
  explicit WriterTurn(const char* path);
  ~WriterTurn();
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;
  bool held() const { return handle_ != -1; }

 private:
  intptr_t handle_;
};

class Archive {
 public:
  Archive();
  // The open archive, if any, is closed.
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // --- the open archive ---
  // Closes the archive that is open, in every case, then opens the one at path: for reading,
  // shared with other readers, or for editing, alone (modes.h).
  bool Open(const char* path, ArchiveMode mode = ArchiveMode::ReadWrite);
  // Closes the open archive; false when none was open or the close failed.
  bool CloseFile();
  bool IsOpen() const;
  // Whether the open archive may be edited: opened with ReadWrite, or in an edit of Browse.
  bool IsWritable() const;
  // For an archive opened with Browse from `path`: takes write access, alone, for an edit. False
  // with OpenFailed when it cannot be had now (InUse: another program holds the archive; a
  // read-only file), and with Changed when the file is no longer the one that was read at the
  // open or at the last EndEdit: another file at the path, another size, header or count, or
  // another time of its last change. Nothing is written either way; after Changed the archive
  // has to be opened again.
  bool BeginEdit(const char* path);
  // Gives the write access back; the archive as it stands now is the one later edits expect.
  void EndEdit();
  // For Browse: whether the file is still the one read at the open or the last EndEdit, in the
  // sense of BeginEdit; false with Changed when it is not. Readers that go by the index read at
  // the open ask it before and after they read members.
  bool CheckUnchanged();
  // The open archive's header, entry count and header size (where the data area begins); all
  // zero while none is open.
  const ArchiveHeader& header() const;
  uint32_t entryCount() const;
  uint32_t headerSize() const;
  // Size of the archive file; kFileSizeError when it cannot be measured.
  uint32_t Size();
  // Why the last operation failed.
  const Status& status() const;
  // Hears of the bytes that extraction, insert and cleanup copy; it changes nothing they do.
  ProgressMeter& progress();

  // --- entries ---
  // The first entry of that name (byte for byte), or the first entry for nullptr. Returns the
  // Archive's cursor, restarted after the found entry, or nullptr.
  IndexCursor* FindFile(const char* name, EntryRecord& into);
  // The entry after the cursor; advances that cursor and no other. nullptr at the end.
  IndexCursor* NextFile(EntryRecord& into, IndexCursor* walk);

  // --- a member's bytes ---
  // Hands the entry's storedSize bytes at its dataOffset to `sink` in order, in blocks, read at
  // their positions; progress hears of them. Any size. False with ReadFailed, OutputWriteFailed
  // when the sink refused the bytes, NoMemory, or NoArchive.
  bool ReadMember(const EntryRecord& entry, const MemberSink& sink);

  // Calls visit for each entry, in index order, whose name `pick` takes, decoding only those:
  // from the index copy's bytes where it holds every entry, else by a walk of the index. False
  // when an entry cannot be read; status() then names it.
  bool VisitPicked(NamePick pick, EntryVisit visit, void* context);

  // --- extraction to disk ---
  // Copies the first member of that name into a new file at outputPath.
  bool ExtractFile(const char* outputPath, const char* archiveName);
  // Each call is one extraction of its own (extraction.h: several calls as one extraction, and
  // an extraction planned whole and written by several threads).
  // destination (ends with the path separator) + item; folder prefix (empty or ends with "/").
  bool ExtractItem(const char* destination, const char* folderPrefix, const char* itemName);
  // Every member below parentPrefix + folderName + "/", into destination + folderName; stops at
  // the first member that fails.
  bool ExtractFolder(const char* destination, const char* parentPrefix, const char* folderName);
  // Every member at its full path below destination (ends with the path separator), in index
  // order. A member that cannot be extracted (an unsafe name, an output that another member was
  // given, an output that cannot be written) does not stop the others; false when any could not
  // be (the status is the first failure's), or when an unreadable entry ended the walk before the
  // last.
  bool ExtractAll(const char* destination);

  // --- insert, remove, cleanup ---
  // The three edits are crash-safe unless `mode` says otherwise: interrupted at any point, the
  // archive reads wholly as before or wholly as after the edit. They need room past the end of
  // the file for their protection and refuse with NoRoom, before the first write, when the disk
  // lacks it. A failed insert or remove puts the old index back; should the disk take no more
  // writes, the header may stay on the copy of the old index past the old end, which reads as
  // before.
  bool InsertFile(const char* archiveName, const char* sourcePath,
                  EditMode mode = EditMode::Protected);
  // Many files in one edit: each source's status says whether it went in.
  bool InsertFiles(InsertSource* sources, uint32_t n, EditMode mode = EditMode::Protected);
  bool RemoveFile(const char* archiveName, EditMode mode = EditMode::Protected);
  // The entries at the n places of the index (ascending) in one edit.
  bool RemoveEntries(const uint32_t* places, uint32_t n, EditMode mode = EditMode::Protected);
  // Sorts the index by dataOffset, moves member data down over the holes, writes the index right
  // behind the data, updates the header and cuts the file after the terminator. bytesReclaimed is
  // the number of bytes by which the file became shorter: 0 after every failure and when there
  // was nothing to clean (then nothing is written). Every check that can refuse the work (a
  // damaged layout, a name that cannot be rewritten) runs before the first write. When a read or
  // write fails after data began to move, the header names the last complete index that was
  // written (the old one, or one naming copies of the moving blocks, or the index of the last
  // finished step), from which a later cleanup goes on; the first failure stays the reason.
  // LeftInconsistent says that even the header could not be left naming such an index.
  bool Cleanup(uint32_t& bytesReclaimed, EditMode mode = EditMode::Protected);
  // The members below a folder made equal to a directory's files in one protected edit, as
  // sync.h describes; unchanged files cost no write, and with nothing to change nothing is
  // written. `report` says what changed, what could not be packed and what was left out.
  bool Sync(const SyncRequest& request, SyncReport& report);

  // Bytes of the file's first fileSize bytes (Size()) that neither the header, a member's block
  // nor the index covers: the gaps that replaced and removed members left, and whatever follows
  // the index, which cleanup reclaims. Overlapping blocks are counted once. False when an entry
  // cannot be read.
  bool CountUnreferenced(uint32_t fileSize, uint64_t& unreferenced);

  // --- the check of the layout ---
  // Calls `sink` once per problem (verify.h): first the problems of each entry on its own in
  // index order, then overlaps in the order of dataOffset, then repeated names. `problems`
  // receives their number. False when the check could not be made (no archive open, memory
  // short). Writes nothing.
  bool Verify(VerifyProblemSink sink, void* context, uint32_t& problems);

  IndexCursor cursor = {};
  // The least data that one step of a protected cleanup moves, 0 for the engine's own choice.
  // Tests set it small to cover cleanups of many steps on small archives.
  uint32_t cleanupStepBytes = 0;

 private:
  struct Held;
  friend ArchiveFile& FileOf(Archive& archive);

  std::unique_ptr<Held> held_;
};

#endif
