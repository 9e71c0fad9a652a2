// Block reads of a DOS file: the summaries and the record reader take their
// bytes from a buffer of 64 KiB blocks instead of making one DOS call per
// 3-byte unit. The buffer keeps the file's own semantics: any offset may be
// asked for, and bytes past the end of the file are simply not there.
#pragma once

#include <cstdint>
#include <vector>

namespace pc98 {
class Machine;
}

namespace tapvue {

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
  std::vector<uint8_t>* buffer = nullptr;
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

}  // namespace tapvue
