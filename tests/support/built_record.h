// The archive builder's entry for one of the engine's decoded records, so that what the engine
// writes from records is compared with the builder's bytes rather than read back by the engine.
#ifndef PELLMOR_TESTS_SUPPORT_BUILT_RECORD_H
#define PELLMOR_TESTS_SUPPORT_BUILT_RECORD_H

#include <string>

#include "pellmor/entry.h"
#include "support/archive_builder.h"

inline BuiltEntry Built(const EntryRecord& record) {
  BuiltEntry entry;
  entry.name.assign(record.name, record.nameLength);
  entry.storedSize = record.storedSize;
  entry.secondSize = record.secondSize;
  entry.dataOffset = record.dataOffset;
  entry.extra1 = record.extra1;
  entry.extra2 = record.extra2;
  entry.extra3 = record.extra3;
  return entry;
}

#endif
