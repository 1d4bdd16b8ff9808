// Builds archive files byte by byte for tests and examples: header, data blocks, gaps, an index
// in any order, bytes after the terminator, and deliberately damaged fields.
#ifndef PELLMOR_TESTS_SUPPORT_ARCHIVE_BUILDER_H
#define PELLMOR_TESTS_SUPPORT_ARCHIVE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

// One index entry as it will be written. Members added with Member() get their offset and size
// filled in; Entry() takes them as given (to point anywhere, damaged or not).
struct BuiltEntry {
  std::string name;
  uint32_t storedSize = 0;
  uint32_t secondSize = 0;
  uint32_t dataOffset = 0;
  uint32_t extra1 = 0;
  uint32_t extra2 = 0;
  uint32_t extra3 = 0;
  // When set, written as nameLength instead of name.size() (a damaged entry).
  int64_t nameLengthOverride = -1;
};

class ArchiveBuilder {
 public:
  ArchiveBuilder& Version(const std::string& text);  // default "RFA Test"
  ArchiveBuilder& HeaderExtra(uint32_t value);
  // Appends raw bytes to the data area; no entry refers to them.
  ArchiveBuilder& Gap(uint32_t size, char fill = '.');
  // Appends the given bytes to the data area; no entry refers to them unless one is added with
  // Entry() (to list members in an index order other than their data order).
  ArchiveBuilder& Bytes(const std::string& bytes);
  // Appends a member's bytes to the data area and an entry for them to the index.
  ArchiveBuilder& Member(const std::string& name, const std::string& content);
  // Same, with given secondSize and extra words.
  ArchiveBuilder& Member(const std::string& name, const std::string& content, uint32_t secondSize,
                         uint32_t extra1, uint32_t extra2, uint32_t extra3);
  // Appends an index entry exactly as given; writes no data.
  ArchiveBuilder& Entry(const BuiltEntry& entry);
  // Bytes after the terminator word.
  ArchiveBuilder& Trailing(const std::string& bytes);
  // Damage: a count word other than the number of entries; an indexOffset other than the real one.
  ArchiveBuilder& Count(uint32_t count);
  ArchiveBuilder& IndexOffset(uint32_t offset);
  // Writes only the first `bytes` bytes of the index region (cut-off file).
  ArchiveBuilder& CutIndexAfter(uint32_t bytes);

  // Position at which the next data byte will go.
  uint32_t DataEnd() const;
  uint32_t HeaderSize() const;
  const std::vector<BuiltEntry>& Entries() const { return entries_; }

  std::string Build() const;
  bool WriteTo(const std::string& path) const;

 private:
  std::string HeaderRegion() const;
  std::string IndexRegion() const;
  const std::string& TrailingRegion() const;

  std::string version_ = "RFA Test";
  uint32_t headerExtra_ = 0;
  std::string data_;
  std::vector<BuiltEntry> entries_;
  std::string trailing_;
  int64_t count_ = -1;
  int64_t indexOffset_ = -1;
  int64_t cutIndex_ = -1;
};

// An entry for `size` bytes at `offset`, as Member() makes one (its second size the same), for a
// block placed by hand, anywhere, or nowhere the file holds.
BuiltEntry At(const std::string& name, uint32_t offset, uint32_t size);
// Appends content to the data area and returns its entry without adding it to the index, for an
// index in an order other than the data's.
BuiltEntry Put(ArchiveBuilder& builder, const std::string& name, const std::string& content);

// Little-endian word as 4 bytes.
std::string Word(uint32_t value);
// One entry's bytes as they stand in the index.
std::string EntryBytes(const BuiltEntry& entry);
// The bytes of a whole index: count, entries, terminator.
std::string IndexBytes(const std::vector<BuiltEntry>& entries);
// A header's bytes.
std::string HeaderBytes(const std::string& version, uint32_t indexOffset, uint32_t headerExtra);

// Bytes that differ from position to position, so that a block moved by a wrong distance or
// copied from a wrong place shows: `size` bytes from `seed` on.
std::string Content(char seed, size_t size);
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

#endif
