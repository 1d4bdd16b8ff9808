// Edits work from the index copy: the entries' bytes as they were read. An index that the copy
// cannot hold to its end (a last entry whose name is longer than 256 bytes, one cut off by the
// end of the file, one that begins past 2 GiB) is refused by every edit before its first write,
// with the entry named as a reader names it.
#include <gtest/gtest.h>

#include <string>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

constexpr uint32_t k2GiB = 0x80000000u;

ArchiveBuilder Readable() {
  return ArchiveBuilder().Member("a", "aaa").Gap(5).Member("b", "bbbb").Member("c", "cc");
}

// The last of four entries says its name has 257 bytes.
std::string LastNameTooLong(const Scratch&) {
  BuiltEntry last;
  last.name = std::string(257, 'n');
  return Readable().Entry(last).Build();
}

// The count says four; the file ends inside the fourth entry.
std::string LastCutOff(const Scratch&) {
  std::string bytes = Readable().Count(4).Build();
  return bytes + std::string(20, 'x');  // the terminator and 20 bytes: 24 of 28
}

// The fourth entry begins at 2^31, where no entry can be read. The file is sparse.
std::string LastPast2GiB(const Scratch& scratch) {
  ArchiveBuilder readable = Readable();
  std::string entries;
  for (const BuiltEntry& entry : readable.Entries()) entries += EntryBytes(entry);
  BuiltEntry last;
  last.name = "d";
  entries += EntryBytes(last) + Word(0);
  const uint32_t index = k2GiB - kWordSize - static_cast<uint32_t>(entries.size() - 29 - 4);
  std::string built = readable.Build();
  std::string head =
      HeaderBytes("RFA Test", index, 0) +
      built.substr(readable.HeaderSize(), readable.DataEnd() - readable.HeaderSize());
  std::string path = scratch.Path("sparse.rfa");
  FileHandle file = FileOpen(path.c_str(), kFileWrite, FileCreation::CreateAlways);
  if (file == kNoFile) return "";
  std::string tail = Word(4) + entries;
  bool ok = FileWrite(file, head.data(), static_cast<uint32_t>(head.size())) == head.size() &&
            FileSeek(file, index) &&
            FileWrite(file, tail.data(), static_cast<uint32_t>(tail.size())) == tail.size();
  FileClose(file);
  return ok ? path : "";
}

enum class Edit { Insert, Replace, RemoveByName, RemoveAtPlace, Cleanup };

bool RunEdit(Archive& archive, Edit edit, const std::string& source) {
  uint32_t place = 1;
  uint32_t reclaimed = 0;
  switch (edit) {
    case Edit::Insert: return archive.InsertFile("new", source.c_str());
    case Edit::Replace: return archive.InsertFile("b", source.c_str());
    case Edit::RemoveByName: return archive.RemoveFile("b");
    case Edit::RemoveAtPlace: return archive.RemoveEntries(&place, 1);
    case Edit::Cleanup: return archive.Cleanup(reclaimed);
  }
  return false;
}

struct Damage {
  const char* label;
  std::string (*make)(const Scratch& scratch);  // the bytes, or for a sparse file its path
  bool sparse;
};

TEST(EditOfAnIndexTheCopyCannotHold, IsRefusedBeforeTheFirstWrite) {
  const Damage damages[] = {{"LastNameTooLong", LastNameTooLong, false},
                            {"LastCutOff", LastCutOff, false},
                            {"LastPast2GiB", LastPast2GiB, true}};
  const Edit edits[] = {Edit::Insert, Edit::Replace, Edit::RemoveByName, Edit::RemoveAtPlace,
                        Edit::Cleanup};
  for (const Damage& damage : damages) {
    for (Edit edit : edits) {
      SCOPED_TRACE(std::string(damage.label) + ", edit " + std::to_string(static_cast<int>(edit)));
      Scratch scratch;
      std::string source = scratch.Path("source.bin");
      ASSERT_TRUE(WriteWholeFile(source, "new bytes"));
      std::string path = scratch.Path("a.rfa");
      std::string before;
      if (damage.sparse) {
        path = damage.make(scratch);
        ASSERT_FALSE(path.empty());
      } else {
        before = damage.make(scratch);
        ASSERT_TRUE(WriteWholeFile(path, before));
      }
      Archive archive;
      ASSERT_TRUE(archive.Open(path.c_str()));
      ASSERT_EQ(archive.entryCount(), 4u);
      {
        FaultInjector counter;
        EXPECT_FALSE(RunEdit(archive, edit, source));
        EXPECT_EQ(counter.Writes(), 0);
      }
      EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
      EXPECT_EQ(archive.status().entry(), 3u);
      // The copy was given up, not kept in part: a lookup reads the index again.
      EntryRecord entry;
      EXPECT_NE(archive.FindFile("c", entry), nullptr);
      archive.CloseFile();
      if (!damage.sparse) {
        EXPECT_EQ(ReadWholeFile(path), before);
      }
    }
  }
}

}  // namespace
