// Buffer sizes of the front end. Paths from the dialogs and drops are held in buffers of 256
// UTF-16 units (255 of text and a terminator), names in 256-byte buffers; the engine takes the
// paths in UTF-8, in buffers of kDiskPathCapacity bytes. Texts read back from the tree and the
// list go into 128-byte buffers.
#ifndef PELLMOR_UI_BUFFERS_H
#define PELLMOR_UI_BUFFERS_H

#include <cstddef>

constexpr size_t kPathBufferSize = 256;
constexpr size_t kItemTextSize = 128;
// What the controls are asked for when a text is read back. Longer than any buffer a text is
// read into, so a text that does not fit is seen as such instead of being cut silently.
constexpr size_t kTextProbeSize = 512;

#endif
