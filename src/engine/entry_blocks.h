// Index output in large blocks: a run of entries composed in memory and written with one
// positioning and one write per 64 KiB, instead of one of each per entry.
#ifndef PELLMOR_ENGINE_ENTRY_BLOCKS_H
#define PELLMOR_ENGINE_ENTRY_BLOCKS_H

#include <cstdint>

#include "engine/format.h"

constexpr uint32_t kEntryBlocksFailed = 0xFFFFFFFFu;

// Writes the n entries back to back from `position` through the sink, the same bytes in the same
// places as one WriteEntry per entry, and stops before the first entry that WriteEntry refuses
// (a name of more than 250 bytes, a position from 2^31 on), once the entries before it are
// written. Returns how many entries it wrote, with their bytes in `written`; without memory for
// the block it writes none. kEntryBlocksFailed when a write failed: then entry `failed` holds the
// first byte that did not reach the file, every entry before it is on disk, and of entry
// `failed` what the file took.
uint32_t WriteEntryBlocks(const ByteSink& sink, uint32_t position, const EntryRecord* from,
                          uint32_t n, uint32_t& written, uint32_t& failed);

#endif
