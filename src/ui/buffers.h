// Buffer sizes of the front end. Paths and names are held in 256-byte buffers (255 bytes of text
// and a terminator); texts read back from the tree and the list go into 128-byte buffers.
#ifndef PELLMOR_UI_BUFFERS_H
#define PELLMOR_UI_BUFFERS_H

#include <cstddef>

constexpr size_t kPathBufferSize = 256;
constexpr size_t kItemTextSize = 128;
// What the controls are asked for when a text is read back. Longer than any buffer a text is
// read into, so a text that does not fit is seen as such instead of being cut silently.
constexpr size_t kTextProbeSize = 512;

#endif
