// Byte-by-byte archive construction for fixtures.
#include "support/archive_builder.h"

#include <fstream>
#include <iterator>

// Least significant byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
std::string Word(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A negative override means the name's real length. An override changes only the length prefix;
// the whole name is still written, so the fields after it stay where the real length puts them.
std::string EntryBytes(const BuiltEntry& entry) {
  uint32_t nameLength = entry.nameLengthOverride >= 0
                            ? static_cast<uint32_t>(entry.nameLengthOverride)
                            : static_cast<uint32_t>(entry.name.size());
  return Word(nameLength) + entry.name + Word(entry.storedSize) + Word(entry.secondSize) +
         Word(entry.dataOffset) + Word(entry.extra1) + Word(entry.extra2) + Word(entry.extra3);
}

// The entry count, the entries, then a closing zero word, so an empty list gives eight zero bytes.
std::string IndexBytes(const std::vector<BuiltEntry>& entries) {
  std::string bytes = Word(static_cast<uint32_t>(entries.size()));
  for (const BuiltEntry& entry : entries) bytes += EntryBytes(entry);
  return bytes + Word(0);
}

std::string HeaderBytes(const std::string& version, uint32_t indexOffset, uint32_t headerExtra) {
  return version + "  " + Word(indexOffset) + Word(headerExtra);
}

// Call this before Member or Put: the offsets they record include the version's length and are not
// adjusted afterwards.
ArchiveBuilder& ArchiveBuilder::Version(const std::string& text) {
  version_ = text;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::HeaderExtra(uint32_t value) {
  headerExtra_ = value;
  return *this;
}

// These bytes move later members along, but no entry describes them.
ArchiveBuilder& ArchiveBuilder::Gap(uint32_t size, char fill) {
  data_.append(size, fill);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Bytes(const std::string& bytes) {
  data_ += bytes;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Member(const std::string& name, const std::string& content) {
  return Member(name, content, static_cast<uint32_t>(content.size()), 0, 0, 0);
}

ArchiveBuilder& ArchiveBuilder::Member(const std::string& name, const std::string& content,
                                       uint32_t secondSize, uint32_t extra1, uint32_t extra2,
                                       uint32_t extra3) {
  BuiltEntry entry;
  entry.name = name;
  entry.storedSize = static_cast<uint32_t>(content.size());
  entry.secondSize = secondSize;
  // Taken before the content is appended, while the data's end is still this member's start.
  entry.dataOffset = DataEnd();
  entry.extra1 = extra1;
  entry.extra2 = extra2;
  entry.extra3 = extra3;
  data_ += content;
  entries_.push_back(entry);
  return *this;
}

// Takes the entry as it stands and adds no data, so its offset and sizes may disagree with the
// data area.
ArchiveBuilder& ArchiveBuilder::Entry(const BuiltEntry& entry) {
  entries_.push_back(entry);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Trailing(const std::string& bytes) {
  trailing_ = bytes;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Count(uint32_t count) {
  count_ = count;
  return *this;
}

// Changes only the header field; the index itself still follows the data.
ArchiveBuilder& ArchiveBuilder::IndexOffset(uint32_t offset) {
  indexOffset_ = offset;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::CutIndexAfter(uint32_t bytes) {
  cutIndex_ = bytes;
  return *this;
}

uint32_t ArchiveBuilder::HeaderSize() const { return static_cast<uint32_t>(version_.size() + 10); }

// An offset in the file, not in data_: an 8-character version and 5 data bytes give 8 + 10 + 5 =
// 23.
uint32_t ArchiveBuilder::DataEnd() const {
  return HeaderSize() + static_cast<uint32_t>(data_.size());
}

std::string ArchiveBuilder::HeaderRegion() const {
  uint32_t indexOffset = indexOffset_ >= 0 ? static_cast<uint32_t>(indexOffset_) : DataEnd();
  return HeaderBytes(version_, indexOffset, headerExtra_);
}

std::string ArchiveBuilder::IndexRegion() const {
  std::string index = IndexBytes(entries_);
  if (count_ >= 0) index.replace(0, 4, Word(static_cast<uint32_t>(count_)));
  // Cutting comes after the count is replaced, so the cut decides the final length: an empty index
  // cut to 6 keeps the count and two bytes of the closing word. A value beyond the index's length
  // pads it with zeros.
  if (cutIndex_ >= 0) index.resize(static_cast<size_t>(cutIndex_));
  return index;
}

// A cut index has to end the file, so trailing bytes are dropped then. The empty string is static
// because a reference to it is returned.
const std::string& ArchiveBuilder::TrailingRegion() const {
  static const std::string kNone;
  return cutIndex_ >= 0 ? kNone : trailing_;
}

std::string ArchiveBuilder::Build() const {
  return HeaderRegion() + data_ + IndexRegion() + TrailingRegion();
}

// Region by region: a benchmark archive's data area runs to hundreds of megabytes, and Build()
// would hold a second copy of it.
bool ArchiveBuilder::WriteTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string header = HeaderRegion();
  std::string index = IndexRegion();
  const std::string* regions[] = {&header, &data_, &index, &TrailingRegion()};
  for (const std::string* region : regions) {
    out.write(region->data(), static_cast<std::streamsize>(region->size()));
  }
  return static_cast<bool>(out);
}

BuiltEntry At(const std::string& name, uint32_t offset, uint32_t size) {
  BuiltEntry entry;
  entry.name = name;
  entry.storedSize = size;
  entry.secondSize = size;
  entry.dataOffset = offset;
  return entry;
}

// The offset is read before the bytes go in. The entry is only returned, so the caller can alter
// it before passing it to Entry.
BuiltEntry Put(ArchiveBuilder& builder, const std::string& name, const std::string& content) {
  BuiltEntry entry = At(name, builder.DataEnd(), static_cast<uint32_t>(content.size()));
  builder.Bytes(content);
  return entry;
}

std::string Content(char seed, size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern. With seed 'A', byte 0 is
  // 'A' but byte 256 is 'B'.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from expanding line feeds, which would shift every later offset.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
