// Archive checks: each kind of damage found and attributed to the right entries, nothing reported
// for a sound archive, and the sorted overlap search agreeing with a pairwise one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/verify.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

// Builds small archives with hand-placed blocks, runs the checker over them and compares what it
// reports with a list written out or computed in the test. Check writes the fixture to a scratch
// file, opens it and passes Collect to the checker as its callback, with a Collected as the
// context that gathers the reports. The table-driven cases compare that list in full, order
// included, so the order of an expected list matters. The random test compares only the set of
// reported entries, against a slow pairwise calculation.
struct Found {
  VerifyProblemKind kind;
  uint32_t entry;
  uint32_t other;
  bool operator==(const Found& o) const {
    return kind == o.kind && entry == o.entry && other == o.other;
  }
};

// googletest prints a failed comparison with this. The kind is cast to int because a scoped enum
// has no stream output of its own.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{kind " << static_cast<int>(f.kind) << ", entry " << f.entry << ", other "
             << f.other << "}";
}

struct Collected {
  std::vector<Found> found;
  std::vector<std::string> names;  // the record's name where the problem names an entry
};

// Called once per problem, with the Collected passed in as the context. The second entry is kept
// only for the two kinds that concern a pair and is stored as 0 otherwise, which is why the
// expected lists write 0 there for single-entry problems.
void Collect(const VerifyProblem& problem, void* context) {
  Collected& collected = *static_cast<Collected*>(context);
  bool pair = problem.kind == VerifyProblemKind::BlockOverlap ||
              problem.kind == VerifyProblemKind::DuplicateName;
  collected.found.push_back({problem.kind, problem.entry, pair ? problem.other : 0});
  collected.names.push_back(problem.record != nullptr
                                ? std::string(problem.record->name, problem.record->nameLength)
                                : std::string());
  if (pair) {
    EXPECT_NE(problem.otherRecord, nullptr);
  }
}

// Runs the checks on a fixture; the archive must open.
Collected Check(const ArchiveBuilder& builder) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  EXPECT_TRUE(builder.WriteTo(path));
  Collected collected;
  Archive archive;
  if (!archive.Open(path.c_str())) {
    ADD_FAILURE() << "fixture does not open";
    return collected;
  }
  uint32_t problems = 99;
  EXPECT_TRUE(archive.Verify(Collect, &collected, problems));
  EXPECT_EQ(problems, collected.found.size());
  archive.CloseFile();
  return collected;
}

// The fixture is a plain function pointer, so the lambdas in the table cannot capture anything.
// The label becomes part of the test's name, which googletest requires to be unique and made of
// letters, digits and underscores.
struct VerifyCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  std::vector<Found> expected;
};

class VerifyFinds : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyFinds, EachProblemOnce) {
  const VerifyCase& c = GetParam();
  Collected collected = Check(c.fixture());
  EXPECT_EQ(collected.found, c.expected);
}

using K = VerifyProblemKind;

// Data starts at byte 18, and the offsets in the table follow from that: member "a" holding "abc"
// fills bytes 18 to 20 and the next free byte is 21. In the 32-bit case 21 + 0xFFFFFFF0 is
// 0x100000005, which would wrap to 5 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyFinds,
    ::testing::Values(
        // Empty entries hold no bytes: one inside a block and two at one offset are sound.
        VerifyCase{"SoundArchive",
                   [] {
                     // The blocks are 18 to 27 and 28 to 30, then a gap up to 35. The empty e1 and
                     // e2 at 20 lie inside the first block, and e3 at 31 sits at the start of the
                     // gap.
                     ArchiveBuilder b;
                     b.Member("a", "0123456789").Member("dir/b", "xyz").Gap(5);
                     return b.Entry(At("e1", 20, 0)).Entry(At("e2", 20, 0)).Entry(At("e3", 31, 0));
                   },
                   {}},
        VerifyCase{"NoEntries", [] { return ArchiveBuilder(); }, {}},
        VerifyCase{"BlockInsideHeader",
                   [] { return ArchiveBuilder().Member("a", "abc").Entry(At("h", 4, 2)); },
                   {{K::BlockInHeader, 1, 0}}},
        VerifyCase{"EmptyBlockInsideHeader",
                   [] { return ArchiveBuilder().Member("a", "abc").Entry(At("h", 4, 0)); },
                   {{K::BlockInHeader, 1, 0}}},
        VerifyCase{"BlockPastIndex",
                   [] {
                     // Member "a" ends at 24, so "p" starts at 22 and would run to 32. It crosses
                     // the end of the data and also shares bytes 22 and 23 with "a", hence two
                     // problems for one entry.
                     ArchiveBuilder b;
                     b.Member("a", "abcdef");
                     return b.Entry(At("p", b.DataEnd() - 2, 10));
                   },
                   {{K::BlockPastIndex, 1, 0}, {K::BlockOverlap, 1, 0}}},
        VerifyCase{"EmptyBlockAtIndexIsSound",
                   [] {
                     ArchiveBuilder b;
                     b.Member("a", "abcdef");
                     return b.Entry(At("p", b.DataEnd(), 0));
                   },
                   {}},
        VerifyCase{
            "BlockEndBeyond32Bits",
            [] { return ArchiveBuilder().Member("a", "abc").Entry(At("w", 21, 0xFFFFFFF0u)); },
            {{K::BlockOverflow, 1, 0}}},
        // Both later blocks lie inside the first: each is reported against the block that
        // reaches furthest, not merely against its neighbour.
        VerifyCase{"BlocksInsideALargerOne",
                   [] {
                     // "big" covers 18 to 217, in1 50 to 59 and in2 100 to 119. Since in1 ends
                     // before in2 begins, comparing in2 with in1 alone would miss it.
                     ArchiveBuilder b;
                     b.Member("big", std::string(200, 'x'));
                     return b.Entry(At("in1", 50, 10)).Entry(At("in2", 100, 20));
                   },
                   {{K::BlockOverlap, 1, 0}, {K::BlockOverlap, 2, 0}}},
        VerifyCase{"SameOffsetTwice",
                   [] {
                     // "a" is 18 to 23 and "c" is 18 to 20. With equal offsets the lower index
                     // place counts as first, so entry 2 is reported against entry 0. "b" starts
                     // at 24, just past "a", and is sound.
                     ArchiveBuilder b;
                     b.Member("a", "abcdef").Member("b", "ghij");
                     return b.Entry(At("c", 18, 3));
                   },
                   {{K::BlockOverlap, 2, 0}}},
        VerifyCase{
            "TouchingBlocksAreSound",
            [] { return ArchiveBuilder().Gap(6).Entry(At("b", 21, 3)).Entry(At("a", 18, 3)); },
            {}},
        VerifyCase{"RepeatedNames",
                   [] {
                     // Each repeat is reported against the first holder of the name, so entry 3 is
                     // paired with 0 and not with 2. "x/A" is a different name because case
                     // counts.
                     return ArchiveBuilder()
                         .Member("x/a", "1")
                         .Member("b", "2")
                         .Member("x/a", "3")
                         .Member("x/a", "4")
                         .Member("x/A", "5");
                   },
                   {{K::DuplicateName, 2, 0}, {K::DuplicateName, 3, 0}}},
        VerifyCase{
            "NamesThatDifferOnlyInLengthAreDistinct",
            [] { return ArchiveBuilder().Member("ab", "1").Member("a", "2").Member("", "3"); },
            {}},
        // Lookups stop at a zero byte: "a\0b" is found as "a", so the two cannot be told apart.
        VerifyCase{"NamesEqualUpToAZeroByte",
                   [] {
                     // The pair with the empty name is expected first although its entries come
                     // later in the index: duplicates are not reported in index order here.
                     return ArchiveBuilder()
                         .Member(std::string("a\0b", 3), "1")
                         .Member("a", "2")
                         .Member(std::string("\0x", 2), "3")
                         .Member("", "4");
                   },
                   {{K::DuplicateName, 3, 2}, {K::DuplicateName, 1, 0}}},
        VerifyCase{"NamesTooLongToWriteBack",
                   [] {
                     // Marks the limit from both sides: 250 characters pass and 251 do not. A name
                     // of 256 can still be read, so it is too long and not unreadable.
                     return ArchiveBuilder()
                         .Member(std::string(250, 'a'), "1")
                         .Member(std::string(251, 'b'), "2")
                         .Member(std::string(256, 'c'), "3");
                   },
                   {{K::NameTooLong, 1, 0}, {K::NameTooLong, 2, 0}}},
        VerifyCase{"CountBeyondTheEntries",
                   [] { return ArchiveBuilder().Member("a", "1").Member("b", "2").Count(3); },
                   {{K::EntryUnreadable, 2, 0}}},
        VerifyCase{"NameLengthBeyond256",
                   [] {
                     // Only entry 1 is expected; the list holds nothing for "c", which follows the
                     // unreadable entry.
                     BuiltEntry bad = At("q", 18, 0);
                     bad.nameLengthOverride = 257;
                     return ArchiveBuilder().Member("a", "1").Entry(bad).Member("c", "2");
                   },
                   {{K::EntryUnreadable, 1, 0}}},
        // The count word is read from inside the header's own bytes (zeros in the version).
        VerifyCase{
            "IndexInsideHeader",
            [] { return ArchiveBuilder().Version(std::string("V\0\0\0\0", 5)).IndexOffset(1); },
            {{K::IndexInHeader, 0, 0}}}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.label; });

TEST(Verify, ProblemsNameTheirEntry) {
  ArchiveBuilder b;
  // "first" covers 18 to 23 and "third" 19 to 20, so the one problem belongs to the third entry,
  // and its name must come from that entry's own record.
  b.Member("first", "abcdef").Member("second", "gh");
  Collected collected = Check(b.Entry(At("third", 19, 2)));
  ASSERT_EQ(collected.found.size(), 1u);
  EXPECT_EQ(collected.names[0], "third");
}

TEST(Verify, FailsWithoutAnArchive) {
  Archive archive;
  uint32_t problems = 5;
  EXPECT_FALSE(archive.Verify(Collect, nullptr, problems));
  EXPECT_EQ(problems, 0u);
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
}

// Random layouts, including ties, empty blocks and nested blocks, in random index order: the
// entries reported as overlapping are exactly those that share a byte with some block that
// sorts before them (by offset, then index place).
TEST(Verify, OverlapsAgreeWithPairwiseComparison) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The generator's sequence is fixed by the C++ standard, so a seed named in a failure gives
    // the same layout again anywhere.
    std::mt19937 random(seed);
    const uint32_t count = 150;
    const uint32_t header = 18;
    ArchiveBuilder b;
    b.Gap(3000);
    std::vector<BuiltEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
      // Offsets run from 18 to 2917 and sizes to 39, so the furthest end is 2956, well inside the
      // gap that ends at 3018. With unique names as well, overlap is the only problem possible.
      uint32_t offset = header + random() % 2900;
      uint32_t size = random() % 4 == 0 ? 0 : random() % 40;
      entries.push_back(At("m" + std::to_string(i), offset, size));
      b.Entry(entries.back());
    }
    std::set<uint32_t> expected;
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t j = 0; j < count; ++j) {
        const BuiltEntry& x = entries[i];
        const BuiltEntry& y = entries[j];
        bool earlier = y.dataOffset < x.dataOffset || (y.dataOffset == x.dataOffset && j < i);
        // Because y starts no later than x, they share a byte exactly when x starts before y ends.
        // Both sizes are tested since an empty block inside another shares nothing.
        bool share =
            x.storedSize > 0 && y.storedSize > 0 && x.dataOffset < y.dataOffset + y.storedSize;
        if (i != j && earlier && share) expected.insert(i);
      }
    }
    Collected collected = Check(b);
    std::set<uint32_t> reported;
    for (const Found& f : collected.found) {
      ASSERT_EQ(f.kind, VerifyProblemKind::BlockOverlap);
      const BuiltEntry& x = entries[f.entry];
      const BuiltEntry& y = entries[f.other];
      // Several earlier blocks may cover the same entry, so the partner is not compared with a
      // fixed answer, only checked to contain the entry's first byte.
      EXPECT_TRUE(x.dataOffset >= y.dataOffset && x.dataOffset < y.dataOffset + y.storedSize)
          << "entry " << f.entry << " does not overlap entry " << f.other;
      EXPECT_TRUE(reported.insert(f.entry).second) << "entry " << f.entry << " reported twice";
    }
    EXPECT_EQ(reported, expected);
  }
}

// Many repeated names among others, in random index order: each later entry of a name is
// reported against the first, names in ascending byte order (a name before the longer ones it
// begins, bytes above 0x7F after ASCII, a name up to a zero byte the same as the part before it),
// and the entries of one name in index order. Blocks in data order and out of it: overlaps come
// first, in the order of their offsets.
TEST(Verify, RepeatedNamesInNameOrderAfterOverlapsInOffsetOrder) {
  const std::vector<std::string> pool = {"a",    "ab", "a/b", "b",       std::string("a\0x", 3),
                                         "\xe9", "A",  "a b", "zz/last", std::string("ab\0", 3)};
  for (bool dataOrder : {true, false}) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (dataOrder ? ", data order" : ""));
      std::mt19937 random(seed);
      const uint32_t count = 200;
      const uint32_t header = 18;
      ArchiveBuilder b;
      b.Gap(4 * count);
      std::vector<BuiltEntry> entries;
      for (uint32_t i = 0; i < count; ++i) {
        std::string name =
            random() % 3 == 0 ? "u" + std::to_string(i) : pool[random() % pool.size()];
        uint32_t offset = dataOrder ? header + 2 * i : header + random() % (2 * count);
        entries.push_back(At(name, offset, random() % 2 + 1));
        b.Entry(entries.back());
      }
      std::vector<Found> overlaps;
      std::vector<uint32_t> byOffset;
      for (uint32_t i = 0; i < count; ++i) byOffset.push_back(i);
      std::stable_sort(byOffset.begin(), byOffset.end(), [&](uint32_t x, uint32_t y) {
        return entries[x].dataOffset < entries[y].dataOffset;
      });
      uint64_t reach = 0;
      uint32_t reacher = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const BuiltEntry& e = entries[byOffset[k]];
        if (k > 0 && e.dataOffset < reach)
          overlaps.push_back({K::BlockOverlap, byOffset[k], reacher});
        if (k == 0 || e.dataOffset + e.storedSize > reach) {
          reach = e.dataOffset + e.storedSize;
          reacher = byOffset[k];
        }
      }
      auto key = [&](uint32_t i) { return std::string(entries[i].name.c_str()); };
      std::vector<uint32_t> byName = byOffset;
      std::sort(byName.begin(), byName.end());
      std::stable_sort(byName.begin(), byName.end(),
                       [&](uint32_t x, uint32_t y) { return key(x) < key(y); });
      std::vector<Found> expected = overlaps;
      for (uint32_t k = 1, first = 0; k < count; ++k) {
        if (key(byName[k]) == key(byName[first])) {
          expected.push_back({K::DuplicateName, byName[k], byName[first]});
        } else {
          first = k;
        }
      }
      EXPECT_EQ(Check(b).found, expected);
    }
  }
}

}  // namespace
