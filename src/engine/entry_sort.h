// The order in which cleanup lays the members out: ascending dataOffset, in exactly the order
// that a selection sort with exchange leaves, ties included.
#ifndef PELLMOR_ENGINE_ENTRY_SORT_H
#define PELLMOR_ENGINE_ENTRY_SORT_H

#include <cstdint>

// Sorts the places of `order` (n entries' numbers, usually 0..n-1) by the entries' dataOffsets,
// dataOffsets[e] for entry e. For each place k in turn, the first place with the lowest
// dataOffset (unsigned) among places k..n-1 is exchanged with place k. The result is not stable:
// in index order A(500), C(500), B(300) gives B, C, A. The index is written in this order, so
// the order of entries that share a dataOffset is part of the result. Takes n log n steps; with
// no memory for its working tree, the selection itself (n^2 / 2 comparisons) gives the same
// order.
void SortByDataOffset(const uint32_t* dataOffsets, uint32_t* order, uint32_t n);

// The selection with exchange, step by step.
void SelectionSortByDataOffset(const uint32_t* dataOffsets, uint32_t* order, uint32_t n);

#endif
