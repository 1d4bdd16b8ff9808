// Reads an archive back as a user of it sees it, through a fresh Archive: the header fields, every
// entry and every member's bytes, as one text. Two texts are equal exactly when the archive reads
// the same, so edit tests compare them before and after an operation that failed.
#ifndef PELLMOR_TESTS_SUPPORT_ARCHIVE_READBACK_H
#define PELLMOR_TESTS_SUPPORT_ARCHIVE_READBACK_H

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive_internals.h"

// n bytes of the file from offset (fewer at its end), without reading the rest of it. A damaged
// entry may name any size; only what the file holds is taken.
inline std::string ReadFileRange(const std::string& path, uint64_t offset, uint64_t n) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  uint64_t size = in ? static_cast<uint64_t>(in.tellg()) : 0;
  if (offset >= size) return std::string();
  if (n > size - offset) n = size - offset;
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(static_cast<size_t>(n), '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

using MemberList = std::vector<std::pair<std::string, std::string>>;

// Every member's name and content, in index order.
inline MemberList ReadMembers(const std::string& path) {
  MemberList members;
  Archive archive;
  if (!archive.Open(path.c_str())) return {{"does not open", ""}};
  EntryRecord entry;
  EntryWalk walk(archive);
  while (walk.Next(entry)) {
    members.emplace_back(std::string(entry.name, entry.nameLength),
                         ReadFileRange(path, entry.dataOffset, entry.storedSize));
  }
  archive.CloseFile();
  return members;
}

inline std::string ReadBack(const std::string& path) {
  Archive archive;
  if (!archive.Open(path.c_str())) {
    return std::string("does not open: ") + ArchiveErrorText(archive.status().error()) + "\n";
  }
  std::string text = "version \"" + std::string(archive.header().versionText) + "\" index " +
                     std::to_string(archive.header().indexOffset) + " extra " +
                     std::to_string(archive.header().headerExtra) + " count " +
                     std::to_string(archive.entryCount()) + "\n";
  EntryRecord entry;
  uint32_t read = 0;
  EntryWalk walk(archive);
  while (walk.Next(entry)) {
    ++read;
    text += "\"" + std::string(entry.name, entry.nameLength) + "\" stored " +
            std::to_string(entry.storedSize) + " second " + std::to_string(entry.secondSize) +
            " at " + std::to_string(entry.dataOffset) + " extras " + std::to_string(entry.extra1) +
            " " + std::to_string(entry.extra2) + " " + std::to_string(entry.extra3) + " data \"" +
            ReadFileRange(path, entry.dataOffset, entry.storedSize) + "\"\n";
  }
  if (read != archive.entryCount()) {
    text += std::string("walk failed: ") + ArchiveErrorText(archive.status().error()) + "\n";
  }
  archive.CloseFile();  // an Archive holds its file until told otherwise
  return text;
}

#endif
