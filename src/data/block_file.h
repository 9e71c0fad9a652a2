// Block reads of a DOS file: the summaries and the record reader take their
// bytes from a buffer of 64 KiB blocks instead of making one DOS call per
// 3-byte unit. The buffer keeps the file's own semantics: any offset may be
// asked for, and bytes past the end of the file are simply not there.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace pc98 {
class Machine;
}

namespace tapvue {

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
using BlockBuffer = std::vector<uint8_t, LeftAsComesAllocator<uint8_t>>;

// Offsets are signed 32-bit values; a file is looked at only up to here, so
// that every offset the reader forms (the end of the data plus a unit or two)
// stays representable.
constexpr int64_t kMaxFileBytes = 0x7FFFFF00;

struct BlockFile {
  static constexpr int64_t kBlockBytes = 64 * 1024;
  // A block is read with a few bytes beyond its end, so that a unit that
  // straddles two blocks is served whole by the first one; reading backwards
  // then loads every block once, as reading forwards does.
  static constexpr int64_t kOverlapBytes = 16;

  pc98::Machine* machine = nullptr;
  int handle = 0;
  BlockBuffer* buffer = nullptr;
  int64_t* bufferStart = nullptr;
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
// work, as a block read does.
int loadSpan(const BlockFile& f, int64_t offset, int count);

}  // namespace tapvue
