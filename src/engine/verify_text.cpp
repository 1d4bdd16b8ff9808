// The text of a problem that the check of an archive found, as rfa verify prints it and the
// library hands it on.
#include <string>

#include "pellmor/verify.h"

#include "engine/names.h"

namespace {

// Names are characters of their code page: quotes, backslashes and control bytes are escaped so
// that each problem stays on one line and can be read back. The second byte of a double-byte
// character is part of it, never a backslash to escape.
std::string Quoted(const EntryRecord& entry) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (uint32_t i = 0; i < entry.nameLength; ++i) {
    unsigned char c = static_cast<unsigned char>(entry.name[i]);
    if (NameCharacterLength(entry.name + i, entry.nameLength - i) == 2) {
      text.append(entry.name + i, 2);
      ++i;
    } else if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

std::string Block(const EntryRecord& entry) {
  return "block " + std::to_string(entry.dataOffset) + "+" + std::to_string(entry.storedSize);
}

std::string Entry(uint32_t place, const EntryRecord& entry) {
  return "entry " + std::to_string(place) + " " + Quoted(entry);
}

}  // namespace

std::string VerifyProblemText(const VerifyProblem& problem, uint32_t indexOffset,
                              uint32_t headerSize) {
  std::string line;
  switch (problem.kind) {
    case VerifyProblemKind::EntryUnreadable:
      line =
          "entry " + std::to_string(problem.entry) + ": unreadable, and so is every entry after it";
      break;
    case VerifyProblemKind::IndexInHeader:
      line = "index at " + std::to_string(indexOffset) + " lies inside the header (" +
             std::to_string(headerSize) + " bytes)";
      break;
    case VerifyProblemKind::BlockInHeader:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) +
             " starts inside the header (" + std::to_string(headerSize) + " bytes)";
      break;
    case VerifyProblemKind::BlockPastIndex:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) +
             " runs past the index at " + std::to_string(indexOffset);
      break;
    case VerifyProblemKind::BlockOverflow:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) +
             " ends beyond the 4 GiB limit of positions";
      break;
    case VerifyProblemKind::BlockOverlap:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) + " overlaps " +
             Entry(problem.other, *problem.otherRecord) + " " + Block(*problem.otherRecord);
      break;
    case VerifyProblemKind::DuplicateName:
      line = Entry(problem.entry, *problem.record) + ": same name as entry " +
             std::to_string(problem.other);
      break;
    case VerifyProblemKind::NameTooLong:
      line = Entry(problem.entry, *problem.record) + ": name of " +
             std::to_string(problem.record->nameLength) +
             " bytes cannot be written back (at most 250)";
      break;
  }
  return line;
}
