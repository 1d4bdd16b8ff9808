// Where a member's bytes go when the Archive reads them (Archive::ReadMember): a sink that takes
// them in order, block after block.
#ifndef PELLMOR_MEMBER_READER_H
#define PELLMOR_MEMBER_READER_H

#include <cstdint>

// put(target, bytes, n) takes the next n bytes of the member; false when they could not be put
// where they go, with the file primitives' last error saying why where there is one.
struct MemberSink {
  bool (*put)(void* target, const void* bytes, uint32_t n);
  void* target;
};

// A sink that hands each block to `put(bytes, n)`, a callable that outlives the sink.
template <typename Put>
MemberSink SinkTo(Put& put) {
  return MemberSink{[](void* target, const void* bytes, uint32_t n) {
                      return (*static_cast<Put*>(target))(bytes, n);
                    },
                    &put};
}

#endif
