// Why the last operation on an archive failed. Results stay plain flags and byte counts; the
// status is the reason behind them that a caller may show. It is a small value without
// allocation: copying it keeps a failure, so an operation that has to clean up after a first
// failure takes a copy, makes its other calls and fails with the copy again.
#ifndef PELLMOR_STATUS_H
#define PELLMOR_STATUS_H

#include <cstdint>
#include <string>

// Why a file operation failed, as the file layer reports it.
enum class FileError {
  None,
  NotFound,
  AccessDenied,
  ReadOnly,     // the file system or medium takes no writes
  IsDirectory,  // a file was wanted and a directory lies there
  InUse,
  DiskFull,
  TooLarge,
  IsLink,  // a symbolic link (or junction) lies where a file would be created
  Exists,
  LinkLoop,       // the path runs through too many symbolic links to resolve
  NotRegular,     // a FIFO, a device or another thing that is neither file nor directory
  NotInCodePage,  // a name that is no text in the disk paths' code page, or that it cannot hold
  OtherName,      // a name inside a directory held open leads to a file or directory of another
                  // name: Windows takes a short (8.3) name for the long one it stands for
  Other
};
// Text for a FileError, for messages: "no such file", "disk full", ...
const char* FileErrorText(FileError error);

enum class ArchiveError {
  None,
  NoArchive,          // no archive is open
  OpenFailed,         // the archive file cannot be opened (fileError says why)
  NotArchive,         // no header
  TooManyEntries,     // count above 65535
  CountUnreadable,    // the count word at indexOffset cannot be read
  IndexUnreadable,    // entry `entry` cannot be read
  NotFound,           // no entry of that name
  OutputFailed,       // an output file or directory cannot be created (fileError says why)
  OutputWriteFailed,  // writing an output file failed (fileError says why)
  UnsafeName,         // an entry name would leave the extraction's destination
  DeviceName,         // an entry name holds a level that Windows takes for a device
  NameAltered,        // an entry name holds a level that Windows would change (a trailing dot)
  Collision,          // a member's output was given to a member before it in the same extraction
  PathTooLong,        // a composed path does not fit its buffer
  SourceFailed,       // the file to insert cannot be opened or read (fileError says why)
  SourceChanged,      // the file to insert changed (its size or time) while it was read
  ReadFailed,         // reading the archive failed (fileError says why)
  WriteFailed,        // writing the archive failed (fileError says why)
  NameTooLong,        // a name of more than 250 bytes would have to be written (`entry`)
  IndexFull,          // an insert would raise the count above 65535
  NoMemory,
  DamagedLayout,      // a block overlaps another, lies outside the data area or past indexOffset
  LeftInconsistent,   // a failed edit could not write an index that matches the data on disk
  NoRoom,             // the disk lacks bytesMissing bytes for the edit and its protection
  NoRoomBelowLimit,   // the edit's protection would need bytesMissing bytes past the end, which
                      // would take the file to 2 GiB or beyond
  OpenForReading,     // an edit on an archive that was opened for reading
  Changed,            // another program changed the archive since it was read
  ReservedCharacter,  // an entry name holds a character that Windows names cannot: ? * < > | "
  NotDurable,         // the edit was made and the archive reads as after it, but the disk failed
                      // (fileError says how) before confirming it: a crash may still undo it
  Cancelled,          // the progress report stopped the work
};
const char* ArchiveErrorText(ArchiveError error);

class Status {
 public:
  // No failure.
  Status() = default;
  explicit Status(ArchiveError error, FileError fileError = FileError::None, uint32_t entry = 0)
      : error_(error), fileError_(fileError), entry_(entry) {}
  // The disk lacks `bytesMissing` bytes for an edit and its protection.
  static Status NoRoom(uint64_t bytesMissing) {
    Status status(ArchiveError::NoRoom, FileError::DiskFull);
    status.bytesMissing_ = bytesMissing;
    return status;
  }

  // The edit's protection needs `bytesNeeded` bytes past the end of the file, which would end
  // at 2 GiB or beyond.
  static Status NoRoomBelowLimit(uint64_t bytesNeeded) {
    Status status(ArchiveError::NoRoomBelowLimit);
    status.bytesMissing_ = bytesNeeded;
    return status;
  }

  bool ok() const { return error_ == ArchiveError::None; }
  ArchiveError error() const { return error_; }
  // What the file primitives reported, for the errors that come from a file.
  FileError fileError() const { return fileError_; }
  // The entry that the error names, where it names one: its place in index order.
  uint32_t entry() const { return entry_; }
  uint64_t bytesMissing() const { return bytesMissing_; }

  // The same failure told as `error`, or as naming `entry`; everything else stays.
  Status As(ArchiveError error) const {
    Status status = *this;
    status.error_ = error;
    return status;
  }
  Status At(uint32_t entry) const {
    Status status = *this;
    status.entry_ = entry;
    return status;
  }

 private:
  ArchiveError error_ = ArchiveError::None;
  FileError fileError_ = FileError::None;
  uint32_t entry_ = 0;
  uint64_t bytesMissing_ = 0;
};

// The reason for a failure as rfa and the library tell it: the error's text, with the file
// error, the entry or the bytes missing where it has one. `operation` names the edit in the
// reasons that speak of it ("cleanup needs ...").
std::string StatusReason(const Status& status, const char* operation = "the edit");

#endif
