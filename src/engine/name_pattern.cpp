// Pattern matching over member names. A pattern is read once into pieces: runs of literal bytes,
// single bytes as a set of 256 (`?` is every byte but "/"), and the stars. A name is matched up
// to the first star at the one position of the name that can be reached, then with a table of
// the positions that the pieces so far can reach: no backtracking, so a pattern of many stars
// costs its pieces times the name's length, whatever the name; runs of literal bytes are
// compared whole.
#include "pellmor/name_pattern.h"

#include <cstring>

#include "engine/format.h"
#include "support/support.h"

namespace {

enum class Kind : uint8_t {
  Literal,    // `length` bytes from `at` of the literal bytes
  Byte,       // one byte of the set `at`
  Star,       // *
  AnyRun,     // ** within a level
  AnyLevels,  // ** as a whole level: "**/"
};

struct Piece {
  Kind kind;
  uint32_t at;
  uint32_t length;
};

struct ByteSet {
  uint32_t words[8];
  bool Has(unsigned char byte) const { return (words[byte >> 5] >> (byte & 31)) & 1u; }
  void Add(unsigned char byte) { words[byte >> 5] |= 1u << (byte & 31); }
};

// Where the set that opens at `open` (a "[") ends: the position of its closing "]", or nullptr
// when none closes it.
const char* SetEnd(const char* open) {
  const char* p = open + 1;
  if (*p == '!' || *p == '^') ++p;
  if (*p == ']') ++p;  // a "]" first is a member
  while (*p != '\0' && *p != ']') ++p;
  return *p == ']' ? p : nullptr;
}

// The bytes of the set from `open` to `close`, or of a `?` when close is nullptr; never "/".
ByteSet SetOf(const char* open, const char* close) {
  ByteSet set{};
  if (close == nullptr) {
    for (unsigned byte = 0; byte < 256; ++byte) set.Add(static_cast<unsigned char>(byte));
  } else {
    const char* p = open + 1;
    bool negated = *p == '!' || *p == '^';
    if (negated) ++p;
    for (; p < close; ++p) {
      unsigned char low = static_cast<unsigned char>(*p);
      unsigned char high = low;
      if (p + 2 < close && p[1] == '-') {
        high = static_cast<unsigned char>(p[2]);
        p += 2;
      }
      for (unsigned byte = low; byte <= high; ++byte) set.Add(static_cast<unsigned char>(byte));
    }
    if (negated) {
      for (uint32_t& word : set.words) word = ~word;
    }
  }
  set.words['/' >> 5] &= ~(1u << ('/' & 31));
  return set;
}

// Bytes from p on that match only themselves: up to the next `*`, `?`, `[` or the end. A `[`
// that no `]` closes is one of them.
uint32_t LiteralRun(const char* p) {
  uint32_t run = 0;
  while (p[run] != '\0' && p[run] != '*' && p[run] != '?' &&
         (p[run] != '[' || SetEnd(p + run) == nullptr)) {
    ++run;
  }
  return run;
}

// The pieces of a pattern of `length` bytes while they are read: at most one piece, one set and
// one literal byte for each byte of the pattern.
struct Pieces {
  Piece* pieces;
  ByteSet* sets;
  char* bytes;
  uint32_t count = 0;
  uint32_t setCount = 0;
  uint32_t byteCount = 0;
  uint32_t least = 0;

  void Add(Kind kind, uint32_t at, uint32_t length) {
    // A whole level before any other "**" means nothing of its own: "**/**/x" is "**/x" and
    // "**/**" is "**".
    bool anyBefore = count > 0 && pieces[count - 1].kind == Kind::AnyLevels;
    if (anyBefore && (kind == Kind::AnyLevels || kind == Kind::AnyRun)) --count;
    pieces[count++] = Piece{kind, at, length};
  }
  void Read(const char* text) {
    for (const char* p = text; *p != '\0';) {
      if (*p == '*') {
        bool levelStart = p == text || p[-1] == '/';
        const char* after = p;
        while (*after == '*') ++after;  // "***" is no more than "**"
        if (after - p == 1) {
          Add(Kind::Star, 0, 0);
        } else if (levelStart && *after == '/') {
          Add(Kind::AnyLevels, 0, 0);
          ++after;
        } else {
          Add(Kind::AnyRun, 0, 0);
        }
        p = after;
      } else if (uint32_t run = LiteralRun(p)) {
        CopyBytes(bytes + byteCount, p, run);
        Add(Kind::Literal, byteCount, run);
        byteCount += run;
        least += run;
        p += run;
      } else {
        const char* close = *p == '[' ? SetEnd(p) : nullptr;
        sets[setCount] = SetOf(p, close);
        Add(Kind::Byte, setCount++, 1);
        least += 1;
        p = close != nullptr ? close + 1 : p + 1;
      }
    }
  }
};

}  // namespace

bool HoldsWildcard(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '*' || *p == '?' || *p == '[') return true;
  }
  return false;
}

NamePattern::~NamePattern() { Release(); }

NamePattern::NamePattern(NamePattern&& other) noexcept {
  *this = static_cast<NamePattern&&>(other);
}

NamePattern& NamePattern::operator=(NamePattern&& other) noexcept {
  if (this == &other) return *this;
  Release();
  block_ = other.block_;
  blockSize_ = other.blockSize_;
  count_ = other.count_;
  sets_ = other.sets_;
  least_ = other.least_;
  compiled_ = other.compiled_;
  other.block_ = nullptr;
  other.Release();
  return *this;
}

void NamePattern::Release() {
  FreeBlock(block_, blockSize_);
  block_ = nullptr;
  blockSize_ = 0;
  count_ = sets_ = least_ = 0;
  compiled_ = false;
}

bool NamePattern::Compile(const char* text, bool below) {
  Release();
  size_t length = 0;
  while (length <= kMaxPatternLength && text[length] != '\0') ++length;
  if (length > kMaxPatternLength) return false;
  // Read into room for the most pieces that many bytes can make, then kept in a block of the
  // size they take.
  const size_t most = length + 2;
  MemoryBlock room(most * (sizeof(Piece) + sizeof(ByteSet) + 1));
  if (room.data() == nullptr) return false;
  Pieces read{static_cast<Piece*>(room.data()),
              reinterpret_cast<ByteSet*>(static_cast<char*>(room.data()) + most * sizeof(Piece)),
              static_cast<char*>(room.data()) + most * (sizeof(Piece) + sizeof(ByteSet))};
  read.Read(text);
  if (below) read.Add(Kind::AnyRun, 0, 0);
  size_t size = read.count * sizeof(Piece) + read.setCount * sizeof(ByteSet) + read.byteCount;
  if (size > 0) {
    block_ = AllocBlock(size);
    if (block_ == nullptr) return false;
    blockSize_ = size;
    char* at = static_cast<char*>(block_);
    CopyBytes(at, read.pieces, read.count * sizeof(Piece));
    at += read.count * sizeof(Piece);
    CopyBytes(at, read.sets, read.setCount * sizeof(ByteSet));
    at += read.setCount * sizeof(ByteSet);
    CopyBytes(at, read.bytes, read.byteCount);
  }
  count_ = read.count;
  sets_ = read.setCount;
  least_ = read.least;
  compiled_ = true;
  return true;
}

bool NamePattern::Matches(const char* name, uint32_t nameLength) const {
  if (!compiled_ || nameLength > kMaxReadNameLength || nameLength < least_) return false;
  const uint32_t n = nameLength;
  const Piece* pieces = static_cast<const Piece*>(block_);
  const ByteSet* sets =
      reinterpret_cast<const ByteSet*>(static_cast<const char*>(block_) + count_ * sizeof(Piece));
  const char* bytes = reinterpret_cast<const char*>(sets + sets_);
  // Until the first star only one position of the name can be reached: pieces are compared
  // there, literal runs whole.
  uint32_t at = 0;
  uint32_t i = 0;
  for (; i < count_; ++i) {
    const Piece& piece = pieces[i];
    if (piece.kind == Kind::Literal) {
      if (n - at < piece.length || std::memcmp(name + at, bytes + piece.at, piece.length) != 0) {
        return false;
      }
      at += piece.length;
    } else if (piece.kind == Kind::Byte) {
      if (at == n || !sets[piece.at].Has(static_cast<unsigned char>(name[at]))) return false;
      ++at;
    } else {
      break;
    }
  }
  if (i == count_) return at == n;

  // From the first star on, a table of the name positions that the pieces so far can reach is
  // carried along. reach[j]: the pieces read so far match the first j bytes of the name.
  bool reach[kMaxReadNameLength + 1];
  bool next[kMaxReadNameLength + 1];
  for (uint32_t j = 0; j <= n; ++j) reach[j] = j == at;
  for (; i < count_; ++i) {
    const Piece& piece = pieces[i];
    for (uint32_t j = 0; j <= n; ++j) next[j] = false;
    switch (piece.kind) {
      case Kind::AnyLevels: {
        // Any run that ends in "/", or none at all.
        bool seen = false;
        for (uint32_t j = 0; j <= n; ++j) {
          next[j] = reach[j] || (seen && name[j - 1] == '/');
          seen = seen || reach[j];
        }
        break;
      }
      case Kind::AnyRun: {
        bool seen = false;
        for (uint32_t j = 0; j <= n; ++j) {
          seen = seen || reach[j];
          next[j] = seen;
        }
        break;
      }
      case Kind::Star: {
        bool open = false;
        for (uint32_t j = 0; j <= n; ++j) {
          open = open || reach[j];
          next[j] = open;
          if (j < n && name[j] == '/') open = false;
        }
        break;
      }
      case Kind::Literal:
        for (uint32_t j = 0; j + piece.length <= n; ++j) {
          next[j + piece.length] =
              reach[j] && std::memcmp(name + j, bytes + piece.at, piece.length) == 0;
        }
        break;
      case Kind::Byte:
        for (uint32_t j = 0; j < n; ++j) {
          next[j + 1] = reach[j] && sets[piece.at].Has(static_cast<unsigned char>(name[j]));
        }
        break;
    }
    bool any = false;
    for (uint32_t j = 0; j <= n; ++j) {
      reach[j] = next[j];
      any = any || reach[j];
    }
    if (!any) return false;
  }
  return reach[n];
}

bool MatchesNamePattern(const char* pattern, const char* name, uint32_t nameLength) {
  NamePattern compiled;
  return compiled.Compile(pattern) && compiled.Matches(name, nameLength);
}
