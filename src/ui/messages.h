// The texts of the message boxes, shared by the handlers that show them.
#ifndef PELLMOR_UI_MESSAGES_H
#define PELLMOR_UI_MESSAGES_H

// Holds fixed message texts: failures, and a clean report split in two so that a number can stand
// in the middle.
constexpr char kOpenFailed[] = "Error, could not open archive";
constexpr char kAddFileFailed[] =
    "Error, could not add file!\n\nReasons may be:\n  - No disc space\n  - Can't read source "
    "file\n\nThe Rfa archive has been automatically repaired.";
constexpr char kDeleteFailed[] = "Error, could not delete file!";
constexpr char kExtractFailed[] = "Error, could not extract file!";
constexpr char kCleanFailed[] = "Error, could not clean archive";
constexpr char kCleanCaption[] = "Clean Successful!";
constexpr char kNothingToClean[] = "Nothing to clean";
// Ends in an open bullet that a number and kCleanedAfter complete: 12 gives "- 12 kB unused space
// has been recovered".
constexpr char kCleanedBefore[] = "Archive has been cleaned, this has been done:\n\n  - ";
constexpr char kCleanedAfter[] =
    " kB unused space has been recovered\n  - Headers has been sorted\n";

#endif
