// The names under which a file is written beside the one it is to become, so that the old file
// stays whole until the new one is: a new archive beside its path, an extracted file that
// replaces one on the disk. The names are tried in turn from attempt 0 on, and the first that
// nothing holds is taken; a temporary file left by a crash is thus never overwritten, only
// passed by.
#ifndef PELLMOR_ENGINE_TEMPORARY_NAME_H
#define PELLMOR_ENGINE_TEMPORARY_NAME_H

#include <cstddef>
#include <cstdint>

enum class TemporaryKind {
  Archive,  // "<path>.tmp", then "<path>.1.tmp", "<path>.2.tmp" and on
  Output,   // "<name>.rfa-part-0", then "<name>.rfa-part-1" and on
};

// How many names are tried before the writer gives up.
constexpr uint32_t kTemporaryTries = 100;

// The temporary name of try `attempt` for `base` in `out`. False when it does not fit in
// `capacity` bytes (`out` then holds no name to use).
bool TemporaryName(char* out, size_t capacity, const char* base, TemporaryKind kind,
                   uint32_t attempt);
// Whether a file's own name is one that TemporaryName gives an Output ("<name>.rfa-part-<digits>",
// letter case aside, as Windows ignores it).
bool IsOutputTemporaryName(const char* name);

#endif
