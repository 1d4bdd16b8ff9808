// The batches of a folder listing: which names need the control's search, and the order in which
// a batch goes into the sorted control.
#include "ui/listing_builder.h"

#include <windows.h>

#include <algorithm>

namespace {

// Names are at most 256 bytes; longer ones are simply not taken as plain.
constexpr size_t kFoldCapacity = 512;
// What the control turns a name into before it compares: ANSI code page to UTF-16.
constexpr int kWideCapacity = 512;
// Rows that differ only in these respects get one sort key, so that they go in in index order
// whichever of them the control's comparison tells apart.
constexpr DWORD kSortKeyFlags =
    LCMAP_SORTKEY | NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;

void FoldAscii(char* out, const char* name, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

struct SortKey {
  size_t offset;
  size_t length;
};

}  // namespace

bool IsPlainName(const char* name, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7E || c == '-' || c == '\'') return false;
  }
  return true;
}

ListingBuilder::ListingBuilder(FileList& list, int fileImage, int folderImage)
    : list_(list), fileImage_(fileImage), folderImage_(folderImage) {}

bool ListingBuilder::AddFile(const char* name, uint32_t storedSize) {
  return Take(name, TextLength(name), false, storedSize);
}

bool ListingBuilder::AddFolder(const char* name) {
  size_t length = TextLength(name);
  // A row of this very text is there or on its way, or the control has found one for it: the
  // search finds a row, and rows are only ever added.
  if (seen_.Find(kExactName, name, length, nullptr)) return true;
  // Printable ASCII names, when every row so far has one: equal letter case aside or unequal.
  if (unplainRows_ == 0 && length < kFoldCapacity && IsPlainName(name, length)) {
    char folded[kFoldCapacity];
    FoldAscii(folded, name, length);
    if (!seen_.Find(kFoldedName, folded, length, nullptr)) return Take(name, length, true, 0);
  }
  // Whether the locale's letter case makes this name match another is the control's to say, over
  // every row before it.
  if (!Flush()) return false;
  if (list_.FindItem(name) != -1) return seen_.Add(kExactName, name, length, 0);
  return Take(name, length, true, 0);
}

bool ListingBuilder::Finish() { return Flush(); }

bool ListingBuilder::Take(const char* name, size_t length, bool folder, uint32_t storedSize) {
  if (!names_.Reserve(namesUsed_ + length + 1) || !rows_.Reserve((held_ + 1) * sizeof(Row))) {
    return false;
  }
  CopyBytes(names_.data() + namesUsed_, name, length);
  names_.data()[namesUsed_ + length] = '\0';
  Row row = {namesUsed_, static_cast<uint32_t>(length), storedSize, folder};
  CopyBytes(rows_.data() + held_ * sizeof(Row), &row, sizeof row);
  if (!seen_.Add(kExactName, name, length, 0)) return false;
  if (length < kFoldCapacity && IsPlainName(name, length)) {
    char folded[kFoldCapacity];
    FoldAscii(folded, name, length);
    if (!seen_.Add(kFoldedName, folded, length, 0)) return false;
  } else {
    ++unplainRows_;
  }
  namesUsed_ += length + 1;
  ++held_;
  return true;
}

bool ListingBuilder::InsertionOrder(uint32_t* order) {
  const Row* rows = reinterpret_cast<const Row*>(rows_.data());
  MemoryBlock keyTable(held_ * sizeof(SortKey));
  if (keyTable.data() == nullptr) return false;
  SortKey* keys = static_cast<SortKey*>(keyTable.data());
  GrowableBlock keyBytes;
  size_t used = 0;
  LCID locale = GetThreadLocale();
  for (size_t i = 0; i < held_; ++i) {
    WCHAR wide[kWideCapacity];
    const char* name = names_.data() + rows[i].name;
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, kWideCapacity) == 0) return false;
    int need = LCMapStringW(locale, kSortKeyFlags, wide, -1, nullptr, 0);
    if (need <= 0 || !keyBytes.Reserve(used + static_cast<size_t>(need))) return false;
    int made = LCMapStringW(locale, kSortKeyFlags, wide, -1,
                            reinterpret_cast<LPWSTR>(keyBytes.data() + used), need);
    if (made <= 0) return false;
    keys[i] = SortKey{used, static_cast<size_t>(made)};
    used += static_cast<size_t>(made);
  }
  const char* bytes = keyBytes.data();
  std::sort(order, order + held_, [keys, bytes](uint32_t a, uint32_t b) {
    const SortKey& ka = keys[a];
    const SortKey& kb = keys[b];
    size_t common = ka.length < kb.length ? ka.length : kb.length;
    for (size_t i = 0; i < common; ++i) {
      unsigned char x = static_cast<unsigned char>(bytes[ka.offset + i]);
      unsigned char y = static_cast<unsigned char>(bytes[kb.offset + i]);
      if (x != y) return x > y;  // the last in sort order first
    }
    if (ka.length != kb.length) return ka.length > kb.length;
    return a < b;  // one key: index order
  });
  return true;
}

bool ListingBuilder::Flush() {
  if (held_ == 0) return true;
  MemoryBlock orderBlock(held_ * sizeof(uint32_t));
  if (orderBlock.data() == nullptr) return false;
  uint32_t* order = static_cast<uint32_t*>(orderBlock.data());
  for (size_t i = 0; i < held_; ++i) order[i] = static_cast<uint32_t>(i);
  // Without sort keys the rows go in in index order: slower, and the same rows in the same order.
  InsertionOrder(order);
  const Row* rows = reinterpret_cast<const Row*>(rows_.data());
  for (size_t i = 0; i < held_; ++i) {
    const Row& row = rows[order[i]];
    const char* name = names_.data() + row.name;
    bool added = row.folder ? list_.AddFolderRow(name, folderImage_)
                            : list_.AddFileRow(name, row.storedSize, fileImage_);
    if (!added) return false;
  }
  held_ = 0;
  namesUsed_ = 0;
  return true;
}
