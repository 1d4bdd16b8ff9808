// The support routines: memory blocks, number-to-text conversion, the text routines and the
// bounded composition that every path goes through.
#include "support/support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/trace_capture.h"

namespace {

// A request for zero bytes yields null rather than an empty block, so null alone does not mean
// that memory ran out. FreeBlock is given the size along with the pointer, and the pair that
// AllocBlock(0) stands for, null and 0, must be accepted too.
TEST(MemoryBlocks, ZeroSizeGivesNoneAndBlocksArriveZeroFilled) {
  EXPECT_EQ(AllocBlock(0), nullptr);
  const size_t size = 65536;
  unsigned char* block = static_cast<unsigned char*>(AllocBlock(size));
  ASSERT_NE(block, nullptr);
  size_t nonZero = 0;
  // Each comparison adds 0 or 1, so one expectation after the loop covers all 65536 bytes.
  for (size_t i = 0; i < size; ++i) nonZero += block[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  block[0] = 1;
  block[size - 1] = 1;  // the whole range is writable
  FreeBlock(block, size);
  FreeBlock(nullptr, 0);
}

// A MemoryBlock starts empty, and both a refused Take(0) and Release leave it with size 0. Take
// may be called while a block is held, but the old contents are not carried over: the 'x' stored
// at offset 15 of the 16-byte block reads as 0 in the 4096-byte one.
TEST(MemoryBlocks, MemoryBlockTakesAgainAndReleases) {
  MemoryBlock block;
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_FALSE(block.Take(0));
  EXPECT_EQ(block.size(), 0u);
  ASSERT_TRUE(block.Take(16));
  static_cast<char*>(block.data())[15] = 'x';
  ASSERT_TRUE(block.Take(4096));  // the first block goes back before the second is taken
  EXPECT_EQ(block.size(), 4096u);
  EXPECT_EQ(static_cast<unsigned char*>(block.data())[15], 0);
  block.Release();
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_EQ(block.size(), 0u);
}

struct NumberCase {
  // Held unsigned; the radix decides whether the top bit is read as a sign.
  uint32_t value;
  int radix;
  const char* text;
};

// Only radix 10 treats the value as signed: the same 32 bits give "-1" in radix 10 but "ffffffff"
// in radix 16. Digits above 9 are lower-case letters, so 35 in radix 36 is "z" and 36 carries over
// to "10".
TEST(IntegerToText, WritesEveryRadix) {
  const NumberCase cases[] = {
      {0, 10, "0"},
      {0, 2, "0"},
      {0, 16, "0"},
      {7, 10, "7"},
      {1536, 10, "1536"},
      {4194303, 10, "4194303"},
      {static_cast<uint32_t>(-1), 10, "-1"},
      {static_cast<uint32_t>(INT_MIN), 10, "-2147483648"},
      {static_cast<uint32_t>(INT_MAX), 10, "2147483647"},
      {static_cast<uint32_t>(-1), 16, "ffffffff"},
      {static_cast<uint32_t>(-1), 2, "11111111111111111111111111111111"},
      {static_cast<uint32_t>(-1), 8, "37777777777"},
      {static_cast<uint32_t>(-1), 36, "1z141z3"},
      {static_cast<uint32_t>(INT_MIN), 16, "80000000"},
      {5, 2, "101"},
      {255, 16, "ff"},
      {35, 36, "z"},
      {36, 36, "10"},
      {0xABCDEFu, 16, "abcdef"},
  };
  for (const NumberCase& c : cases) {
    // The longest result is 32 binary digits plus the terminator, 33 bytes, so even then the byte
    // checked after the terminator, at offset 33, lies inside the buffer.
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(IntegerToText(c.value, buffer, c.radix), buffer);
    EXPECT_STREQ(buffer, c.text) << "value " << c.value << " radix " << c.radix;
    // Nothing is written past the terminator.
    EXPECT_EQ(buffer[std::strlen(c.text) + 1], '#') << c.text;
  }
}

struct CompareCase {
  const char* a;
  const char* b;
  // Exactly -1, 0 or 1; the test compares for equality, so a result with merely the right sign
  // fails.
  int result;
};

TEST(TextCompare, OrdersBytesUnsignedAndBeginningsFirst) {
  const CompareCase cases[] = {
      {"", "", 0},          {"abc", "abc", 0}, {"abc", "abd", -1},
      {"abd", "abc", 1},    {"ab", "abc", -1},  // a proper beginning is the smaller
      {"abc", "ab", 1},     {"", "a", -1},     {"a", "", 1},
      {"\x80", "\x7f", 1},  // 128 and above sort after every byte below 128
      {"\x7f", "\x80", -1}, {"\xff", "a", 1},  {"A", "a", -1},  // letter case matters
      {"a/b", "a/B", 1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(TextCompare(c.a, c.b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

// Here the result is the difference of the first two unequal bytes, not just its sign.
struct CompareNCase {
  const char* a;
  const char* b;
  size_t n;
  int result;
};

// A string that ends early takes part with its terminator, as byte 0: "a/" against "a" gives 47 -
// 0 = 47, and "a" against "abc" gives 0 - 98 = -98. With "a/" and "ab/x" the second bytes differ,
// 47 - 98 = -51. A terminator reached in both strings ends the comparison, even if n is larger.
TEST(TextCompareN, ReturnsTheByteDifference) {
  const CompareNCase cases[] = {
      {"abc", "xyz", 0, 0},                                // n = 0 compares nothing
      {"", "anything", 0, 0},    {"a/", "a/x.txt", 2, 0},  // the folder-prefix test
      {"a/", "a/", 2, 0},        {"a/", "ab/x", 2, '/' - 'b'},
      {"a/", "a", 2, '/' - 0},   {"ab", "ab", 5, 0},  // both end together before n
      {"a", "abc", 5, -'b'},     {"abc", "a", 5, 'b'},
      {"\xff", "\x01", 1, 254},  // unsigned, not reduced to 1
      {"\x01", "\xff", 1, -254}, {"\xff", "", 1, 255},
      {"", "\xff", 1, -255},     {"abcX", "abcY", 3, 0},  // the difference lies beyond n
  };
  for (const CompareNCase& c : cases) {
    EXPECT_EQ(TextCompareN(c.a, c.b, c.n), c.result)
        << '"' << c.a << "\" vs \"" << c.b << "\" n=" << c.n;
  }
}

struct FindCase {
  const char* text;
  char c;
  int first;  // offset of the result, -1 for none
  int last;
};

// The terminator counts as part of the text, so searching "abc" for '\0' gives offset 3 from both
// ends, and the empty text still has a match at 0.
TEST(FindChar, FindsFirstAndLastAndTheTerminator) {
  const FindCase cases[] = {
      {"a/b/c", '/', 1, 3}, {"abc", '/', -1, -1}, {"", 'x', -1, -1},  {"", '\0', 0, 0},
      {"abc", '\0', 3, 3},  {"a/b", 'a', 0, 0},   {"xax", 'x', 0, 2}, {"\xe9t\xe9", '\xe9', 0, 2},
  };
  for (const FindCase& c : cases) {
    const char* first = FindChar(c.text, c.c);
    const char* last = FindLastChar(c.text, c.c);
    // Null becomes -1 because offset 0 is a real result, a match on the first byte.
    EXPECT_EQ(first == nullptr ? -1 : static_cast<int>(first - c.text), c.first) << c.text;
    EXPECT_EQ(last == nullptr ? -1 : static_cast<int>(last - c.text), c.last) << c.text;
  }
}

// The steps build on one buffer, so their order matters. The '#' filling shows where each write
// stops: "abc" ends with its terminator at offset 3 and leaves offset 4 alone, "abc/de" ends at 6
// and leaves 7.
TEST(TextRoutines, CopyAppendAndLength) {
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(TextCopy(buffer, "abc"), buffer);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], '#');
  EXPECT_EQ(TextAppend(buffer, "/de"), buffer);
  EXPECT_STREQ(buffer, "abc/de");
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(TextAppend(buffer, ""), buffer);
  EXPECT_STREQ(buffer, "abc/de");
  EXPECT_EQ(TextLength(buffer), 6u);
  EXPECT_EQ(TextLength(""), 0u);
  // Copying an empty text writes just the terminator; the 'b' of the old text stays behind it.
  TextCopy(buffer, "");
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'b');
}

// A count of 0 changes nothing yet still returns the destination. The copy of 4 bytes to offset 3
// covers offsets 3 to 6, so the 8 at offset 7 must survive.
TEST(ByteRoutines, FillAndCopyStopAtN) {
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char source[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(FillBytes(bytes, 0x1AB, 0), bytes);
  EXPECT_EQ(CopyBytes(bytes, source, 0), bytes);
  EXPECT_EQ(bytes[0], 1);
  FillBytes(bytes, 0x1AB, 3);  // only the low byte of the value
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[2], 0xAB);
  EXPECT_EQ(bytes[3], 4);
  CopyBytes(bytes + 3, source, 4);
  EXPECT_EQ(bytes[3], 9);
  EXPECT_EQ(bytes[6], 9);
  EXPECT_EQ(bytes[7], 8);
}

enum class Bounded { Copy, Append, AppendBytes };

struct BoundedCase {
  const char* label;
  Bounded routine;
  const char* start;  // buffer content before the call
  // Counts the terminator: "abc" needs 4.
  size_t capacity;
  const char* source;
  // Copy and Append ignore it, and their rows hold 0.
  size_t n;  // bytes taken from source by AppendBytes
  bool ok;
  const char* after;
};

// A result that does not fit leaves the old text, and nothing is written at or past capacity.
TEST(BoundedText, FitsOrLeavesTheBufferAlone) {
  // The exact fits are old length plus added length plus 1: "a/" with 3 bytes needs 2 + 3 + 1 = 6,
  // so capacity 5 fails. Capacity 0 refuses even an empty text, which needs room for its
  // terminator. In the last row the old text is already longer than the capacity; an unsigned
  // capacity minus length would wrap around to a huge amount of room there.
  const BoundedCase cases[] = {
      {"CopyExactFit", Bounded::Copy, "old", 4, "abc", 0, true, "abc"},
      {"CopyOneOver", Bounded::Copy, "old", 4, "abcd", 0, false, "old"},
      {"CopyEmptyIntoOne", Bounded::Copy, "x", 1, "", 0, true, ""},
      {"CopyNoRoomAtAll", Bounded::Copy, "x", 0, "", 0, false, "x"},
      {"AppendExactFit", Bounded::Append, "ab", 5, "cd", 0, true, "abcd"},
      {"AppendOneOver", Bounded::Append, "ab", 5, "cde", 0, false, "ab"},
      {"AppendEmpty", Bounded::Append, "ab", 3, "", 0, true, "ab"},
      {"AppendFullAlready", Bounded::Append, "abc", 4, "d", 0, false, "abc"},
      {"BytesTakesOnlyN", Bounded::AppendBytes, "a/", 8, "bcdef", 3, true, "a/bcd"},
      {"BytesExactFit", Bounded::AppendBytes, "a/", 6, "bcdef", 3, true, "a/bcd"},
      {"BytesOneOver", Bounded::AppendBytes, "a/", 5, "bcdef", 3, false, "a/"},
      {"BytesZero", Bounded::AppendBytes, "a/", 3, "zzz", 0, true, "a/"},
      {"BytesOldTextFillsCapacity", Bounded::AppendBytes, "abcd", 3, "x", 1, false, "abcd"},
  };
  for (const BoundedCase& c : cases) {
    // Larger than every capacity in the table, so a write past the capacity lands in bytes that
    // can be checked.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.start);
    char before[16];
    // Taken after the start text is in place, so it holds both that text and the '#' filling.
    std::memcpy(before, buffer, sizeof buffer);
    bool ok = false;
    switch (c.routine) {
      case Bounded::Copy: ok = TextCopyBounded(buffer, c.capacity, c.source); break;
      case Bounded::Append: ok = TextAppendBounded(buffer, c.capacity, c.source); break;
      case Bounded::AppendBytes:
        ok = TextAppendBytesBounded(buffer, c.capacity, c.source, c.n);
        break;
    }
    EXPECT_EQ(ok, c.ok) << c.label;
    EXPECT_STREQ(buffer, c.after) << c.label;
    // On success the comparison starts at the capacity, as the bytes below it may change: for
    // CopyExactFit it covers offsets 4 to 15. On failure it covers all 16.
    size_t guarded = c.ok ? c.capacity : 0;  // a failure changes nothing at all
    EXPECT_EQ(std::memcmp(buffer + guarded, before + guarded, sizeof buffer - guarded), 0)
        << c.label;
  }
}

// The first message is sent before the capture exists and must not turn up later, hence the count
// of two. Messages arrive formatted, with their line break kept.
TEST(Trace, DiscardsWithoutASinkAndFormatsForOne) {
  Trace("nobody listens %d\n", 1);  // no sink: nothing happens
  TraceCapture trace;
  Trace("Number of files: %d\n", 65535);
  Trace("Version is \"%s\"\n", "RFA 1");
  ASSERT_EQ(trace.Messages().size(), 2u);
  EXPECT_EQ(trace.Messages()[0], "Number of files: 65535\n");
  EXPECT_EQ(trace.Messages()[1], "Version is \"RFA 1\"\n");
}

}  // namespace
