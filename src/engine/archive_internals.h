// The archive file behind an Archive and the layers below the facade, for the engine's own pieces
// and for tests and tools that work there (the index input and output, the raw file operations,
// the operations themselves). Callers of the engine use the Archive alone.
#ifndef PELLMOR_ENGINE_ARCHIVE_INTERNALS_H
#define PELLMOR_ENGINE_ARCHIVE_INTERNALS_H

#include "engine/archive_file.h"
#include "engine/bare_edits.h"
#include "engine/cleanup.h"
#include "engine/crash_safe.h"
#include "engine/extract.h"
#include "engine/format.h"
#include "engine/insert.h"
#include "engine/open_walk.h"
#include "engine/remove.h"
#include "pellmor/archive.h"
#include "support/support.h"

ArchiveFile& FileOf(Archive& archive);

#endif
