// Index input and output: the header, the count, single entries and runs of them, the
// terminator; the name limits; the byte counts that let callers chain the pieces; and what every
// operation does when the file cannot be reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/built_record.h"
#include "support/fault_injector.h"
#include "support/opened_archive.h"
#include "support/trace_capture.h"

namespace {

// Builds an in-memory entry whose fields all hold different values, so that two fields swapped on
// disk show up in a comparison. secondSize is storedSize + 1 and wraps to 0 when storedSize is
// 0xFFFFFFFF. The copy does not check the size of record.name, so callers must pass names that
// fit; the longest one here has 251 bytes.
EntryRecord Record(const std::string& name, uint32_t storedSize, uint32_t dataOffset) {
  EntryRecord record = {};
  record.nameLength = static_cast<uint32_t>(name.size());
  name.copy(record.name, name.size());
  record.storedSize = storedSize;
  record.secondSize = storedSize + 1;
  record.dataOffset = dataOffset;
  record.extra1 = 0x11111111u;
  record.extra2 = 0x22222222u;
  record.extra3 = 0xFFFFFFFFu;
  return record;
}

// The builder's bytes, as the codec reads them.
std::vector<unsigned char> Buffer(const std::string& bytes, size_t room = 0) {
  std::vector<unsigned char> buffer(bytes.begin(), bytes.end());
  // room only ever enlarges the buffer, with zero bytes at the end; bytes longer than room are
  // kept whole.
  if (buffer.size() < room) buffer.resize(room);
  return buffer;
}

// What an encoder wrote, compared with the builder's bytes.
std::string Written(const unsigned char* bytes, uint32_t length) {
  // The explicit length keeps zero bytes, which the words of an entry or header often contain.
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// One entry as it stands in the file and what ReadEntry must return for it: nameLength + 28 when
// it can be read, 0 when it cannot. The two lengths differ only where the entry claims more name
// than it has.
struct NameCase {
  const char* label;
  uint32_t nameLength;  // as written in the entry
  size_t nameBytes;     // bytes of name actually present
  uint32_t result;
};

class EntryNameLimit : public ::testing::TestWithParam<NameCase> {};

// Names of up to 256 bytes are read; a longer length makes the entry unreadable without reading
// past the record's name buffer.
TEST_P(EntryNameLimit, ReadEntryReturnsNameLengthPlus28) {
  const NameCase& c = GetParam();
  BuiltEntry entry;
  entry.name = std::string(c.nameBytes, 'n');
  entry.storedSize = 5;
  entry.secondSize = 6;
  entry.dataOffset = 7;
  entry.extra1 = 8;
  entry.extra2 = 9;
  entry.extra3 = 10;
  // The override makes the length word disagree with the name behind it. With 40 claimed and no
  // name present, only the six words (24 bytes) and the 4-byte terminator follow the length word,
  // so the name runs into the end of the file.
  if (c.nameLength != c.nameBytes) entry.nameLengthOverride = c.nameLength;
  OpenedArchive fixture(ArchiveBuilder().Gap(3).Entry(entry));
  ASSERT_TRUE(fixture.opened);
  // The index starts with its 4-byte count, so the first entry begins 4 bytes further on.
  uint32_t position = fixture.archive.header().indexOffset + 4;
  EntryRecord record;
  // With every byte set to 0x5A beforehand, a zero after the name can only come from ReadEntry
  // itself.
  FillBytes(&record, 0x5A, sizeof record);
  TraceCapture trace;
  EXPECT_EQ(FileOf(fixture.archive).ReadEntry(position, record), c.result);
  if (c.result == 0) {
    // The message belongs to lengths over 256 only. The entry cut off by the end of the file also
    // gives 0, but without this message.
    EXPECT_EQ(trace.Saw("filepath length overflow\n"), c.nameLength > 256);
    return;
  }
  EXPECT_EQ(record.nameLength, c.nameLength);
  EXPECT_EQ(std::string(record.name), entry.name);
  // With a name of 256 bytes the terminator lands at index 256, so the name buffer needs at least
  // 257 bytes.
  EXPECT_EQ(record.name[c.nameLength], '\0');
  EXPECT_EQ(record.entryPos, position);
  EXPECT_EQ(record.entryLength, c.nameLength + 28);
  EXPECT_EQ(record.storedSize, 5u);
  EXPECT_EQ(record.secondSize, 6u);
  EXPECT_EQ(record.dataOffset, 7u);
  EXPECT_EQ(record.extra1, 8u);
  EXPECT_EQ(record.extra2, 9u);
  EXPECT_EQ(record.extra3, 10u);
}

// The cases sit on both sides of the limits: 250 is the longest name WriteEntry takes, 256 the
// longest ReadEntry takes, so names of 251 to 256 bytes can be read but not written with it.
// AllOnes guards against overflow: 0xFFFFFFFF + 28 wraps to 27 in 32 bits, so a check made on the
// sum would let it pass.
INSTANTIATE_TEST_SUITE_P(Lengths, EntryNameLimit,
                         ::testing::Values(NameCase{"Empty", 0, 0, 28}, NameCase{"One", 1, 1, 29},
                                           NameCase{"WriteLimit", 250, 250, 278},
                                           NameCase{"AboveWriteLimit", 251, 251, 279},
                                           NameCase{"ReadLimit", 256, 256, 284},
                                           NameCase{"AboveReadLimit", 257, 257, 0},
                                           NameCase{"AllOnes", 0xFFFFFFFFu, 0, 0},
                                           NameCase{"NameCutByEndOfFile", 40, 0, 0}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           // GoogleTest builds the test name from the label, so labels must be
                           // unique and made of letters, digits and underscores.
                           return info.param.label;
                         });

// Opening succeeds and the count still says 3; the bad entry is noticed only when the walk gets to
// it. Entries are numbered from 0, so the failing one is reported as entry 1.
TEST(EntryNameLimit, AboveReadLimitEndsTheWalkThere) {
  BuiltEntry tooLong;
  tooLong.name = std::string(257, 'x');
  OpenedArchive fixture(ArchiveBuilder().Member("a", "1").Entry(tooLong).Member("c", "3"));
  ASSERT_TRUE(fixture.opened);
  ASSERT_EQ(fixture.archive.entryCount(), 3u);
  EntryRecord record;
  IndexCursor* walk = fixture.archive.FindFile(nullptr, record);
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(fixture.archive.NextFile(record, walk), nullptr);
  EXPECT_EQ(fixture.archive.status().error(), ArchiveError::IndexUnreadable);
  EXPECT_EQ(fixture.archive.status().entry(), 1u);
  // The entry after it cannot be reached either: its position depends on the one before.
  EXPECT_EQ(fixture.archive.FindFile("c", record), nullptr);
  EXPECT_EQ(fixture.archive.status().entry(), 1u);

  MemoryBlock block(sizeof(EntryRecord) * 3);
  TraceCapture trace;
  // ReadEntries gives a total only if the whole run can be read. Entry 0 is fine here, yet the
  // result is 0 and not its 29 bytes.
  EXPECT_EQ(FileOf(fixture.archive)
                .ReadEntries(fixture.archive.header().indexOffset + 4,
                             static_cast<EntryRecord*>(block.data()), 3),
            0u);
  EXPECT_TRUE(trace.Saw("Could not read header index 1\n"));
}

TEST(WriteEntry, WritesAtMost250NameBytes) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  // The entry goes right over the old count. WriteEntry takes any position it is given, so the
  // file is only a place to write to here and need not remain a valid archive.
  const uint32_t at = fixture.archive.header().indexOffset;
  std::string before = fixture.Bytes();

  EntryRecord tooLong = Record(std::string(251, 'L'), 1, 2);
  // With no fault set, the injector only counts the calls that reach the file.
  FaultInjector counter;
  TraceCapture trace;
  EXPECT_EQ(FileOf(fixture.archive).WriteEntry(at, tooLong), 0u);
  EXPECT_TRUE(trace.Saw("GAHAHAHHA\n"));
  EXPECT_EQ(fixture.archive.status().error(), ArchiveError::NameTooLong);
  EXPECT_EQ(counter.Writes(), 0);
  EXPECT_EQ(fixture.Bytes(), before) << "a refused entry wrote bytes";

  EntryRecord longest = Record(std::string(250, 'L'), 1, 2);
  // 250 name bytes plus the 28 fixed ones: the length word and six more words of 4 bytes each.
  EXPECT_EQ(FileOf(fixture.archive).WriteEntry(at, longest), 278u);
  std::string after = fixture.Bytes();
  EXPECT_EQ(after.substr(at, 278), EntryBytes(Built(longest)));
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
}

// nameLength decides how much of the name is written, not the terminating zero: with "abcdef" and
// a length of 3, "abc" goes out and the entry takes 3 + 28 = 31 bytes.
TEST(WriteEntry, WritesNameLengthBytesOfTheName) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  EntryRecord record = Record("abcdef", 4, 5);
  record.nameLength = 3;
  const uint32_t at = fixture.archive.header().indexOffset;
  EXPECT_EQ(FileOf(fixture.archive).WriteEntry(at, record), 31u);
  BuiltEntry expected = Built(record);
  EXPECT_EQ(expected.name, "abc");
  EXPECT_EQ(fixture.Bytes().substr(at, 31), EntryBytes(expected));

  // An empty name is valid and leaves just the 28 fixed bytes. A result of 28 is therefore the
  // smallest success, and 0 stays free to mean failure.
  EntryRecord empty = Record("", 0, 0);
  EXPECT_EQ(FileOf(fixture.archive).WriteEntry(at, empty), 28u);
  EXPECT_EQ(fixture.Bytes().substr(at, 28), EntryBytes(Built(empty)));
  EntryRecord back;
  EXPECT_EQ(FileOf(fixture.archive).ReadEntry(at, back), 28u);
  EXPECT_EQ(back.name[0], '\0');
  EXPECT_EQ(back.extra3, 0xFFFFFFFFu);
}

// A whole index written piece by piece, each at the previous position plus the previous result,
// is byte for byte what the format prescribes, and reads back the same way.
TEST(ChainedIndex, WritesAndReadsBackByAddingTheCounts) {
  OpenedArchive fixture(ArchiveBuilder().Member("old", "old data"));
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  // The set mixes an ordinary name, an empty one, the longest that can be written and a storedSize
  // with all bits set. The entries take 7 + 28 = 35, 28, 278 and 29 bytes.
  const std::vector<EntryRecord> records = {Record("a/x.txt", 10, 20), Record("", 0, 0),
                                            Record(std::string(250, 'n'), 30, 40),
                                            Record("b", 0xFFFFFFFFu, 0x7FFFFFFFu)};
  const uint32_t n = static_cast<uint32_t>(records.size());
  // The old index is 4 + 31 + 4 = 39 bytes long and ends the file, so this start lies 61 bytes
  // beyond the end. The new index overwrites nothing and the old one stays whole.
  const uint32_t start = archive.header().indexOffset + 100;  // a gap before the new index

  TraceCapture trace;
  uint32_t position = start;
  uint32_t step = FileOf(archive).WriteCount(position, n);
  EXPECT_EQ(step, 4u);
  position += step;
  step = FileOf(archive).WriteEntries(position, records.data(), n);
  EXPECT_EQ(step, 35u + 28u + 278u + 29u);
  position += step;
  step = FileOf(archive).WriteTerminator(position);
  EXPECT_EQ(step, 4u);
  position += step;
  EXPECT_TRUE(trace.Saw("4 file headers was written succesfully\n"));

  std::vector<BuiltEntry> expected;
  for (const EntryRecord& record : records) expected.push_back(Built(record));
  std::string bytes = fixture.Bytes();
  // The file must end exactly where the added counts say, so a piece that reported too much or too
  // little is caught here.
  EXPECT_EQ(bytes.size(), position);
  EXPECT_EQ(bytes.substr(start), IndexBytes(expected));

  // ReadCount goes to the offset in the header it is handed, so a changed copy is enough. The
  // header in the file still names the old index.
  ArchiveHeader moved = archive.header();
  moved.indexOffset = start;
  EXPECT_EQ(FileOf(archive).ReadCount(moved), n);
  std::vector<EntryRecord> back(n);
  // The total covers the entries alone: the 4 bytes of the count and the 4 of the terminator are
  // taken off, which leaves 370.
  EXPECT_EQ(FileOf(archive).ReadEntries(start + 4, back.data(), n), position - start - 8);
  // Adding up each entryLength must lead to the next entryPos, the rule by which a caller steps
  // through the index.
  uint32_t entryPos = start + 4;
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::string(back[i].name), std::string(records[i].name, records[i].nameLength));
    EXPECT_EQ(back[i].entryPos, entryPos);
    EXPECT_EQ(back[i].dataOffset, records[i].dataOffset);
    EXPECT_EQ(back[i].storedSize, records[i].storedSize);
    EXPECT_EQ(back[i].extra1, records[i].extra1);
    entryPos += back[i].entryLength;
  }
}

// A run of no entries gives 0, the same value as a failure, so a caller that may pass 0 entries
// cannot tell the two apart by the result. WriteEntries still traces its success message.
TEST(ChainedIndex, RunsOfZeroEntriesGiveZeroAndMoveNothing) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  std::string before = fixture.Bytes();
  EntryRecord record = Record("ignored", 1, 1);
  FaultInjector counter;
  TraceCapture trace;
  const uint32_t at = fixture.archive.header().indexOffset + 4;
  EXPECT_EQ(FileOf(fixture.archive).ReadEntries(at, &record, 0), 0u);
  EXPECT_EQ(FileOf(fixture.archive).WriteEntries(at, &record, 0), 0u);
  EXPECT_EQ(counter.Reads(), 0);
  EXPECT_EQ(counter.Writes(), 0);
  EXPECT_EQ(fixture.Bytes(), before);
  EXPECT_TRUE(trace.Saw("0 file headers was written succesfully\n"));
}

// The middle name is one byte too long to write. The status carries the place of the failing entry
// within the run, 1, along with the reason from that entry.
TEST(ChainedIndex, WriteEntriesStopsAtTheFirstEntryThatCannotBeWritten) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  const std::vector<EntryRecord> records = {
      Record("first", 1, 2), Record(std::string(251, 'x'), 3, 4), Record("third", 5, 6)};
  const uint32_t at = fixture.archive.header().indexOffset;
  std::string before = fixture.Bytes();
  TraceCapture trace;
  EXPECT_EQ(FileOf(fixture.archive).WriteEntries(at, records.data(), 3), 0u);
  EXPECT_TRUE(trace.Saw("Could not write header\n"));
  EXPECT_FALSE(trace.Saw("3 file headers was written succesfully\n"));
  EXPECT_EQ(fixture.archive.status().entry(), 1u);
  EXPECT_EQ(fixture.archive.status().error(), ArchiveError::NameTooLong);
  // The entry before the failing one stands written; nothing after it was touched.
  std::string after = fixture.Bytes();
  std::string first = EntryBytes(Built(records[0]));
  EXPECT_EQ(after.substr(at, first.size()), first);
  // The first entry takes 33 bytes and the old index 37, so the write stays inside the file and
  // the old and new bytes can be compared position by position.
  EXPECT_EQ(after.substr(at + first.size()), before.substr(at + first.size()));
}

TEST(ChainedIndex, ShortWritesFail) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  const uint32_t at = archive.header().indexOffset;
  EntryRecord record = Record("name", 1, 2);
  // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
  // drive four methods with different parameters.
  struct Case {
    const char* label;
    uint32_t bytesLet;  // the one write moves only this many bytes
    uint32_t (*run)(ArchiveFile&, uint32_t, const EntryRecord&);
  };
  // Each write falls short of its piece: 3 of the 4 count bytes, none of the terminator, 10 and
  // then 31 of the 32 bytes that an entry named "name" takes. Even one missing byte must turn the
  // result into 0, not into a partial count.
  const Case cases[] = {
      {"Count", 3,
       [](ArchiveFile& a, uint32_t p, const EntryRecord&) { return a.WriteCount(p, 1); }},
      {"Terminator", 0,
       [](ArchiveFile& a, uint32_t p, const EntryRecord&) { return a.WriteTerminator(p); }},
      {"Entry", 10,
       [](ArchiveFile& a, uint32_t p, const EntryRecord& r) { return a.WriteEntry(p, r); }},
      {"Entries", 31,
       [](ArchiveFile& a, uint32_t p, const EntryRecord& r) { return a.WriteEntries(p, &r, 1); }},
  };
  for (const Case& c : cases) {
    // A new injector for each case starts the numbering again, so write 0 is the first write of
    // that case.
    FaultInjector faults;
    faults.ShortWriteAt(0, c.bytesLet);
    EXPECT_EQ(c.run(FileOf(archive), at, record), 0u) << c.label;
    EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed) << c.label;
  }
}

TEST(ChainedIndex, ShortReadsFail) {
  OpenedArchive fixture(ArchiveBuilder().Member("abc", "data"));
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  const uint32_t at = archive.header().indexOffset + 4;
  // ReadEntry reads an entry in two pieces: the length word, then the name and the six words.
  for (int k = 0; k < 2; ++k) {
    EntryRecord back;
    FaultInjector faults;
    // k picks the piece that fails: 0 is the length word, 1 the rest of the entry.
    faults.ShortReadAt(k, 0);
    EXPECT_EQ(FileOf(archive).ReadEntry(at, back), 0u) << "read " << k;
  }
  // ReadEntries reads the index into memory in one block first.
  for (uint32_t bytes : {0u, 1u, 30u}) {
    EntryRecord back;
    FaultInjector faults;
    faults.ShortReadAt(0, bytes);
    EXPECT_EQ(FileOf(archive).ReadEntries(at, &back, 1), 0u) << bytes << " bytes";
  }
  FaultInjector faults;
  // Only read 0 is cut short, to 2 of the 4 count bytes. The injector stays in place for the
  // ReadEntry below, whose later reads must work again and give 3 + 28 = 31.
  faults.ShortReadAt(0, 2);
  // Failure is all ones here because 0 is a valid count, that of an empty index.
  EXPECT_EQ(FileOf(archive).ReadCount(archive.header()), 0xFFFFFFFFu);
  EntryRecord back;
  EXPECT_EQ(FileOf(archive).ReadEntry(at, back), 31u) << "a failure lingered";
}

// The version is a std::string because some cases hold zero bytes, which would end a C string
// early.
struct VersionCase {
  const char* label;
  std::string version;
};

class HeaderRoundTrip : public ::testing::TestWithParam<VersionCase> {};

// WriteHeader puts back exactly the bytes that were read, whatever the version text holds, so
// the header keeps its size and the next Open finds the same fields.
TEST_P(HeaderRoundTrip, WriteHeaderKeepsTheVersionBytes) {
  const std::string& version = GetParam().version;
  ArchiveBuilder builder;
  builder.Version(version).HeaderExtra(0xDEADBEEFu).Member("a/b", "abc").Member("c", "");
  OpenedArchive fixture(builder);
  ASSERT_TRUE(fixture.opened);
  // Behind the version come two separator bytes and two 4-byte words, the index offset and the
  // extra word, which makes 10. "RFA Archive 1.0" thus gives a header of 15 + 10 = 25 bytes.
  const uint32_t headerSize = static_cast<uint32_t>(version.size()) + 10;
  ASSERT_EQ(fixture.archive.headerSize(), headerSize);
  EXPECT_EQ(fixture.archive.header().versionLength, version.size());

  ArchiveHeader changed = fixture.archive.header();
  changed.headerExtra = 0x01020304u;
  EXPECT_TRUE(FileOf(fixture.archive).WriteHeader(changed));
  // Only the header is exchanged in the expected bytes, so a write that ran on into the member
  // data would show as well.
  std::string expected = builder.Build();
  expected.replace(0, headerSize, HeaderBytes(version, changed.indexOffset, 0x01020304u));
  EXPECT_EQ(fixture.Bytes(), expected);

  ASSERT_TRUE(fixture.archive.CloseFile());
  // A second Archive has to take its fields from the file, so they cannot be left over in memory
  // from the first.
  Archive again;
  ASSERT_TRUE(again.Open(fixture.path.c_str()));
  EXPECT_EQ(again.headerSize(), headerSize);
  EXPECT_EQ(std::string(again.header().versionText, again.header().versionLength), version);
  EXPECT_EQ(again.header().indexOffset, fixture.archive.header().indexOffset);
  EXPECT_EQ(again.header().headerExtra, 0x01020304u);
  EXPECT_EQ(again.entryCount(), 2u);
  again.CloseFile();
}

// Versions with zero bytes are built with an explicit length, since a plain literal would stop at
// the first zero. The ones with spaces contain the separator's own character: "  ab" starts with
// the same two spaces that end a version, so a reader that stopped at the first pair would find an
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderRoundTrip,
    ::testing::Values(VersionCase{"Plain", "RFA Archive 1.0"}, VersionCase{"OneByte", "V"},
                      VersionCase{"OneSpace", " "}, VersionCase{"LeadingPair", "  ab"},
                      VersionCase{"Longest", std::string(126, 'v')},
                      VersionCase{"ZeroAtStart", std::string("\0X", 2)},
                      VersionCase{"OnlyAZero", std::string("\0", 1)},
                      VersionCase{"ZeroInside", std::string("A\0B C", 5)},
                      VersionCase{"HighBytes", "\xff\x80\x01"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.label; });

// The shortest header has a one-byte version and 11 bytes in all, so a write of 5 bytes can
// complete none.
TEST(WriteHeader, FailsOnAShortWrite) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  FaultInjector faults;
  faults.ShortWriteAt(0, 5);
  EXPECT_FALSE(FileOf(fixture.archive).WriteHeader(fixture.archive.header()));
}

TEST(ReadCount, GivesAllOnesWhenTheCountCannotBeRead) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  const uint32_t size = static_cast<uint32_t>(fixture.Bytes().size());
  ArchiveHeader header = fixture.archive.header();
  EXPECT_EQ(FileOf(fixture.archive).ReadCount(header), 1u);
  // These offsets fail in two ways: at size and size - 3 the file has 0 and 3 of the 4 bytes
  // needed, while the last two lie at or beyond 2^31 and cannot be reached at all.
  for (uint32_t offset : {size, size - 3, 0x80000000u, 0xFFFFFFFFu}) {
    header.indexOffset = offset;
    EXPECT_EQ(FileOf(fixture.archive).ReadCount(header), 0xFFFFFFFFu) << offset;
  }
}

// A position of 2^31 cannot be reached; the pieces that would be written there write nothing,
// not even at the position the file happened to be at.
TEST(Positions, TwoToThe31FailsAndWritesNothing) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  std::string before = fixture.Bytes();
  // 2^31 - 1 is the last position that can be reached. It lies far beyond the end of this small
  // file, and moving there is allowed and writes nothing.
  EXPECT_TRUE(FileOf(archive).Seek(0x7FFFFFFFu));
  EXPECT_FALSE(FileOf(archive).Seek(0x80000000u));
  EXPECT_FALSE(FileOf(archive).Seek(0xFFFFFFFFu));
  // From position 0, a write that went ahead after its failed seek would hit the header, and the
  // comparison at the end would show it.
  ASSERT_TRUE(FileOf(archive).Seek(0));
  FaultInjector counter;
  EntryRecord record = Record("a", 1, 2);
  EXPECT_EQ(FileOf(archive).WriteCount(0x80000000u, 7), 0u);
  EXPECT_EQ(FileOf(archive).WriteTerminator(0x80000000u), 0u);
  EXPECT_EQ(FileOf(archive).WriteEntry(0x80000000u, record), 0u);
  EXPECT_EQ(FileOf(archive).WriteEntries(0x80000000u, &record, 1), 0u);
  EXPECT_EQ(FileOf(archive).ReadEntry(0x80000000u, record), 0u);
  EXPECT_FALSE(FileOf(archive).Truncate(0x80000000u));
  EXPECT_EQ(counter.Writes(), 0);
  EXPECT_EQ(counter.Reads(), 0);
  EXPECT_EQ(counter.Truncates(), 0);
  EXPECT_EQ(fixture.Bytes(), before);
}

TEST(ArchiveFile, SizeAndTruncateWorkOnTheArchiveFile) {
  OpenedArchive fixture(ArchiveBuilder().Version("V").Member("a", "data").Trailing("tail"));
  ASSERT_TRUE(fixture.opened);
  Archive& archive = fixture.archive;
  const uint32_t size = static_cast<uint32_t>(fixture.Bytes().size());
  // Position 9 is neither the start nor the end of the file, so the read after Size shows that
  // Size moved the position itself.
  ASSERT_TRUE(FileOf(archive).Seek(9));
  EXPECT_EQ(archive.Size(), size);
  char first[3] = {};
  EXPECT_EQ(FileOf(archive).Read(first, 3), 3u);  // Size left the position at 0
  EXPECT_EQ(std::string(first, 3), "V  ");
  // Cuts off exactly the four bytes of "tail". The index and its terminator stay, so the file
  // equals one built without trailing bytes.
  EXPECT_TRUE(FileOf(archive).Truncate(size - 4));
  EXPECT_EQ(archive.Size(), size - 4);
  EXPECT_EQ(fixture.Bytes(), ArchiveBuilder().Version("V").Member("a", "data").Build());
}

// A read that runs into the end of the file is a failure of its own; the reason given for it
// must not be one that an earlier, unrelated failure left behind.
TEST(ArchiveFile, ShortReadAtTheEndCarriesNoStaleFileError) {
  OpenedArchive fixture(ArchiveBuilder().Member("a", "data"));
  ASSERT_TRUE(fixture.opened);
  const uint32_t size = static_cast<uint32_t>(fixture.Bytes().size());
  // Plants an unrelated error, which must not turn up as the reason for the short read below.
  FileSetLastError(FileError::NotFound);
  ASSERT_TRUE(FileOf(fixture.archive).Seek(size - 2));
  char buffer[8];
  // Read reports the 2 bytes it did get and still sets ReadFailed, so callers must compare the
  // result with the number they asked for and not with 0.
  EXPECT_EQ(FileOf(fixture.archive).Read(buffer, 8), 2u);
  EXPECT_EQ(fixture.archive.status().error(), ArchiveError::ReadFailed);
  EXPECT_EQ(fixture.archive.status().fileError(), FileError::None);
}

// Without an open archive nothing reaches a file: every operation reports its failure value.
TEST(NoArchive, EveryOperationFails) {
  Archive archive;
  EntryRecord record = Record("a", 1, 2);
  char buffer[8];
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_FALSE(archive.CloseFile());
  EXPECT_EQ(FileOf(archive).Read(buffer, 4), 0u);
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
  EXPECT_EQ(FileOf(archive).Write(buffer, 4), 0u);
  EXPECT_FALSE(FileOf(archive).Seek(0));
  EXPECT_EQ(archive.Size(), kFileSizeError);
  EXPECT_FALSE(FileOf(archive).Truncate(0));
  ArchiveHeader header = {};
  EXPECT_EQ(FileOf(archive).ReadHeader(header), 0u);
  EXPECT_FALSE(FileOf(archive).WriteHeader(archive.header()));
  EXPECT_EQ(FileOf(archive).ReadCount(archive.header()), 0xFFFFFFFFu);
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
  EXPECT_EQ(FileOf(archive).WriteCount(0, 1), 0u);
  EXPECT_EQ(FileOf(archive).WriteTerminator(0), 0u);
  EXPECT_EQ(FileOf(archive).ReadEntry(0, record), 0u);
  EXPECT_EQ(FileOf(archive).ReadEntries(0, &record, 1), 0u);
  EXPECT_EQ(FileOf(archive).WriteEntry(0, record), 0u);
  EXPECT_EQ(FileOf(archive).WriteEntries(0, &record, 1), 0u);
  EXPECT_EQ(archive.FindFile(nullptr, record), nullptr);
  EXPECT_EQ(archive.FindFile("a", record), nullptr);
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
  MemoryBlock block;
  // Starts out non-null, so the null found afterwards shows that a failed LoadIndex clears the
  // pointer and leaves no old address behind.
  EntryRecord* entries = &record;
  EXPECT_FALSE(FileOf(archive).LoadIndex(block, entries));
  EXPECT_EQ(entries, nullptr);
  EXPECT_EQ(block.data(), nullptr);
}

// --- the codec on its own, as the block readers and writers use it ---

// An entry's length is known only once all of it has been read; a name longer than 256 bytes
// makes it unreadable at once, whatever follows.
TEST(EntryCodec, LengthIsKnownOnlyWhenTheEntryIsComplete) {
  EntryRecord record = Record("abc", 7, 100);
  const std::string built = EntryBytes(Built(record));
  unsigned char encoded[kMaxEntrySize] = {};
  ASSERT_EQ(EncodeEntry(record, encoded), 31u);
  EXPECT_EQ(Written(encoded, 31), built);
  // The extra room lets the checks below claim up to kMaxEntrySize available bytes without reading
  // outside the buffer.
  std::vector<unsigned char> buffer = Buffer(built, kMaxEntrySize + 4);
  unsigned char* bytes = buffer.data();
  struct {
    uint32_t available;
    // A length of 0 means that more bytes are needed: 3 bytes do not even hold the length word, 4
    // hold nothing but it, and 30 are one short. With 40 available the result stays 31, so bytes
    // of a following entry are not counted.
    uint32_t length;
  } cases[] = {{0, 0}, {3, 0}, {4, 0}, {30, 0}, {31, 31}, {40, 31}};
  for (const auto& c : cases) {
    EXPECT_EQ(EntryLengthIn(bytes, c.available), c.length) << c.available << " bytes";
  }
  // Four bytes are enough to reject a length over the limit, since nothing that follows could make
  // it readable. At the limit itself the same four bytes only mean that more is needed.
  EncodeWord(bytes, kMaxReadNameLength + 1);
  EXPECT_EQ(EntryLengthIn(bytes, kWordSize), kUnreadableEntry);
  EncodeWord(bytes, kMaxReadNameLength);
  EXPECT_EQ(EntryLengthIn(bytes, kWordSize), 0u);
  EXPECT_EQ(EntryLengthIn(bytes, kMaxEntrySize), kMaxEntrySize);
}

TEST(EntryCodec, EncodesNoMoreNameThanItIsAllowedTo) {
  unsigned char bytes[kMaxEntrySize] = {};
  EntryRecord record = Record(std::string(251, 'n'), 1, 2);
  // Without a third argument the limit is that for writing, so 251 bytes are refused. Passing the
  // read limit lets the same name through.
  EXPECT_EQ(EncodeEntry(record, bytes), 0u);
  EXPECT_EQ(EncodeEntry(record, bytes, kMaxReadNameLength), 251u + kEntryFixedSize);
  const std::string built = EntryBytes(Built(record));
  EXPECT_EQ(Written(bytes, 251 + kEntryFixedSize), built);
  EntryRecord back = {};
  // The position 1234 is not in the bytes; the caller hands it over and the decoder stores it as
  // entryPos.
  EXPECT_EQ(DecodeEntry(Buffer(built).data(), 1234, back), 251u + kEntryFixedSize);
  EXPECT_EQ(std::string(back.name), std::string(251, 'n'));
  EXPECT_EQ(back.entryPos, 1234u);
  EXPECT_EQ(back.extra3, 0xFFFFFFFFu);
}

TEST(HeaderCodec, RefusesVersionLengthsOutsideTheLimits) {
  unsigned char bytes[kMaxHeaderSize] = {};
  ArchiveHeader header = {};
  for (uint32_t length : {0u, kMaxVersionLength + 1}) {
    // A version must have at least one byte, so 0 is refused like a length above the maximum.
    header.versionLength = length;
    EXPECT_EQ(EncodeHeader(header, bytes), 0u) << length;
  }
  header.versionLength = kMaxVersionLength;
  // Each word has four different bytes, so a wrong byte order or swapped words cannot go
  // unnoticed.
  header.indexOffset = 0x01020304u;
  header.headerExtra = 0xA0B0C0D0u;
  ASSERT_EQ(EncodeHeader(header, bytes), kMaxHeaderSize);
  // The header was cleared, so its version text is all zero bytes, and the expected version is the
  // same number of zeros.
  const std::string built =
      HeaderBytes(std::string(kMaxVersionLength, '\0'), 0x01020304u, 0xA0B0C0D0u);
  EXPECT_EQ(Written(bytes, kMaxHeaderSize), built);
  std::vector<unsigned char> read = Buffer(built);
  ArchiveHeader back = {};
  EXPECT_EQ(DecodeHeader(read.data(), kMaxHeaderSize, back), kMaxHeaderSize);
  EXPECT_EQ(back.versionLength, kMaxVersionLength);
  EXPECT_EQ(back.indexOffset, 0x01020304u);
  EXPECT_EQ(back.headerExtra, 0xA0B0C0D0u);
  // Without its separator right before the words, the same bytes are no header.
  read[kMaxVersionLength + 1] = 'x';
  EXPECT_EQ(DecodeHeader(read.data(), kMaxHeaderSize, back), 0u);
}

// The writes an index image makes through its sink, recorded; from write `failAt` on the sink
// takes nothing.
struct RecordingSink {
  std::string bytes;
  // Start positions of accepted writes only; a refused write leaves no trace here.
  std::vector<uint32_t> writes;
  // A negative value means that no write is refused.
  int failAt = -1;

  // The number of accepted writes serves as the number of the next one. It stops growing at the
  // first refusal, so every later write is refused too. Bytes skipped before position are filled
  // with zeros: a first write at 100 leaves 100 of them in front.
  static uint32_t Take(void* target, uint32_t position, const void* data, uint32_t n) {
    RecordingSink& sink = *static_cast<RecordingSink*>(target);
    if (sink.failAt >= 0 && static_cast<int>(sink.writes.size()) >= sink.failAt) return 0;
    sink.writes.push_back(position);
    if (sink.bytes.size() < position + n) sink.bytes.resize(position + n);
    sink.bytes.replace(position, n, static_cast<const char*>(data), n);
    return n;
  }
  // The sink keeps a bare pointer to this object, which must therefore stay in place for as long
  // as the sink is used.
  ByteSink Sink() { return ByteSink{Take, this}; }
};

// Entries as the index copy holds them: their bytes as the builder writes them, back to back,
// and where each begins.
struct RawEntries {
  std::vector<unsigned char> bytes;
  std::vector<uint32_t> offsets;

  explicit RawEntries(const std::vector<EntryRecord>& records) {
    for (const EntryRecord& record : records) {
      std::string entry = EntryBytes(Built(record));
      // Noted before the entry is appended, so it is where this entry begins and not where it
      // ends.
      offsets.push_back(static_cast<uint32_t>(bytes.size()));
      bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
  }
  // The view points into both vectors and owns nothing. It holds only while this object lives and
  // its vectors do not change.
  RawIndex View() const {
    return RawIndex{bytes.data(), offsets.data(), static_cast<uint32_t>(offsets.size()),
                    static_cast<uint32_t>(bytes.size())};
  }
};

// 3,000 entries of 31 bytes: the image fills 64 KiB blocks to their last byte, an entry split
// across two, and names each entry's data where dataOffsets says.
TEST(IndexImage, FillsWholeBlocksAndNamesTheGivenOffsets) {
  std::vector<EntryRecord> entries;
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < 3000; ++i) {
    // The names run from "e100" to "e999" and have 4 bytes, so each entry takes 32. The data
    // offset stored here, i * 10, differs from 500000 + i for every entry, so an offset that was
    // not replaced is noticed.
    entries.push_back(Record("e" + std::to_string(100 + i % 900), i, i * 10));
    offsets.push_back(500000 + i);
  }
  const RawEntries raw(entries);
  RecordingSink sink;
  // Starts as true so that the call has to clear it.
  bool noMemory = true;
  ASSERT_TRUE(EncodeIndexImage(sink.Sink(), 100, raw.View(), nullptr, offsets.data(), noMemory));
  EXPECT_FALSE(noMemory);
  const uint64_t length = IndexImageLength(raw.View());
  ASSERT_EQ(length, 8u + 3000u * 32u);
  // The image has 96,008 bytes and goes out in two writes. The first holds the count, 2,047 whole
  // entries up to byte 65,508 and 28 bytes of the next entry; its last 4 bytes open the second
  // write, which carries the remaining 30,472.
  EXPECT_EQ(sink.writes, (std::vector<uint32_t>{100, 100 + 65536}));
  ASSERT_EQ(sink.bytes.size(), 100 + length);

  // The count, each entry with its new data offset, the terminator.
  std::vector<BuiltEntry> expected;
  for (uint32_t i = 0; i < 3000; ++i) {
    expected.push_back(Built(entries[i]));
    // Only the data offset changes; names, sizes and extra words must come through from the raw
    // entries as they were.
    expected.back().dataOffset = offsets[i];
  }
  EXPECT_TRUE(sink.bytes.substr(100) == IndexBytes(expected)) << "the image differs";
}

TEST(IndexImage, StopsAtTheFirstWriteThatFails) {
  const RawEntries raw(std::vector<EntryRecord>(3000, Record("name", 1, 2)));
  RecordingSink sink;
  sink.failAt = 0;
  bool noMemory = true;
  // False together with a cleared noMemory tells the caller that the sink failed and not an
  // allocation. This image needs two writes as well, and none may be accepted once the first is
  // refused.
  EXPECT_FALSE(EncodeIndexImage(sink.Sink(), 0, raw.View(), nullptr, nullptr, noMemory));
  EXPECT_FALSE(noMemory);
  EXPECT_TRUE(sink.writes.empty());
}

}  // namespace
