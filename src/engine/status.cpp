// The texts of the archive errors, for messages.
#include "pellmor/status.h"

// Gives a string literal, which the caller may keep and must not free. The switch has no default,
// which lets a compiler warn when an enumerator is added without a text.
const char* ArchiveErrorText(ArchiveError error) {
  switch (error) {
    case ArchiveError::None: return "no error";
    case ArchiveError::NoArchive: return "no archive is open";
    case ArchiveError::OpenFailed: return "cannot open archive";
    case ArchiveError::NotArchive: return "not an archive";
    case ArchiveError::TooManyEntries: return "too many entries";
    case ArchiveError::CountUnreadable: return "index unreadable: no entry count";
    case ArchiveError::IndexUnreadable: return "index unreadable";
    case ArchiveError::NotFound: return "no such member";
    case ArchiveError::OutputFailed: return "cannot create output";
    case ArchiveError::OutputWriteFailed: return "cannot write output";
    case ArchiveError::UnsafeName: return "unsafe member name";
    case ArchiveError::DeviceName: return "unsafe member name: a device name on Windows";
    case ArchiveError::NameAltered:
      return "unsafe member name: Windows would drop its trailing dot or space";
    case ArchiveError::Collision: return "collides with a member extracted before";
    case ArchiveError::PathTooLong: return "path too long";
    case ArchiveError::SourceFailed: return "cannot read source file";
    case ArchiveError::SourceChanged: return "changed while being read";
    case ArchiveError::ReadFailed: return "cannot read archive";
    case ArchiveError::WriteFailed: return "cannot write archive";
    case ArchiveError::NameTooLong: return "name longer than 250 bytes";
    case ArchiveError::IndexFull: return "archive holds the maximum of 65535 entries";
    case ArchiveError::NoMemory: return "out of memory";
    case ArchiveError::DamagedLayout: return "damaged archive layout";
    case ArchiveError::LeftInconsistent:
      return "archive left inconsistent: its index no longer matches the data";
    case ArchiveError::NoRoom: return "not enough free space on the disk";
    case ArchiveError::NoRoomBelowLimit:
      return "no room below the 2 GiB limit for the edit's protection";
    case ArchiveError::OpenForReading: return "archive is open for reading only";
    case ArchiveError::Changed: return "archive was changed by another program";
    case ArchiveError::ReservedCharacter:
      return "unsafe member name: a character that Windows names cannot hold";
    case ArchiveError::NotDurable:
      return "the edit was made, but the disk did not confirm it and a crash may undo it";
    case ArchiveError::Cancelled: return "cancelled";
  }
  // Reached only by a value that is none of the enumerators above, such as a number cast to
  // ArchiveError.
  return "unknown error";
}

// Builds on ArchiveErrorText and adds the detail that the status carries for its kind of error:
// the file error, the entry or the bytes missing. `operation` is read for NoRoomBelowLimit alone,
// where it starts the sentence and so must not be null.
std::string StatusReason(const Status& status, const char* operation) {
  switch (status.error()) {
    case ArchiveError::OpenFailed:
    case ArchiveError::OutputFailed:
    case ArchiveError::OutputWriteFailed:
    case ArchiveError::SourceFailed:
    case ArchiveError::ReadFailed:
    case ArchiveError::WriteFailed:
    case ArchiveError::NotDurable:
      // The system's reason follows the general text after a colon. Without a file error the case
      // breaks to the plain text at the end, so no message ends in an empty reason.
      if (status.fileError() != FileError::None) {
        return std::string(ArchiveErrorText(status.error())) + ": " +
               FileErrorText(status.fileError());
      }
      break;
    // The place replaces the general text: entry 7 gives "index unreadable at entry 7".
    // CountUnreadable has no entry to name and takes the default.
    case ArchiveError::IndexUnreadable:
      return "index unreadable at entry " + std::to_string(status.entry());
    // With the operation "insert" and 4096 bytes missing this reads "insert needs 4096 bytes of
    // room below the 2 GiB limit for its protection".
    case ArchiveError::NoRoomBelowLimit:
      return std::string(operation) + " needs " + std::to_string(status.bytesMissing()) +
             " bytes of room below the 2 GiB limit for its protection";
    // Here the number is the shortfall, put after the general text: "not enough free space on the
    // disk: 4096 more bytes needed".
    case ArchiveError::NoRoom:
      return std::string(ArchiveErrorText(status.error())) + ": " +
             std::to_string(status.bytesMissing()) + " more bytes needed";
    default: break;
  }
  return ArchiveErrorText(status.error());
}
