// Support routines used everywhere in place of a general run-time library: memory blocks,
// zero-terminated byte strings, integer-to-text conversion and the diagnostic trace.
#ifndef PELLMOR_SUPPORT_SUPPORT_H
#define PELLMOR_SUPPORT_SUPPORT_H

#include <cstddef>
#include <cstdint>

// Diagnostic trace with a printf-style format. Discards everything unless a test has installed a
// sink with SetTraceSink; the sink receives each formatted message.
void Trace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
using TraceSink = void (*)(const char* message);
void SetTraceSink(TraceSink sink);

// A new zero-filled block of `size` bytes, or nullptr when memory is exhausted or size is 0.
void* AllocBlock(size_t size);
// Releases a block obtained from AllocBlock with the same size. nullptr is ignored.
void FreeBlock(void* block, size_t size);

// A working buffer from AllocBlock that goes back with FreeBlock on every way out of the scope
// that holds it. data() is nullptr when the block could not be had (or size was 0).
class MemoryBlock {
 public:
  MemoryBlock() = default;
  explicit MemoryBlock(size_t size) { Take(size); }
  ~MemoryBlock() { Release(); }
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // Releases any block held, then takes a new one; false when it cannot be had.
  bool Take(size_t size) {
    Release();
    data_ = AllocBlock(size);
    size_ = data_ != nullptr ? size : 0;
    return data_ != nullptr;
  }
  void Release() {
    FreeBlock(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  void* data() const { return data_; }
  size_t size() const { return size_; }
  // Trades blocks with `other`: how a table grows into a larger block.
  void Swap(MemoryBlock& other) {
    void* data = data_;
    size_t size = size_;
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = data;
    other.size_ = size;
  }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Writes `value` as zero-terminated text in `radix` (2 to 36). Radix 10 treats the value as
// signed; every other radix shows the unsigned 32-bit pattern. Needs 33 bytes for radix 2 and
// 12 for radix 10. Returns `out`.
char* IntegerToText(uint32_t value, char* out, int radix);

size_t TextLength(const char* text);
char* TextCopy(char* destination, const char* source);
char* TextAppend(char* destination, const char* source);
// -1, 0 or 1; bytes compared unsigned; a proper beginning of the other string is the smaller.
int TextCompare(const char* a, const char* b);
// Compares at most n bytes and returns the difference of the first differing bytes (unsigned),
// or 0 when the first n bytes agree or both strings end together before that.
int TextCompareN(const char* a, const char* b, size_t n);
// First (last) byte equal to c; for c == 0 the terminating zero; nullptr when absent.
const char* FindChar(const char* text, char c);
const char* FindLastChar(const char* text, char c);
void* FillBytes(void* destination, int value, size_t n);
void* CopyBytes(void* destination, const void* source, size_t n);

// A hash of n bytes, seeded with `hash` (kHashBasis for a fresh one), eight bytes a step with a
// full mix at the end: names of one archive share long folder prefixes and differ in their last
// bytes, which the final mix spreads over the low bits that a table of 2^k slots takes. The
// lookup tables of the engine and the front end all use it; no value of it is ever stored.
constexpr uint32_t kHashBasis = 2166136261u;
uint32_t HashBytes(const void* bytes, size_t n, uint32_t hash = kHashBasis);

// Bounded composition: copies `source` (append: after the text already in `destination`) into a
// buffer of `capacity` bytes. Returns false and leaves the buffer's old text in place when the
// result and its terminator do not fit. Every path the program composes goes through these.
bool TextCopyBounded(char* destination, size_t capacity, const char* source);
bool TextAppendBounded(char* destination, size_t capacity, const char* source);
// Appends the first n bytes of source (no terminator in source needed), bounded as above.
bool TextAppendBytesBounded(char* destination, size_t capacity, const char* source, size_t n);

#endif
