// Writes the fuzzers' seed corpus with the archive builder: sound archives of every shape the
// engine meets (empty index, folders, duplicates, long and empty names, holes, trailing bytes)
// and damaged ones (count, offsets, cut-off index, oversized names, overlapping blocks).
//
//   make_seeds DIR      writes DIR/archive/ (whole files), DIR/edit/ (an edit plan + file) and
//                       DIR/large/ (shapes of large archives)
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "support/archive_builder.h"

namespace {

using Seed = std::pair<std::string, std::string>;  // file name, bytes

// Returns each seed under a name that later serves twice: WriteAll makes it a file name, and Edits
// puts it before "+" and the plan's name. Names must therefore be distinct and hold no "/".
std::vector<Seed> Archives() {
  std::vector<Seed> seeds;
  // Builds the bytes at once, so a temporary builder from a chain of calls only has to live until
  // the call returns.
  auto add = [&seeds](const std::string& name, const ArchiveBuilder& builder) {
    seeds.emplace_back(name, builder.Build());
  };

  add("empty-index", ArchiveBuilder());
  add("one-member", ArchiveBuilder().Member("a.txt", "hello"));
  // "database/z.txt" begins with "data" but is not below the folder "data/", so a folder match
  // that forgot the slash would take it wrongly. The member "data" shares its name with the folder
  // itself.
  add("folders", ArchiveBuilder()
                     .Member("readme.txt", "top level\n")
                     .Member("data/x.txt", "x")
                     .Member("data/sub/y.txt", "yy")
                     .Member("database/z.txt", "zzz")
                     .Member("data", "a member named like the folder")
                     .Member("f/a/b/deep.bin", std::string(300, 'd')));
  // The two entries named "same" stand at places 0 and 2 with another between them. A lookup has
  // to return the first, and the check of the layout reports the later one as the repeat.
  add("duplicates",
      ArchiveBuilder().Member("same", "first").Member("other", "o").Member("same", "second copy"));
  add("empty-name", ArchiveBuilder().Member("", "nameless").Member("n", "named"));
  add("zero-size", ArchiveBuilder().Member("empty", "").Member("after", "data"));
  add("name-250", ArchiveBuilder().Member(std::string(250, 'n'), "fits"));
  // Here and in the 257 case a short-named member comes first, so a walk meets an ordinary entry
  // before the long name.
  add("name-251", ArchiveBuilder().Member("short", "s").Member(std::string(251, 'm'), "long"));
  add("name-256", ArchiveBuilder().Member(std::string(256, 'w'), "widest"));
  add("name-257", ArchiveBuilder().Member("ok", "o").Member(std::string(257, 'x'), "too wide"));
  // The explicit length 3 keeps the zero byte and the "b"; without it the string would end at "a".
  // Lookups compare up to the first zero byte, so asking for the second member, "a", finds this
  // one.
  add("name-zero-byte", ArchiveBuilder().Member(std::string("a\0b", 3), "z").Member("a", "a"));
  add("version-1", ArchiveBuilder().Version("V").Member("v", "1"));
  add("version-126", ArchiveBuilder().Version(std::string(126, 'v')).Member("v", "126"));
  add("version-leading-spaces", ArchiveBuilder().Version("  ab").Member("v", "sp"));
  add("header-extra", ArchiveBuilder().HeaderExtra(0xDEADBEEF).Member("x", "1", 7, 1, 2, 3));
  add("front-hole", ArchiveBuilder().Gap(100).Member("a", "after the hole").Member("b", "b"));
  add("holes-between", ArchiveBuilder()
                           .Member("a", "aaaa")
                           .Gap(37)
                           .Member("b", std::string(200, 'b'))
                           .Gap(5)
                           .Member("c", "c"));
  add("trailing-slack", ArchiveBuilder().Member("a", "aaaa").Member("b", "bb").Gap(64));
  add("after-terminator", ArchiveBuilder().Member("a", "a").Trailing(std::string(40, 't')));
  {
    // Index out of data order, as inserts and replacements leave it.
    ArchiveBuilder builder;
    builder.Gap(10);
    // DataEnd has to be read before the Gap that lays the block's bytes, since it then gives the
    // block's start. With b at p, a starts at p + 3 and c at p + 7, while the index below lists a,
    // c, b.
    uint32_t b = builder.DataEnd();
    builder.Gap(3, 'b');
    uint32_t a = builder.DataEnd();
    builder.Gap(4, 'a');
    uint32_t c = builder.DataEnd();
    builder.Gap(2, 'c');
    builder.Entry(At("a", a, 4)).Entry(At("c", c, 2)).Entry(At("b", b, 3));
    add("unsorted", builder);
  }
  {
    ArchiveBuilder builder;
    uint32_t start = builder.DataEnd();
    builder.Gap(20, 'o');
    // "one" covers start to start + 11 and "two" start + 6 to start + 19, so they share six bytes.
    // Both end within the 20 bytes laid above, which leaves the overlap as the only damage.
    builder.Entry(At("one", start, 12)).Entry(At("two", start + 6, 14));
    add("overlapping", builder);
  }
  {
    ArchiveBuilder builder;
    uint32_t start = builder.DataEnd();
    builder.Gap(8, 's');
    // Blocks of size 0 cover no bytes, so three entries at one offset are no overlap: the check
    // counts a pair only when both sizes are nonzero.
    builder.Entry(At("zero", start, 0)).Entry(At("full", start, 8)).Entry(At("zero2", start, 0));
    add("shared-offset", builder);
  }
  {
    ArchiveBuilder builder;
    builder.Member("fine", "f");
    // Offset 3 lies inside the header of any archive that opens, as the smallest header is 11
    // bytes.
    builder.Entry(At("in-header", 3, 4));
    add("block-in-header", builder);
  }
  {
    ArchiveBuilder builder;
    builder.Member("fine", "f");
    uint32_t end = builder.DataEnd();
    builder.Entry(At("past-index", end + 2, 10));
    add("block-past-index", builder);
  }
  {
    ArchiveBuilder builder;
    builder.Member("fine", "f");
    builder.Entry(At("past-eof", 1000000, 5000));
    // 20 + 0xFFFFFFF0 is 0x100000004, which wraps to 4 in 32 bits and would look like a small,
    // valid end. Only a 64-bit sum shows the overflow.
    builder.Entry(At("huge", 20, 0xFFFFFFF0u));
    add("block-past-eof", builder);
  }
  // Seven claimed against two added makes a walk run out of entries; the next seed claims one, so
  // the count stops short of "b".
  add("count-high", ArchiveBuilder().Member("a", "a").Member("b", "b").Count(7));
  add("count-low", ArchiveBuilder().Member("a", "a").Member("b", "b").Count(1));
  add("count-65535", ArchiveBuilder().Member("a", "a").Count(65535));
  add("count-65536", ArchiveBuilder().Member("a", "a").Count(65536));
  add("count-all-ones", ArchiveBuilder().Member("a", "a").Count(0xFFFFFFFFu));
  add("offset-past-end", ArchiveBuilder().Member("a", "a").IndexOffset(5000));
  add("offset-into-data", ArchiveBuilder().Member("a", "aaaaaaaaaaaaaaaa").IndexOffset(20));
  add("offset-zero", ArchiveBuilder().Member("a", "a").IndexOffset(0));
  // The largest signed 32-bit value, followed by the first one that turns negative if an offset
  // passes through a signed type.
  add("offset-2g-1", ArchiveBuilder().Member("a", "a").IndexOffset(0x7FFFFFFFu));
  add("offset-2g", ArchiveBuilder().Member("a", "a").IndexOffset(0x80000000u));
  add("offset-all-ones", ArchiveBuilder().Member("a", "a").IndexOffset(0xFFFFFFFFu));
  add("cut-in-count", ArchiveBuilder().Member("a", "a").CutIndexAfter(2));
  // The count takes 4 bytes and the entry "a" 29, so the second entry starts at 33 and the cut at
  // 40 leaves only its first 7 bytes.
  add("cut-in-entry", ArchiveBuilder().Member("a", "a").Member("bb", "b").CutIndexAfter(40));
  add("cut-before-terminator", ArchiveBuilder().Member("a", "a").CutIndexAfter(4 + 29));
  {
    BuiltEntry entry = At("x", 20, 1);
    // The entry claims a name of almost 4 GB but carries one byte. Adding 16 or more to this
    // length in 32 bits wraps round to a small number.
    entry.nameLengthOverride = 0xFFFFFFF0;
    add("name-length-huge", ArchiveBuilder().Member("ok", "o").Entry(entry));
  }
  // In "dir/../../up2.txt" the first ".." only cancels "dir" and the second climbs out, so looking
  // at the start of a name is not enough to refuse it.
  add("hostile-names", ArchiveBuilder()
                           .Member("../escape.txt", "up")
                           .Member("/absolute.txt", "abs")
                           .Member("dir/../../up2.txt", "up2")
                           .Member("back\\slash.txt", "bs")
                           .Member("ends/with/", "slash")
                           .Member("dir//double.txt", "dd")
                           .Member("./dot.txt", "dot"));
  // The last two seeds are raw bytes that bypass the builder. Three bytes are fewer than the
  // smallest header, while 200 are more than the largest, 136, so the second is not merely too
  // short.
  seeds.emplace_back("truncated-header", "RFA");
  seeds.emplace_back("no-separator", std::string(200, 'x'));
  return seeds;
}

// An edit plan: what the edit fuzzer does with the archive that follows it (the layout is
// described in edit_fuzzer.cpp). Operation bytes: choice << 2 | op, op 1 insert, 2 remove,
// 3 cleanup.
std::string Plan(uint8_t op0, uint8_t op1, uint8_t op2, uint32_t insertSize, uint8_t fault,
                 uint8_t parameter, uint8_t faultedOp) {
  // Sizes up to 4095, or 65024 to 66047 (around the copy buffer's size).
  bool large = insertSize >= 65024;
  // 65536 + 16 becomes 528 with the large bit set, stored as the bytes 0x10, 0x02; 272 stays as it
  // is and is stored as 0x10, 0x01.
  uint32_t field = large ? insertSize - 65024 : insertSize;
  uint8_t bytes[8] = {op0,
                      op1,
                      op2,
                      static_cast<uint8_t>(field),
                      static_cast<uint8_t>(field >> 8),
                      static_cast<uint8_t>((large ? 1u : 0u) | (fault << 1)),
                      parameter,
                      faultedOp};
  // The length is passed because plans contain zero bytes, at which a plain C string would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::vector<Seed> Edits(const std::vector<Seed>& archives) {
  // The choice fills the upper six bits: 33 << 2 | 1 is 133. Removing the first and cleanup have
  // choice 0, so they are just the op number.
  constexpr uint8_t kInsertNew = 33 << 2 | 1, kReplaceFirst = 0 << 2 | 1, kRemoveFirst = 2,
                    kCleanup = 3, kInsertLongest = 61 << 2 | 1, kInsertTooLong = 62 << 2 | 1;
  // These numbers are written into the plan's sixth byte, shifted left by one, so the order
  // matters: a new enumerator in the middle would change the stored value of those after it.
  enum : uint8_t { kNone, kDiskFull, kOneWrite, kWritesFrom, kShortWrite, kTruncate, kFlush };
  // The last argument counts operations from 0: "cleanup-one-write-fails" passes 1 because its
  // cleanup is the second operation.
  const std::vector<std::pair<std::string, std::string>> plans = {
      {"insert-new", Plan(kInsertNew, 0, 0, 32, kNone, 0, 0)},
      {"replace-first", Plan(kReplaceFirst, 0, 0, 100, kNone, 0, 0)},
      {"remove-first", Plan(kRemoveFirst, 0, 0, 0, kNone, 0, 0)},
      {"cleanup", Plan(kCleanup, 0, 0, 0, kNone, 0, 0)},
      {"remove-insert-cleanup", Plan(kRemoveFirst, kInsertNew, kCleanup, 272, kNone, 0, 0)},
      {"insert-past-64k", Plan(kInsertNew, kCleanup, 0, 65536 + 16, kNone, 0, 0)},
      {"insert-names", Plan(kInsertLongest, kInsertTooLong, kRemoveFirst, 5, kNone, 0, 0)},
      {"insert-disk-full", Plan(kInsertNew, 0, 0, 700, kDiskFull, 3, 0)},
      {"cleanup-one-write-fails", Plan(kRemoveFirst, kCleanup, 0, 0, kOneWrite, 1, 1)},
      {"replace-writes-stop", Plan(kReplaceFirst, 0, 0, 64, kWritesFrom, 2, 0)},
      {"remove-short-write", Plan(kRemoveFirst, 0, 0, 0, kShortWrite, 0, 0)},
      {"cleanup-truncate-fails", Plan(kReplaceFirst, kCleanup, 0, 9, kTruncate, 0, 1)},
  };
  std::vector<Seed> seeds;
  // Pairs each archive, damaged ones included, with each of the twelve plans. The plan's 8 bytes
  // come first, so the archive starts at byte 8 of the seed.
  for (const Seed& archive : archives) {
    for (const auto& plan : plans) {
      seeds.emplace_back(archive.first + "+" + plan.first, plan.second + archive.second);
    }
  }
  return seeds;
}

// Shapes for the large index target (see large_index_fuzzer.cpp): 8 bytes, then a pattern.
std::vector<Seed> LargeShapes() {
  auto shape = [](uint32_t count, uint8_t flags, uint32_t damageAt, uint8_t damage,
                  uint8_t editEntry, const std::string& pattern) {
    // Low bytes first. Only 16 bits of count are kept, so 65536 would be stored as 0; damageAt has
    // three bytes because 150000 (0x0249F0) does not fit in two.
    uint8_t bytes[8] = {static_cast<uint8_t>(count),
                        static_cast<uint8_t>(count >> 8),
                        flags,
                        static_cast<uint8_t>(damageAt),
                        static_cast<uint8_t>(damageAt >> 8),
                        static_cast<uint8_t>(damageAt >> 16),
                        damage,
                        editEntry};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + pattern;
  };
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string wide;
  // Runs through the byte values 200 to 255; at i = 56 the sum is 256, which becomes a zero byte,
  // and i = 57 starts again at 200.
  for (int i = 0; i < 64; ++i) wide += static_cast<char>(200 + i % 57);
  // The first three are single bits that may be combined, but the other three are numbers in bits
  // 4 and 5. kCleanup equals kRemove | kInsert, so a shape may name only one of them: kHoles |
  // kCleanup is 52.
  enum : uint8_t {
    kRepeats = 1,
    kLong = 2,
    kHoles = 4,
    kRemove = 1 << 4,
    kInsert = 2 << 4,
    kCleanup = 3 << 4
  };
  return {
      {"small-walk", shape(40, 0, 0, 0, 0, text)},
      {"remove-middle", shape(3000, kRemove, 0, 0, 128, text)},
      {"insert-long-names", shape(2500, kLong | kInsert, 0, 0, 255, wide)},
      {"replace-first", shape(4000, kInsert, 0, 0, 0, text)},
      {"cleanup-holes", shape(4095, kHoles | kCleanup, 0, 0, 0, text)},
      {"repeated-names", shape(1500, kRepeats | kRemove, 0, 0, 77, "ab")},
      {"unreadable-late", shape(4095, kRemove, 150000, 1, 200, text)},
      {"cut-late", shape(4095, kCleanup, 100000, 2, 10, text)},
      {"count-one-more", shape(2000, kInsert, 0, 3, 3, text)},
  };
}

// Stops at the first file that cannot be written and leaves those already written in place.
bool WriteAll(const std::string& dir, const std::vector<Seed>& seeds) {
  // The result is ignored because the directory may exist from an earlier run; if it is really
  // missing, the first write below fails and reports it.
  mkdir(dir.c_str(), 0777);
  for (const Seed& seed : seeds) {
    if (!WriteWholeFile(dir + "/" + seed.first, seed.second)) {
      std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", dir.c_str(), seed.first.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds DIR\n", stderr);
    return 2;
  }
  std::string dir = argv[1];
  // Has to come before the WriteAll calls, since mkdir creates one level only and their
  // directories lie inside this one.
  mkdir(dir.c_str(), 0777);
  // Kept in a variable because the edit seeds are made from the same archives.
  std::vector<Seed> archives = Archives();
  if (!WriteAll(dir + "/archive", archives)) return 1;
  if (!WriteAll(dir + "/edit", Edits(archives))) return 1;
  if (!WriteAll(dir + "/large", LargeShapes())) return 1;
  return 0;
}
