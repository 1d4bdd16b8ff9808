// The one loop that copies a member's bytes out of the archive: extraction to disk, the reads of
// a member by a caller (Archive::ReadMember) and the extraction pool's threads all go through it.
#ifndef PELLMOR_ENGINE_MEMBER_COPY_H
#define PELLMOR_ENGINE_MEMBER_COPY_H

#include <cstdint>

#include "engine/archive_file.h"
#include "engine/file.h"
#include "engine/format.h"
#include "pellmor/member_reader.h"
#include "pellmor/progress.h"
#include "pellmor/status.h"
#include "support/support.h"

// A member of up to kCopyBlockSize bytes is copied in one block, a larger one in blocks of this
// size, so that large members move in few calls.
constexpr uint32_t kLargeCopyBlockSize = 256u << 10;

// Copies the `size` bytes at `offset` of the archive into `sink`, read at their positions: no
// seek, and the handle's position is left alone, so threads that share the handle may copy at
// once. `buffer` is the copy buffer, grown here to the block the member needs and kept by the
// caller for the next member (a folder of tens of thousands of members would otherwise take and
// zero-fill a block for each). `progress` (nullptr for none) hears of the bytes as they move;
// `stop` (nullptr: `progress`) is asked after each block whether to end the copy there, which
// then fails with Cancelled: a thread that tells no meter of its bytes may still be stopped.
// ReadFailed or OutputWriteFailed (the sink refused) with the primitives' reason; NoMemory.
Status CopyMemberBytes(FileHandle archive, uint32_t offset, uint32_t size, MemoryBlock& buffer,
                       const MemberSink& sink, ProgressMeter* progress,
                       const ProgressMeter* stop = nullptr);

// The same for a caller of the Archive (Archive::ReadMember): the entry's bytes from the open
// archive, told to its progress meter. False with the status set: NoArchive, or as above.
bool ReadMember(ArchiveFile& file, MemoryBlock& buffer, const EntryRecord& entry,
                const MemberSink& sink);

#endif
