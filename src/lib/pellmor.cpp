// The C library over the Archive: handles, C structures and error codes at the boundary, rfa's
// reason texts in the messages. Nothing here throws past a call: the C++ below reports through
// Status, and the few allocations of the library itself are guarded.
#include "pellmor/pellmor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "engine/archive_internals.h"
#include "engine/file.h"
#include "engine/names.h"
#include "lib/scratch_file.h"
#include "pellmor/archive.h"
#include "pellmor/compare.h"
#include "pellmor/create.h"
#include "pellmor/extraction.h"
#include "pellmor/name_pattern.h"
#include "pellmor/pack_list.h"
#include "pellmor/sha256.h"
#include "pellmor/sync.h"
#include "pellmor/verify.h"

#ifndef PELLMOR_VERSION
// Used when the build defines no version of its own; pellmor_version then answers "0".
#define PELLMOR_VERSION "0"
#endif

namespace {

// One index entry copied out of the engine's record, so that it stays valid after the cursor walk
// in ReadMembers has moved on. The name keeps its full stored length and may hold zero bytes; code
// that takes it through c_str() sees only the part before the first one.
struct Member {
  std::string name;
  uint32_t size;
  // Only carried through to pellmor_entry: reading a member goes by size and offset.
  uint32_t secondSize;
  uint32_t offset;
  uint32_t extra[3];
};

}  // namespace

// What a C caller holds as an opaque pointer. Report receives the handle's address as its context,
// so a handle must not move once SetReport has been given it: pellmor_open keeps it on the heap,
// and pellmor_create keeps one on its stack for the length of the call.
struct pellmor_archive {
  Archive archive;
  std::string path;  // as it was opened: a sync leaves the archive itself out of the folder
  // The index as read at the open or after the last edit, for lookups by place and by name.
  std::vector<Member> members;
  // Leads from a name to its place in members. For a repeated name it holds the first place, the
  // one the engine's own search comes to first: entries "a", "b", "a" give 0 for "a" and 1 for
  // "b".
  std::unordered_map<std::string, uint32_t> firstOfName;
  // A flag of its own, because an empty members list is also the right result for an archive
  // without entries. ReadMembers sets it once the whole index has been read, and Forget clears it.
  bool membersRead = false;
  pellmor_progress_fn progress = nullptr;
  void* progressContext = nullptr;
  // The latest figures from the meter, kept so that Reporting::Succeeded can tell whether the
  // caller has already been told of the end.
  uint64_t lastDone = 0;
  uint64_t lastTotal = 0;
  // Separates "nothing reported yet" from a real report of 0 of 0, which the two counts alone
  // cannot do.
  bool reported = false;
};

namespace {

// The switch has no default label, so a compiler that checks enum switches can point out a newly
// added FileError; until it gets a case, the return at the end maps it to PELLMOR_FILE_OTHER.
int32_t FileCodeOf(FileError error) {
  switch (error) {
    case FileError::None: return PELLMOR_FILE_NONE;
    case FileError::NotFound: return PELLMOR_FILE_NOT_FOUND;
    case FileError::AccessDenied: return PELLMOR_FILE_ACCESS_DENIED;
    case FileError::ReadOnly: return PELLMOR_FILE_READ_ONLY;
    case FileError::IsDirectory: return PELLMOR_FILE_IS_DIRECTORY;
    case FileError::InUse: return PELLMOR_FILE_IN_USE;
    case FileError::DiskFull: return PELLMOR_FILE_DISK_FULL;
    case FileError::TooLarge: return PELLMOR_FILE_TOO_LARGE;
    case FileError::IsLink: return PELLMOR_FILE_IS_LINK;
    case FileError::Exists: return PELLMOR_FILE_EXISTS;
    case FileError::LinkLoop: return PELLMOR_FILE_LINK_LOOP;
    case FileError::NotRegular: return PELLMOR_FILE_NOT_REGULAR;
    case FileError::NotInCodePage: return PELLMOR_FILE_NOT_IN_CODE_PAGE;
    // Something of another name lies there; the reason's text says which kind.
    case FileError::OtherName: return PELLMOR_FILE_EXISTS;
    case FileError::Other: return PELLMOR_FILE_OTHER;
  }
  return PELLMOR_FILE_OTHER;
}

// Run at the start of a call so that a failure left in the structure by an earlier one is not
// taken for this call's. Of the message only the first byte is reset, which is enough to make it
// an empty string.
void Clear(pellmor_error* error) {
  if (error == nullptr) return;
  error->code = PELLMOR_OK;
  error->file_error = PELLMOR_FILE_NONE;
  error->message[0] = '\0';
}

// The one place where the caller's error structure is filled. It returns 0, the failure value of
// the C functions, so that a caller can write "return Fail(...)"; a null error drops the details
// but still yields the 0.
int Fail(pellmor_error* error, int32_t code, const std::string& message,
         FileError fileError = FileError::None) {
  if (error == nullptr) return 0;
  error->code = code;
  error->file_error = FileCodeOf(fileError);
  // One byte of the field is kept for the terminator. A message as long as the whole field
  // therefore loses its last byte, and a longer one is cut at the same place.
  size_t n = std::min(message.size(), sizeof error->message - 1);
  std::memcpy(error->message, message.data(), n);
  error->message[n] = '\0';
  return 0;
}

// The header fixes the codes; the engine's errors may grow and move.
int32_t CodeOf(ArchiveError error) {
  switch (error) {
    case ArchiveError::None: return PELLMOR_OK;
    case ArchiveError::NoArchive: return PELLMOR_E_NO_ARCHIVE;
    case ArchiveError::OpenFailed: return PELLMOR_E_OPEN;
    case ArchiveError::NotArchive: return PELLMOR_E_NOT_ARCHIVE;
    case ArchiveError::TooManyEntries: return PELLMOR_E_TOO_MANY;
    case ArchiveError::CountUnreadable: return PELLMOR_E_COUNT;
    case ArchiveError::IndexUnreadable: return PELLMOR_E_INDEX;
    case ArchiveError::NotFound: return PELLMOR_E_NOT_FOUND;
    case ArchiveError::OutputFailed: return PELLMOR_E_OUTPUT;
    case ArchiveError::OutputWriteFailed: return PELLMOR_E_OUTPUT_WRITE;
    case ArchiveError::UnsafeName: return PELLMOR_E_UNSAFE_NAME;
    case ArchiveError::ReservedCharacter: return PELLMOR_E_UNSAFE_NAME;
    case ArchiveError::DeviceName: return PELLMOR_E_DEVICE_NAME;
    case ArchiveError::NameAltered: return PELLMOR_E_NAME_ALTERED;
    case ArchiveError::Collision: return PELLMOR_E_COLLISION;
    case ArchiveError::PathTooLong: return PELLMOR_E_PATH_TOO_LONG;
    case ArchiveError::SourceFailed: return PELLMOR_E_SOURCE;
    case ArchiveError::SourceChanged: return PELLMOR_E_SOURCE_CHANGED;
    case ArchiveError::ReadFailed: return PELLMOR_E_READ;
    case ArchiveError::WriteFailed: return PELLMOR_E_WRITE;
    case ArchiveError::NameTooLong: return PELLMOR_E_NAME_TOO_LONG;
    case ArchiveError::IndexFull: return PELLMOR_E_INDEX_FULL;
    case ArchiveError::NoMemory: return PELLMOR_E_NO_MEMORY;
    case ArchiveError::DamagedLayout: return PELLMOR_E_DAMAGED;
    case ArchiveError::LeftInconsistent: return PELLMOR_E_INCONSISTENT;
    case ArchiveError::NoRoom: return PELLMOR_E_NO_ROOM;
    case ArchiveError::NoRoomBelowLimit: return PELLMOR_E_NO_ROOM_BELOW_LIMIT;
    case ArchiveError::OpenForReading: return PELLMOR_E_READ_ONLY;
    case ArchiveError::Changed: return PELLMOR_E_CHANGED;
    case ArchiveError::NotDurable: return PELLMOR_E_NOT_DURABLE;
    case ArchiveError::Cancelled: return PELLMOR_E_CANCELLED;
  }
  return PELLMOR_E_OTHER;
}

// Fills all three parts of the error from one Status: code, reason text and file error. The
// operation is the phrase that StatusReason is given for its text, which is why cleanup and sync
// pass their own.
int FailWith(pellmor_error* error, const Status& status, const char* operation = "the edit") {
  return Fail(error, CodeOf(status.error()), StatusReason(status, operation), status.fileError());
}

// Takes the reason from the archive's current status, so it has to run before another engine call
// on the same handle can replace that status.
int FailArchive(pellmor_error* error, pellmor_archive* handle, const char* operation = "the edit") {
  return FailWith(error, handle->archive.status(), operation);
}

// For faults in the arguments themselves, found before the engine is asked, so there is no Status
// to translate.
int Invalid(pellmor_error* error, const char* what) { return Fail(error, PELLMOR_E_INVALID, what); }

// Fills members and firstOfName from the index unless they are current already. It is all or
// nothing: on failure both are emptied and membersRead stays false, so a later call starts the
// walk again. Functions that hand out entries or look up names go through it first; those that
// edit call Forget.
bool ReadMembers(pellmor_archive* handle, pellmor_error* error) {
  if (handle->membersRead) return true;
  handle->members.clear();
  handle->firstOfName.clear();
  try {
    handle->members.reserve(handle->archive.entryCount());
    EntryRecord entry;
    // A null name asks for the first entry. In an archive without entries nothing is found, the
    // walk is skipped, and the count check below passes with 0 against 0.
    IndexCursor* found = handle->archive.FindFile(nullptr, entry);
    if (found != nullptr) {
      // The walk goes on a copy of the cursor, so that NextFile advances this one and not the one
      // that FindFile returned.
      IndexCursor walk = *found;
      do {
        // Built with an explicit length, as a stored name may hold a zero byte and a plain C
        // string would end there.
        Member member{std::string(entry.name, entry.nameLength),
                      entry.storedSize,
                      entry.secondSize,
                      entry.dataOffset,
                      {entry.extra1, entry.extra2, entry.extra3}};
        // This must come before the push_back: size() is still the place the member is about to
        // take, and its name has not been moved away yet. emplace leaves an existing key alone,
        // which keeps the first entry of a repeated name.
        handle->firstOfName.emplace(member.name, static_cast<uint32_t>(handle->members.size()));
        handle->members.push_back(std::move(member));
      } while (handle->archive.NextFile(entry, &walk) != nullptr);
    }
  } catch (const std::bad_alloc&) {
    handle->members.clear();
    handle->firstOfName.clear();
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  // NextFile gives null at the end of the index and also when it cannot go on, so the loop alone
  // cannot tell the two apart. Fewer members than the archive counts means that the walk broke
  // off, and the archive's status has the reason.
  if (handle->members.size() != handle->archive.entryCount()) {
    handle->members.clear();
    handle->firstOfName.clear();
    return FailArchive(error, handle);
  }
  handle->membersRead = true;
  return true;
}

// Drops the copied index before an edit. The editing calls do this ahead of the engine call and
// not after its success, so that an edit that fails partway cannot leave places and offsets from
// before it in use. Member pointers from Lookup are invalid from here on.
void Forget(pellmor_archive* handle) {
  handle->membersRead = false;
  handle->members.clear();
  handle->firstOfName.clear();
}

void ToEntry(const Member& member, uint32_t index, pellmor_entry* entry) {
  // Zeroing first means that the bytes of the name field behind the copied name are zero and no
  // old content of the caller's structure shows through.
  std::memset(entry, 0, sizeof *entry);
  entry->index = index;
  entry->name_length = static_cast<uint32_t>(member.name.size());
  std::memcpy(entry->name, member.name.data(), member.name.size());
  entry->size = member.size;
  entry->offset = member.offset;
  entry->second_size = member.secondSize;
  std::memcpy(entry->extra, member.extra, sizeof entry->extra);
}

// Finds a member by its whole stored name, zero bytes included, and returns null with the error
// filled when there is none. The pointer leads into handle->members and holds only until the next
// Forget. A null name of length 0 is allowed and looks for an entry with an empty name.
const Member* Lookup(pellmor_archive* handle, const char* name, uint32_t nameLength,
                     uint32_t* index, pellmor_error* error) {
  if (name == nullptr && nameLength != 0) {
    Invalid(error, "no name given");
    return nullptr;
  }
  if (!ReadMembers(handle, error)) return nullptr;
  // A null name is replaced by "" because std::string must not be built from a null pointer, even
  // with length 0.
  auto found = handle->firstOfName.find(std::string(name == nullptr ? "" : name, nameLength));
  if (found == handle->firstOfName.end()) {
    FailWith(error, Status(ArchiveError::NotFound));
    return nullptr;
  }
  if (index != nullptr) *index = found->second;
  return &handle->members[found->second];
}

// Names reach the engine as zero-terminated text: one with a zero byte inside cannot be named.
bool NameUsable(const char* name, uint32_t nameLength, pellmor_error* error) {
  // Invalid and FailWith return the int 0, which becomes false here, so each refusal has filled
  // the error by the time the caller sees it.
  if (name == nullptr || nameLength == 0) return Invalid(error, "no name given");
  if (std::memchr(name, '\0', nameLength) != nullptr)
    return Invalid(error, "a name cannot hold a zero byte");
  // Names over the limit are refused here, before the editing call drops its index copy or opens
  // the source.
  if (nameLength > kMaxWriteNameLength) return FailWith(error, Status(ArchiveError::NameTooLong));
  return true;
}

// The caller's progress callback, told through the meter; a zero from it stops the work.
void Report(void* context, uint64_t done, uint64_t total) {
  // The figures are stored even when no callback is set. A callback's 0 only asks the meter to
  // stop; the work ends where the engine next looks at it, and the call then fails through its
  // usual error path.
  pellmor_archive* handle = static_cast<pellmor_archive*>(context);
  handle->lastDone = done;
  handle->lastTotal = total;
  handle->reported = true;
  if (handle->progress != nullptr && handle->progress(handle->progressContext, done, total) == 0)
    handle->archive.progress().Stop();
}

// One call that the progress callback hears of: it starts unstopped and, when it succeeded,
// ends with a report of done == total.
class Reporting {
 public:
  // Made after the arguments have been checked and before the work starts. Resume takes back a
  // stop left by an earlier call, without which a handle that was cancelled once would have its
  // next operation stopped as well.
  explicit Reporting(pellmor_archive* handle) : handle_(handle) {
    handle_->archive.progress().Resume();
    handle_->reported = false;
    handle_->lastDone = handle_->lastTotal = 0;
  }
  // Called on the success paths only. If the last report was already done == total, nothing is
  // sent, so the caller does not hear of the end twice; after a last report of 90 of 100 it sends
  // 100 of 100, and with no report at all 0 of 0. The callback's answer is ignored, as no work is
  // left to stop.
  void Succeeded() {
    if (handle_->progress == nullptr) return;
    if (handle_->reported && handle_->lastDone == handle_->lastTotal) return;
    handle_->progress(handle_->progressContext, handle_->lastTotal, handle_->lastTotal);
  }

 private:
  pellmor_archive* handle_;
};

struct Copy {
  pellmor_write_fn write;
  void* context;
  bool stopped;
};

// Reads the member's bytes from `offset` on in blocks of 64 KiB into `sink`.
template <typename Sink>
int ReadMember(pellmor_archive* handle, const Member& member, uint64_t offset, uint64_t limit,
               Sink sink, pellmor_error* error) {
  // Reading at or past the end is a success with no bytes, and the sink is not called. An empty
  // member takes this path too.
  if (offset >= member.size) return 1;
  // The range ends at the member's end or after limit bytes, whichever comes first: for a member
  // of 100 bytes, offset 90 and limit 50 give an end of 100, so 10 bytes are read.
  uint64_t end = std::min<uint64_t>(member.size, offset + limit);
  std::vector<char> buffer;
  try {
    // The buffer is no larger than the range needs. A range of 100000 bytes gets one of 65536 and
    // is read as 65536 and then 34464 bytes; a range of 10 bytes gets a buffer of 10.
    buffer.resize(static_cast<size_t>(std::min<uint64_t>(end - offset, 64 * 1024)));
  } catch (const std::bad_alloc&) {
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  ArchiveFile& file = FileOf(handle->archive);
  for (uint64_t at = offset; at < end;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - at, buffer.size()));
    // A member's bytes lie in the archive file as they are, from member.offset on, so a place in
    // the member is found by adding the two.
    if (!file.ReadAt(static_cast<uint32_t>(member.offset + at), buffer.data(), n))
      return FailArchive(error, handle);
    // A sink that returns false ends the read with Cancelled, whatever its reason was. Callers
    // whose sink can fail for another reason have to translate that themselves, as pellmor_hash
    // does.
    if (!sink(buffer.data(), n)) return FailWith(error, Status(ArchiveError::Cancelled));
    at += n;
  }
  return 1;
}

// Problems of a walk, each "SUBJECT: reason", as one message.
std::string Joined(const std::vector<std::string>& problems) {
  std::string all;
  // The separator goes in front of each problem but the first: "x" and "y" give "x; y", and an
  // empty list gives an empty text.
  for (const std::string& problem : problems) all += (all.empty() ? "" : "; ") + problem;
  return all;
}

// The folder inside the archive that a sync goes into, as rfa sync --into takes it: no leading
// "/", levels whose names the packing would take (PackList::NameProblem); a "/" is added at its
// end. Empty when it is none.
std::string ArchiveFolder(const char* into, std::string& problem) {
  // Null and "" both mean the top level of the archive. A refusal also returns an empty folder, so
  // the caller has to look at problem, not at the result, to tell the two apart.
  std::string folder = into == nullptr ? "" : into;
  if (folder.empty()) return folder;
  if (folder[0] == '/') {
    problem = "a folder inside the archive is named without a leading \"/\"";
    return std::string();
  }
  // The check is made without the closing "/", which the name rules need not know about. "docs"
  // and "docs/" are both checked as "docs" and both come back as "docs/".
  std::string levels = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  ArchiveError refused = PackList::NameProblem(levels);
  if (levels.empty() || refused != ArchiveError::None) {
    problem =
        folder + ": " +
        StatusReason(Status(refused == ArchiveError::None ? ArchiveError::UnsafeName : refused));
    return std::string();
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Hands the changes to the C callback in list order. An added file has no old size and a removed
// one no new size; those are passed as 0 whatever the record holds.
void TellChanges(const std::vector<ContentChange>& changes, pellmor_change_fn change,
                 void* context) {
  if (change == nullptr) return;
  for (const ContentChange& one : changes) {
    // The kind crosses the boundary as its bare number, so the values of ContentChange's kinds
    // have to stay equal to the ones the C header publishes. The name goes with its length, and
    // callers should use that length.
    change(context, static_cast<int32_t>(one.kind), one.name.data(),
           static_cast<uint32_t>(one.name.size()),
           one.kind == ContentChange::Removed ? 0 : one.size,
           one.kind == ContentChange::Added ? 0 : one.oldSize);
  }
}

// One operand of a diff: an archive, opened for reading, or a folder, walked as create packs it.
struct DiffSide {
  // Declared before content, and so destroyed after it: for an archive operand, content is built
  // over this object. For a folder it is never opened.
  Archive archive;
  std::unique_ptr<ContentSide> content;
};

// Prepares one operand and loads its contents, returning 1 or, with the error filled, 0. Messages
// begin with the path, since a diff has two operands and the reason alone would not say which one
// failed.
int LoadDiffSide(const char* path, DiffSide& side, const PackList::Skip& skip,
                 pellmor_error* error) {
  PathInfo info;
  // Only an existing directory is taken as a folder. Everything else goes to Open, including a
  // path that does not exist, so that the archive's status supplies the reason.
  if (PathInfoOf(path, true, info) && info.kind == PathKind::Directory) {
    side.content.reset(new ContentSide(path, "", skip));
  } else {
    if (!side.archive.Open(path, ArchiveMode::Read)) {
      const Status& status = side.archive.status();
      return Fail(error, CodeOf(status.error()), std::string(path) + ": " + StatusReason(status),
                  status.fileError());
    }
    side.content.reset(new ContentSide(side.archive));
  }
  if (side.content->Load(nullptr)) return 1;
  // A folder's failure is a list of walk problems, while an archive's is found in its status;
  // hence the two ways to report one failed Load.
  if (!side.content->IsArchive())
    return Fail(error, PELLMOR_E_WALK, Joined(side.content->Problems()));
  const Status& status = side.archive.status();
  return Fail(error, CodeOf(status.error()), std::string(path) + ": " + StatusReason(status),
              status.fileError());
}

// The code page that conversions of names take: on Linux "ansi" is the file system's UTF-8.
unsigned ConversionCodePage(uint32_t codePage) {
#if defined(_WIN32)
  return codePage;
#else
  return codePage == PELLMOR_CODE_PAGE_ANSI ? kUtf8CodePage : codePage;
#endif
}

// The code page's number in messages: the ANSI code page's own on Windows.
unsigned ShownCodePage(unsigned codePage) {
#if defined(_WIN32)
  if (codePage == kAnsiCodePage) return GetACP();
#endif
  return codePage;
}

// Both conversion functions end here, with toUtf8 choosing the direction. The buffer is written
// only when the whole name and its terminator fit. The length goes out before that check, so a
// call with a null buffer and capacity 0 fails with PELLMOR_E_BUFFER but tells how many bytes the
// name has.
int ConvertName(uint32_t codePage, bool toUtf8, const char* text, uint32_t length, char* buffer,
                uint32_t capacity, uint32_t* resultLength, pellmor_error* error) {
  Clear(error);
  if (resultLength != nullptr) *resultLength = 0;
  if (text == nullptr && length != 0) return Invalid(error, "no name given");
  if (buffer == nullptr && capacity != 0) return Invalid(error, "no buffer given");
  unsigned page = ConversionCodePage(codePage);
  std::string out;
  bool converted;
  try {
    // With UTF-8 on both sides there is nothing to convert, but the text is still checked, so that
    // malformed bytes are refused as they would be for another code page.
    if (page == kUtf8CodePage) {
      converted = pellmor_name_is_utf8(text, length) != 0;
      if (converted) out.assign(text == nullptr ? "" : text, length);
    } else {
      converted = toUtf8 ? ConvertText(page, kUtf8CodePage, text, length, out)
                         : ConvertText(kUtf8CodePage, page, text, length, out);
    }
  } catch (const std::bad_alloc&) {
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  if (!converted) {
    // Whether the code page exists is asked only after a failed conversion. This separates a wrong
    // argument from a name that the page cannot express.
    if (!IsKnownCodePage(page)) return Invalid(error, "unknown code page");
    std::string number = std::to_string(ShownCodePage(page));
    if (toUtf8) return Fail(error, PELLMOR_E_NOT_IN_CODE_PAGE, "not a name in code page " + number);
    return Fail(error, PELLMOR_E_NOT_IN_CODE_PAGE, "cannot be stored in code page " + number);
  }
  // Keeps the length within the uint32_t that reports it, with room for one more byte for the
  // terminator.
  if (out.size() >= UINT32_MAX) return FailWith(error, Status(ArchiveError::NameTooLong));
  if (resultLength != nullptr) *resultLength = static_cast<uint32_t>(out.size());
  // Equal is too small as well, because of the terminator: a name of 3 bytes needs a capacity of
  // 4, so a capacity of 3 fails and the message asks for 4.
  if (capacity <= out.size()) {
    return Fail(error, PELLMOR_E_BUFFER,
                "the buffer holds " + std::to_string(capacity) + " bytes, the name needs " +
                    std::to_string(out.size() + 1));
  }
  std::memcpy(buffer, out.data(), out.size());
  buffer[out.size()] = '\0';
  return 1;
}

// The common start of the calls on a handle. It clears the error first, so that a success leaves
// PELLMOR_OK behind. It tests only for null; a handle that was already closed cannot be
// recognised.
int OpenedOrInvalid(pellmor_archive* handle, pellmor_error* error) {
  Clear(error);
  if (handle == nullptr) return Invalid(error, "no archive handle");
  return 1;
}

}  // namespace

extern "C" {

uint32_t pellmor_abi_version(void) { return PELLMOR_ABI_VERSION; }
const char* pellmor_version(void) { return PELLMOR_VERSION; }

// On success the caller owns the handle and gives it back through pellmor_close. On failure
// *archive is null, set before the other arguments are looked at, so a caller never keeps an
// undefined pointer.
int pellmor_open(const char* path, int mode, double wait_seconds, pellmor_archive** archive,
                 pellmor_error* error) {
  Clear(error);
  if (archive == nullptr) return Invalid(error, "no place for the handle");
  *archive = nullptr;
  if (path == nullptr || path[0] == '\0') return Invalid(error, "no path given");
  if (mode != PELLMOR_READ && mode != PELLMOR_EDIT) return Invalid(error, "unknown open mode");
  pellmor_archive* handle = new (std::nothrow) pellmor_archive;
  if (handle == nullptr) return FailWith(error, Status(ArchiveError::NoMemory));
  using Clock = std::chrono::steady_clock;
  // A steady clock is used so that a change of the system time neither stretches nor cuts the
  // wait. Zero or a negative wait puts the deadline at now, which leaves one attempt.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(wait_seconds > 0 ? wait_seconds : 0));
  ArchiveMode archiveMode = mode == PELLMOR_EDIT ? ArchiveMode::ReadWrite : ArchiveMode::Read;
  for (;;) {
    if (handle->archive.Open(path, archiveMode)) break;
    const Status& status = handle->archive.status();
    // Waiting helps only while another user holds the file. Other failures, such as a missing file
    // or one that is no archive, are returned at once.
    bool held =
        status.error() == ArchiveError::OpenFailed && status.fileError() == FileError::InUse;
    Clock::time_point now = Clock::now();
    if (!held || now >= deadline) {
      // The error has to be filled before the delete, as status refers to an object inside the
      // handle.
      FailWith(error, status);
      delete handle;
      return 0;
    }
    // The pause is cut to the time that is left, so the last attempt falls at the deadline and not
    // up to 50 ms after it. With a wait of 0.12 s the pauses are at most 50, 50 and 20 ms.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
  }
  handle->archive.progress().SetReport(Report, handle);
  try {
    handle->path = path;
  } catch (const std::bad_alloc&) {
    delete handle;
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  *archive = handle;
  return 1;
}

// Deleting a null pointer does nothing, so closing a handle that was never opened is allowed.
void pellmor_close(pellmor_archive* archive) { delete archive; }

int pellmor_header(pellmor_archive* archive, pellmor_archive_header* header, pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (header == nullptr) return Invalid(error, "no place for the header");
  std::memset(header, 0, sizeof *header);
  const ArchiveHeader& read = archive->archive.header();
  header->version_length = read.versionLength;
  std::memcpy(header->version_text, read.versionText, sizeof header->version_text);
  // The terminator goes behind the text or, when the text fills the field, into its last byte.
  // version_length keeps the length as it was read.
  header->version_text[std::min<uint32_t>(read.versionLength, sizeof header->version_text - 1)] =
      '\0';
  header->index_offset = read.indexOffset;
  header->header_extra = read.headerExtra;
  header->entry_count = archive->archive.entryCount();
  header->header_size = archive->archive.headerSize();
  return 1;
}

uint32_t pellmor_count(pellmor_archive* archive) {
  return archive == nullptr ? 0 : archive->archive.entryCount();
}

int pellmor_entry_at(pellmor_archive* archive, uint32_t index, pellmor_entry* entry,
                     pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (entry == nullptr) return Invalid(error, "no place for the entry");
  // The index is read on the first such call and reused until an edit, so going through the places
  // 0 to count - 1 does not walk the index again for each entry.
  if (!ReadMembers(archive, error)) return 0;
  if (index >= archive->members.size()) return Invalid(error, "no entry at that place");
  ToEntry(archive->members[index], index, entry);
  return 1;
}

int pellmor_find(pellmor_archive* archive, const char* name, uint32_t name_length,
                 pellmor_entry* entry, pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  uint32_t index = 0;
  const Member* member = Lookup(archive, name, name_length, &index, error);
  if (member == nullptr) return 0;
  // A null entry is allowed: the call then only answers whether the name is there.
  if (entry != nullptr) ToEntry(*member, index, entry);
  return 1;
}

// Reads up to capacity bytes from offset and reports the number in got, which falls short when the
// member ends first. got is also set when reading fails partway and then counts the bytes already
// in the buffer.
int pellmor_read_at(pellmor_archive* archive, const char* name, uint32_t name_length,
                    uint64_t offset, void* buffer, uint64_t capacity, uint64_t* got,
                    pellmor_error* error) {
  if (got != nullptr) *got = 0;
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (buffer == nullptr && capacity != 0) return Invalid(error, "no buffer given");
  const Member* member = Lookup(archive, name, name_length, nullptr, error);
  if (member == nullptr) return 0;
  char* into = static_cast<char*>(buffer);
  uint64_t copied = 0;
  int ok = ReadMember(
      archive, *member, offset, capacity,
      [&](const char* data, uint32_t n) {
        std::memcpy(into + copied, data, n);
        // copied is the write position as well as the result, since ReadMember hands over its
        // blocks in order and without gaps.
        copied += n;
        return true;
      },
      error);
  if (got != nullptr) *got = copied;
  return ok;
}

int pellmor_read(pellmor_archive* archive, const char* name, uint32_t name_length, void* buffer,
                 uint64_t capacity, uint64_t* size, pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  const Member* member = Lookup(archive, name, name_length, nullptr, error);
  if (member == nullptr) return 0;
  // Set before the capacity is checked, so that a caller can ask with capacity 0, take the size
  // from the failed call and come back with a large enough buffer.
  if (size != nullptr) *size = member->size;
  if (capacity < member->size) {
    return Fail(error, PELLMOR_E_BUFFER,
                "the buffer holds " + std::to_string(capacity) + " bytes, the member " +
                    std::to_string(member->size));
  }
  // Looks the name up a second time, but from the index copy that is already in memory. The
  // capacity may exceed the member, as ReadMember stops at the member's end.
  return pellmor_read_at(archive, name, name_length, 0, buffer, capacity, nullptr, error);
}

int pellmor_read_to(pellmor_archive* archive, const char* name, uint32_t name_length,
                    pellmor_write_fn write, void* context, pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (write == nullptr) return Invalid(error, "no write function given");
  const Member* member = Lookup(archive, name, name_length, nullptr, error);
  if (member == nullptr) return 0;
  // The member is passed on block by block and need not fit in memory. A 0 from the write function
  // ends the call with PELLMOR_E_CANCELLED.
  return ReadMember(
      archive, *member, 0, member->size,
      [&](const char* data, uint32_t n) { return write(context, data, n) != 0; }, error);
}

void pellmor_set_progress(pellmor_archive* archive, pellmor_progress_fn progress, void* context) {
  if (archive == nullptr) return;
  archive->progress = progress;
  archive->progressContext = context;
}

void pellmor_cancel(pellmor_archive* archive) {
  // This only sets the meter's stop. An operation that begins with a Reporting resumes the meter
  // first, so the stop acts on work in progress and not on the next such call.
  if (archive != nullptr) archive->archive.progress().Stop();
}

// Works in three steps: choose the members by place, plan an output for each, then write the
// planned ones. A member that fails does not end the call; it is told to result, counted, and the
// call fails at the end with PELLMOR_E_MEMBERS and the first reason. A count of 0 takes every
// member.
int pellmor_extract(pellmor_archive* archive, const char* destination, const char* const* names,
                    uint32_t count, int patterns, uint32_t jobs, pellmor_member_fn result,
                    void* context, pellmor_error* error) {
  (void)jobs;
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (destination == nullptr || destination[0] == '\0') return Invalid(error, "no destination");
  if (names == nullptr && count != 0) return Invalid(error, "no names given");
  for (uint32_t i = 0; i < count; ++i) {
    if (names[i] == nullptr) return Invalid(error, "a name is NULL");
  }
  if (!ReadMembers(archive, error)) return 0;
  Reporting reporting(archive);
  uint32_t failed = 0;
  std::string firstReason;
  // The single place where outcomes are counted and passed on: names that match nothing, refused
  // plans and written files all come through here. The reason is empty for a success.
  auto tell = [&](const std::string& name, const Status& status) {
    std::string reason = status.ok() ? "" : StatusReason(status);
    if (!status.ok() && failed++ == 0) firstReason = name + ": " + reason;
    if (result != nullptr) {
      result(context, name.data(), static_cast<uint32_t>(name.size()), CodeOf(status.error()),
             reason.c_str());
    }
  };
  try {
    std::string folder = destination;
    if (!EndsWithPathSeparator(folder.c_str())) folder += kPathSeparator;
    std::vector<uint32_t> chosen;
    // Marks the members already chosen, so that one matched by several names is extracted once.
    // With the names "a*" and "ab", the member "ab" is chosen by the first, and the second still
    // counts as matched through any.
    std::vector<bool> taken(archive->members.size(), false);
    if (count == 0) {
      for (uint32_t i = 0; i < archive->members.size(); ++i) chosen.push_back(i);
    } else {
      for (uint32_t n = 0; n < count; ++n) {
        bool any = false;
        // Read once for every member; one too long to be read matches none.
        NamePattern pattern;
        if (patterns) pattern.Compile(names[n]);
        for (uint32_t i = 0; i < archive->members.size(); ++i) {
          const std::string& name = archive->members[i].name;
          bool match = patterns ? pattern.Matches(name.data(), static_cast<uint32_t>(name.size()))
                                : name == names[n];
          if (!match) continue;
          any = true;
          if (!taken[i]) chosen.push_back(i);
          taken[i] = true;
        }
        if (!any) tell(names[n], Status(ArchiveError::NotFound));
      }
      // Puts the members back into index order, whatever order the names were given in.
      std::sort(chosen.begin(), chosen.end());
    }
    uint64_t total = 0;
    for (uint32_t i : chosen) total += archive->members[i].size;
    ExtractionOptions options;
    // Brings the number of workers into 1 to 64: 0 becomes 1, and 200 becomes 64.
    options.workers = jobs == 0 ? 1 : jobs > 64 ? 64 : jobs;
    Extraction extraction(archive->archive, options);
    if (!extraction.SetDestination(folder.c_str()) || !extraction.MakeDestination())
      return FailArchive(error, archive);
    // Holds the names of the accepted plans in the order they were planned. Write reports an
    // outcome by its index, which is looked up here, so a name must be added for each successful
    // Plan and for no other. The pointers lead into archive->members, which has to stay unchanged
    // until Write returns.
    std::vector<const std::string*> planned;
    for (uint32_t i : chosen) {
      const std::string& name = archive->members[i].name;
      uint32_t size = 0;
      Status plan = extraction.Plan(name.c_str(), name.c_str(), size);
      if (plan.ok()) {
        planned.push_back(&name);
      } else {
        tell(name, plan);
      }
    }
    // Write takes a plain function and a context pointer, and a lambda converts to a plain
    // function only if it captures nothing. What the callback needs therefore travels in this
    // structure.
    struct Outcomes {
      std::vector<const std::string*>* planned;
      decltype(tell)* tell;
    } outcomes = {&planned, &tell};
    ProgressUnit unit(archive->archive.progress(), total);
    extraction.Write(
        [](void* context, size_t index, const Status& outcome) {
          Outcomes& to = *static_cast<Outcomes*>(context);
          (*to.tell)(*(*to.planned)[index], outcome);
        },
        &outcomes);
  } catch (const std::bad_alloc&) {
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  // Asked before the failures are counted, since a stop can leave members unwritten and the caller
  // should learn of the cancellation, not of a list of failed members.
  if (archive->archive.progress().stopped())
    return FailWith(error, Status(ArchiveError::Cancelled));
  if (failed > 0) {
    return Fail(error, PELLMOR_E_MEMBERS,
                std::to_string(failed) + (failed == 1 ? " member" : " members") +
                    " not extracted; the first: " + firstReason);
  }
  reporting.Succeeded();
  return 1;
}

int pellmor_insert_file(pellmor_archive* archive, const char* name, uint32_t name_length,
                        const char* source_path, pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (!NameUsable(name, name_length, error)) return 0;
  if (source_path == nullptr || source_path[0] == '\0') return Invalid(error, "no source path");
  // The engine takes zero-terminated text, and the caller's name need not end in a zero byte,
  // hence the copy. NameUsable has made sure that the copy is not cut short by a zero inside.
  std::string text(name, name_length);
  Reporting reporting(archive);
  Forget(archive);
  if (!archive->archive.InsertFile(text.c_str(), source_path)) return FailArchive(error, archive);
  reporting.Succeeded();
  return 1;
}

int pellmor_insert_buffer(pellmor_archive* archive, const char* name, uint32_t name_length,
                          const void* data, uint64_t size, pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (!NameUsable(name, name_length, error)) return 0;
  if (data == nullptr && size != 0) return Invalid(error, "no data given");
  // Tested before the scratch file is written; otherwise a large buffer would go to the disk only
  // for the insert to be refused.
  if (!archive->archive.IsWritable()) return FailWith(error, Status(ArchiveError::OpenForReading));
  ScratchFile scratch;
  Status written = scratch.Write(data, size);
  if (!written.ok()) return FailWith(error, written);
  // The insert works from a file, so the buffer takes the same path as pellmor_insert_file.
  // scratch has to live until that call returns, since its path is the source.
  return pellmor_insert_file(archive, name, name_length, scratch.path(), error);
}

int pellmor_remove(pellmor_archive* archive, const char* name, uint32_t name_length,
                   pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (name == nullptr || name_length == 0) return Invalid(error, "no name given");
  // Passed on as zero-terminated text, "a\0b" would become "a" and remove a different member. Such
  // a name is reported as not found instead.
  if (std::memchr(name, '\0', name_length) != nullptr)
    return FailWith(error, Status(ArchiveError::NotFound));
  std::string text(name, name_length);
  Forget(archive);
  if (!archive->archive.RemoveFile(text.c_str())) return FailArchive(error, archive);
  return 1;
}

int pellmor_cleanup(pellmor_archive* archive, uint64_t* reclaimed, pellmor_error* error) {
  if (reclaimed != nullptr) *reclaimed = 0;
  if (!OpenedOrInvalid(archive, error)) return 0;
  Reporting reporting(archive);
  Forget(archive);
  // The engine counts the bytes in 32 bits; they are widened only when handed out.
  uint32_t bytes = 0;
  if (!archive->archive.Cleanup(bytes)) {
    // Nothing to clean is no failure: the archive is as compact as it gets.
    if (archive->archive.status().ok()) {
      reporting.Succeeded();
      return 1;
    }
    return FailArchive(error, archive, "cleanup");
  }
  if (reclaimed != nullptr) *reclaimed = bytes;
  reporting.Succeeded();
  return 1;
}

// A return of 1 means that the check was made, not that the archive is sound: the problems found
// are counted in problems. When the check itself fails, problems stays 0, even if the callback has
// been told of some already.
int pellmor_verify(pellmor_archive* archive, pellmor_problem_fn problem, void* context,
                   uint32_t* problems, pellmor_error* error) {
  if (problems != nullptr) *problems = 0;
  if (!OpenedOrInvalid(archive, error)) return 0;
  struct Sink {
    pellmor_problem_fn problem;
    void* context;
    uint32_t indexOffset;
    uint32_t headerSize;
  } sink = {problem, context, archive->archive.header().indexOffset, archive->archive.headerSize()};
  // Captures nothing, so that it can serve as the engine's sink function; what it needs comes
  // through opaque. A failed allocation is caught here, where the callback can still be told that
  // there was a problem.
  auto tell = [](const VerifyProblem& found, void* opaque) {
    const Sink& to = *static_cast<const Sink*>(opaque);
    if (to.problem == nullptr) return;
    try {
      to.problem(to.context, VerifyProblemText(found, to.indexOffset, to.headerSize).c_str());
    } catch (const std::bad_alloc&) {
      to.problem(to.context, "(out of memory for the problem's text)");
    }
  };
  uint32_t found = 0;
  if (!archive->archive.Verify(tell, &sink, found)) return FailArchive(error, archive);
  if (problems != nullptr) *problems = found;
  return 1;
}

// Builds the archive in a fixed order: Begin, walk and sort the folder, Plan with the totals, Add
// each item, Commit. Arguments, folder and target are checked before Begin, so those refusals come
// before anything is written.
int pellmor_create(const char* path, const char* folder, const char* version_text, int replace,
                   pellmor_progress_fn progress, void* context, pellmor_error* error) {
  Clear(error);
  if (path == nullptr || path[0] == '\0') return Invalid(error, "no path given");
  if (folder == nullptr || folder[0] == '\0') return Invalid(error, "no folder given");
  const char* text = version_text != nullptr ? version_text : "RFA Archive";
  size_t length = std::strlen(text);
  if (!IsValidVersionText(text, length)) {
    return Invalid(error,
                   "a version text is 1 to 126 bytes without two adjacent spaces or a space at "
                   "the end");
  }
  PathInfo at;
  if (PathInfoOf(folder, true, at) == false || at.kind != PathKind::Directory)
    return Fail(error, PELLMOR_E_WALK, std::string(folder) + ": not a folder");
  PathInfo existing;
  if (PathInfoOf(path, false, existing)) {
    // A directory at the target is refused even with replace set; replace applies to other things
    // found there.
    if (existing.kind == PathKind::Directory)
      return Fail(error, PELLMOR_E_EXISTS, "is a directory");
    if (!replace) return Fail(error, PELLMOR_E_EXISTS, "file exists");
  }
  // A handle of this call's own, never given to the caller. It exists so that Report and Reporting
  // work here as they do for an opened archive.
  pellmor_archive handle;
  handle.progress = progress;
  handle.progressContext = context;
  handle.archive.progress().SetReport(Report, &handle);
  Reporting reporting(&handle);
  Archive& archive = handle.archive;
  ArchiveHeader header = {};
  std::memcpy(header.versionText, text, length);
  header.versionLength = static_cast<uint32_t>(length);
  try {
    ArchiveCreation made(archive);
    if (!made.Begin(path, header, replace != 0)) return FailWith(error, archive.status());
    // Made after Begin because its skip function asks made which files belong to the archive being
    // written. If the target lies inside the folder, the archive would otherwise be packed into
    // itself.
    PackList list(folder, false, [&made](const PathInfo& info) { return made.IsOwnFile(info); });
    list.Add(".", "", true);
    list.Sort();
    // One problem in the walk refuses the whole archive, as one that silently lacks files would
    // look complete.
    if (!list.Problems().empty()) {
      std::string all;
      for (const std::string& problem : list.Problems()) all += (all.empty() ? "" : "; ") + problem;
      return Fail(error, PELLMOR_E_WALK, all);
    }
    if (list.Items().size() > kMaxEntryCount)
      return FailWith(error, Status(ArchiveError::IndexFull));
    if (!made.Plan(list.Items().size(), list.NameBytes(), list.DataBytes()))
      return FailWith(error, archive.status());
    // The meter's total is the data of all items, known before the first Add because the walk has
    // gathered the sizes.
    ProgressUnit unit(archive.progress(), list.DataBytes());
    for (const PackList::Item& item : list.Items()) {
      std::string source = list.DiskPath(item);
      if (!made.Add(item.name.data(), static_cast<uint32_t>(item.name.size()), source.c_str(),
                    item.Found())) {
        const Status& status = archive.status();
        // The disk path is put in front only when the source file is at fault. For a failure on
        // the archive's side, such as a write error, it would point to the wrong file.
        bool sourceFault = status.error() == ArchiveError::SourceFailed ||
                           status.error() == ArchiveError::SourceChanged;
        return Fail(error, CodeOf(status.error()),
                    (sourceFault ? source + ": " : std::string()) + StatusReason(status),
                    status.fileError());
      }
    }
    if (!made.Commit()) return FailWith(error, archive.status());
  } catch (const std::bad_alloc&) {
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  reporting.Succeeded();
  return 1;
}

// Callbacks run after the engine's sync has returned, first for the changes and then for the files
// left out. Files left out make the call fail with PELLMOR_E_MEMBERS even though the rest of the
// sync stands, so a 0 from here does not mean that the archive is unchanged.
int pellmor_sync(pellmor_archive* archive, const char* directory, const char* into, uint32_t flags,
                 pellmor_change_fn change, pellmor_member_fn left_out, void* context,
                 pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (directory == nullptr || directory[0] == '\0') return Invalid(error, "no directory given");
  // Unknown bits are refused, not ignored, so that a caller who asks for something this library
  // does not know does not get a different sync without noticing.
  if ((flags & ~(PELLMOR_SYNC_DELETE | PELLMOR_SYNC_DRY_RUN)) != 0)
    return Invalid(error, "unknown sync flags");
  SyncReport report;
  bool stands = false;
  try {
    SyncRequest request;
    std::string problem;
    request.folder = ArchiveFolder(into, problem);
    if (!problem.empty()) return Invalid(error, problem.c_str());
    PathInfo info;
    if (!PathInfoOf(directory, true, info))
      return Fail(error, PELLMOR_E_WALK, std::string(directory) + ": no such directory");
    if (info.kind != PathKind::Directory)
      return Fail(error, PELLMOR_E_WALK, std::string(directory) + ": not a directory");
    request.directory = directory;
    request.remove = (flags & PELLMOR_SYNC_DELETE) != 0;
    request.dryRun = (flags & PELLMOR_SYNC_DRY_RUN) != 0;
    PathInfo self = {};
    bool knowSelf = PathInfoOf(archive->path.c_str(), true, self);
    // The archive may lie in the folder it is synced with and must not be stored in itself. It is
    // recognised as a file by SameFile and not by its path text, which can be spelled in several
    // ways. If its own path cannot be looked up, nothing is skipped.
    request.skip = [knowSelf, self](const PathInfo& found) {
      return knowSelf && SameFile(found, self);
    };
    Reporting reporting(archive);
    // A dry run leaves the index as it is, so the copy in memory stays good.
    if (!request.dryRun) Forget(archive);
    stands = archive->archive.Sync(request, report);
    // Problems of the walk come first, and the call ends before any change is told.
    if (!report.problems.empty()) return Fail(error, PELLMOR_E_WALK, Joined(report.problems));
    // A failure without files left out has one cause, taken from the archive's status and prefixed
    // with the failed name if there is one. When files were left out, the code goes on, so that
    // the caller hears of each before the call fails.
    if (!stands && report.leftOut.empty()) {
      const Status& status = archive->archive.status();
      std::string subject = report.failedName.empty() ? "" : report.failedName + ": ";
      return Fail(error, CodeOf(status.error()), subject + StatusReason(status, "the sync"),
                  status.fileError());
    }
    TellChanges(report.changes, change, context);
    for (const auto& out : report.leftOut) {
      if (left_out == nullptr) continue;
      std::string reason = StatusReason(out.second, "the sync");
      left_out(context, out.first.data(), static_cast<uint32_t>(out.first.size()),
               CodeOf(out.second.error()), reason.c_str());
    }
    if (!stands) return FailArchive(error, archive, "the sync");
    if (!report.leftOut.empty()) {
      size_t n = report.leftOut.size();
      return Fail(error, PELLMOR_E_MEMBERS,
                  std::to_string(n) + (n == 1 ? " file" : " files") +
                      " left out; the first: " + report.leftOut[0].first + ": " +
                      StatusReason(report.leftOut[0].second, "the sync"));
    }
    reporting.Succeeded();
  } catch (const std::bad_alloc&) {
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  return 1;
}

// a is the old side and b the new one. changes receives its number only on success; on failure it
// stays 0, and the change callback has not been called.
int pellmor_diff(const char* a, const char* b, pellmor_change_fn change, void* context,
                 uint64_t* changes, pellmor_error* error) {
  Clear(error);
  if (changes != nullptr) *changes = 0;
  if (a == nullptr || a[0] == '\0' || b == nullptr || b[0] == '\0')
    return Invalid(error, "no path given");
  try {
    // An archive inside a folder it is compared with is not one of the folder's files, as
    // create leaves out the archive it writes.
    std::vector<PathInfo> archives;
    for (const char* path : {a, b}) {
      PathInfo info;
      if (PathInfoOf(path, true, info) && info.kind == PathKind::File) archives.push_back(info);
    }
    // Holds its own copy of the list, so that the function stays usable wherever the two sides
    // keep it.
    PackList::Skip skip = [archives](const PathInfo& info) {
      for (const PathInfo& archive : archives) {
        if (SameFile(info, archive)) return true;
      }
      return false;
    };
    DiffSide old;
    DiffSide now;
    // The second operand is not loaded when the first has failed, so the error describes the first
    // failure and is not overwritten.
    if (!LoadDiffSide(a, old, skip, error) || !LoadDiffSide(b, now, skip, error)) return 0;
    std::vector<ContentChange> found;
    Status failure;
    std::string failedName;
    if (!CompareContents(*old.content, *now.content, found, failure, failedName)) {
      return Fail(error, CodeOf(failure.error()), failedName + ": " + StatusReason(failure),
                  failure.fileError());
    }
    TellChanges(found, change, context);
    if (changes != nullptr) *changes = found.size();
  } catch (const std::bad_alloc&) {
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  return 1;
}

// Reports a SHA-256 in hexadecimal for each name, in index order. A member that cannot be read
// does not stop the others; the call fails at the end with the number of failures and the first
// reason.
int pellmor_hash(pellmor_archive* archive, pellmor_hash_fn digest, void* context,
                 pellmor_error* error) {
  if (!OpenedOrInvalid(archive, error)) return 0;
  if (!ReadMembers(archive, error)) return 0;
  try {
    Sha256 sha;
    if (!sha.ok()) return Fail(error, PELLMOR_E_OTHER, "SHA-256 is not available");
    std::unordered_set<std::string> seen;
    size_t failed = 0;
    std::string firstFailure;
    for (const Member& member : archive->members) {
      // The name is cut at its first zero byte, which is how the engine's lookup sees it. "a\0b"
      // thus counts as "a", and with the insert below only the first entry of each such name is
      // hashed.
      std::string name = member.name.substr(0, std::strlen(member.name.c_str()));
      if (!seen.insert(name).second) continue;
      // Not initialised here: it is read only when ok is 0, and then ReadMember has filled it.
      pellmor_error read;
      int ok = ReadMember(
          archive, member, 0, member.size,
          [&](const char* data, uint32_t n) { return sha.Update(data, n); }, &read);
      // Called after a failed read too. One Sha256 serves all members, so the bytes taken in for
      // this one must not run into the digest of the next.
      std::string hex = sha.Finish();
      if (ok && !hex.empty()) {
        if (digest != nullptr)
          digest(context, name.data(), static_cast<uint32_t>(name.size()), hex.c_str());
        continue;
      }
      if (failed++ == 0) {
        firstFailure =
            name + ": " +
            (ok || read.code == PELLMOR_E_CANCELLED ? std::string("SHA-256 is not available")
                                                    : std::string(read.message));
      }
    }
    if (failed > 0) {
      return Fail(error, PELLMOR_E_MEMBERS,
                  std::to_string(failed) + (failed == 1 ? " member" : " members") +
                      " not hashed; the first: " + firstFailure);
    }
  } catch (const std::bad_alloc&) {
    return FailWith(error, Status(ArchiveError::NoMemory));
  }
  return 1;
}

// Turns a code page's name into the number that the conversion functions take. *code_page stays 0
// when the name is refused.
int pellmor_code_page(const char* text, uint32_t* code_page, pellmor_error* error) {
  Clear(error);
  if (code_page != nullptr) *code_page = 0;
  if (text == nullptr || code_page == nullptr) return Invalid(error, "no code page given");
  unsigned number = 0;
  if (!CodePageOfName(text, number) ||
      (number != kAnsiCodePage && !IsKnownCodePage(ConversionCodePage(number)))) {
    return Invalid(error, "unknown code page");
  }
  *code_page = number;
  return 1;
}

int pellmor_name_to_utf8(uint32_t code_page, const char* name, uint32_t name_length, char* buffer,
                         uint32_t capacity, uint32_t* length, pellmor_error* error) {
  return ConvertName(code_page, true, name, name_length, buffer, capacity, length, error);
}

int pellmor_name_from_utf8(uint32_t code_page, const char* text, uint32_t text_length, char* buffer,
                           uint32_t capacity, uint32_t* length, pellmor_error* error) {
  return ConvertName(code_page, false, text, text_length, buffer, capacity, length, error);
}

// Strict UTF-8 check, also used by ConvertName. The lead byte gives the number n of bytes that
// follow and the first bits of the code; each following byte adds six. For C3 A9, n is 1 and the
// code goes from 3 to 3 * 64 + 41 = 233. Empty text is valid, null included.
int pellmor_name_is_utf8(const char* name, uint32_t name_length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
  if (s == nullptr) return name_length == 0;
  for (uint32_t i = 0; i < name_length;) {
    unsigned char c = s[i];
    uint32_t n = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      // ASCII bytes, zero among them, stand for themselves, so a zero byte does not end the check.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, code = c & 0x07;
    } else {
      // Reached by a continuation byte without a lead, by C0 and C1, which could begin only
      // overlong forms, and by F5 and above, which would lie past U+10FFFF.
      return 0;
    }
    // The lead byte and n more must fit in what is left; without this test the loop below would
    // read past the name. A lone C3 at the end has 1 byte left and n = 1, so it is refused.
    if (name_length - i <= n) return 0;
    for (uint32_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return 0;
      // The finished code is needed for the range test after the loop: E0 80 80 gives 0, which is
      // below 0x800, and ED A0 80 gives 0xD800, a surrogate. Both have well-formed bytes and are
      // still refused.
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((n == 2 && code < 0x800) || (n == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return 0;
    i += n + 1;
  }
  return 1;
}

}  // extern "C"
