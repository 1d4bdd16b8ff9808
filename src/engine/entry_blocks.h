// Index output in large blocks: a run of entries composed in memory and written with one
// positioning and one write per 64 KiB, instead of one of each per entry.
#ifndef PELLMOR_ENGINE_ENTRY_BLOCKS_H
#define PELLMOR_ENGINE_ENTRY_BLOCKS_H

#include <cstdint>

#include "engine/archive.h"

// Writes the n entries back to back from `position`, the same bytes in the same places as one
// WriteEntry per entry. Returns their total length, or 0 when entry `failed` could not be written
// (then every entry before it is on disk, and of entry `failed` what the file took). An entry
// that WriteEntry refuses (a name of more than 250 bytes, a position from 2^31 on) is handed to
// WriteEntry after the entries before it are written, so that it fails with the same trace and
// error. Without memory for the block, writes one entry at a time.
uint32_t WriteEntryBlocks(Archive& archive, uint32_t position, const EntryRecord* from, uint32_t n,
                          uint32_t& failed);

#endif
