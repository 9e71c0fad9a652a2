// Block reads of a DOS file: the summaries and the record reader take their
// bytes from a buffer of 64 KiB blocks instead of making one DOS call per
// 3-byte unit, or, for the reader, from a window of the file mapped into
// memory, which spares the copy. The buffer keeps the file's own semantics:
// any offset may be asked for, and bytes past the end of the file are simply
// not there.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "pc98/file_view.h"

namespace pc98 {
class Machine;
}

namespace tapvue {

// Offsets are signed 32-bit values; a file is looked at only up to here, so
// that every offset the reader forms (the end of the data plus a unit or two)
// stays representable.
constexpr int64_t kMaxFileBytes = 0x7FFFFF00;

// An allocator whose vectors leave the bytes they grow by as they come: a
// block buffer is grown to the size of the block that is read into it at
// once, so zeroing the bytes first would only write them twice.
template <typename T>
struct LeftAsComesAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LeftAsComesAllocator<U>;
  };
  LeftAsComesAllocator() = default;
  template <typename U>
  LeftAsComesAllocator(const LeftAsComesAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The bytes of a block read from a file.
using BlockBytes = std::vector<uint8_t, LeftAsComesAllocator<uint8_t>>;

// The file's bytes from `start` on, `size` of them: a block read into
// memory, or a window of the file mapped.
struct BlockBuffer {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t start = 0;
  BlockBytes read;
  pc98::FileView view;
  // Whether windows are mapped rather than blocks read. Set by the owner;
  // given up for good when the file cannot be mapped or was cut short under
  // a window.
  bool mapWindows = false;
  // The size of a window: a multiple of the page size. A window holds a
  // whole 100-hour recording (about 11 MB); the pages of a window looked at
  // count in the program's memory, so it is no larger than that needs.
  int64_t windowBytes = 16 * 1024 * 1024;
};

struct BlockFile {
  static constexpr int64_t kBlockBytes = 64 * 1024;
  // A block is read with a few bytes beyond its end, so that a unit that
  // straddles two blocks is served whole by the first one; reading backwards
  // then loads every block once, as reading forwards does.
  static constexpr int64_t kOverlapBytes = 16;
  // A page beyond a mapped window plays the part of the overlap.
  static constexpr int64_t kWindowOverlapBytes = 4096;

  pc98::Machine* machine = nullptr;
  int handle = 0;
  BlockBuffer* buffer = nullptr;
  int64_t fileSize = 0;
};

// The size of an open file (at most kMaxFileBytes), or 0 when it cannot be
// told. The file's position is left at its start.
int64_t dosFileSize(pc98::Machine& m, int handle);

// Copies up to `count` bytes from `offset` on into `out` and returns how many
// were there (fewer at the end of the file, 0 for a negative offset). Loads
// blocks as needed; every block read counts as machine work.
int fetchBytes(const BlockFile& f, int64_t offset, uint8_t* out, int count);

// Fills the buffer with the `count` bytes from `offset` on in one read (fewer
// at the end of the file or when the read fails) and returns how many it
// holds; later fetches of those bytes are served from it. Counts as machine
// work, as a block read does. Reads, never maps.
int loadSpan(const BlockFile& f, int64_t offset, int count);

// To be asked after bytes were taken from the buffer and before they are
// used: whether a mapped window read past the end of the file as it now is
// (another program cut it short; those bytes read as zeros). The window is
// then given up, the person at the desktop told, and the file read in blocks
// from then on, as it now is; the bytes must be taken again.
bool giveUpCutWindow(const BlockFile& f);
inline bool windowCut(const BlockFile& f) {
  return f.buffer->view.cut() && giveUpCutWindow(f);
}

// Forgets the bytes held; the next look loads them again.
void clearBlocks(BlockBuffer& buffer);

}  // namespace tapvue
