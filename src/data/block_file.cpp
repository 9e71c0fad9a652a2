// Block reads of a DOS file for the summaries and the record reader.
#include "data/block_file.h"

#include <algorithm>
#include <cstring>

#include "pc98/machine.h"

namespace tapvue {

int64_t dosFileSize(pc98::Machine& m, int handle) {
  const int64_t size = m.dos.seek(handle, 0, pc98::Dos::kFromEnd);
  m.dos.seek(handle, 0, pc98::Dos::kFromStart);
  if (size < 0) return 0;
  return std::min(size, kMaxFileBytes);
}

namespace {

// Fills the buffer with the block that holds `offset`; false when the file
// gives nothing there (it ends, or the read fails).
bool loadBlock(const BlockFile& f, int64_t offset) {
  BlockBuffer& buffer = *f.buffer;
  const int64_t start = offset - offset % BlockFile::kBlockBytes;
  const int64_t want =
      std::min(BlockFile::kBlockBytes + BlockFile::kOverlapBytes, f.fileSize - start);
  buffer.resize(static_cast<size_t>(std::max<int64_t>(want, 0)));
  *f.bufferStart = start;
  if (want <= 0) {
    buffer.clear();
    return false;
  }
  f.machine->noteWork();
  int got = -1;
  if (f.machine->dos.seek(f.handle, start, pc98::Dos::kFromStart) == start)
    got = f.machine->dos.read(f.handle, buffer.data(), static_cast<int>(want));
  buffer.resize(static_cast<size_t>(std::max(got, 0)));
  return start + got > offset;
}

}  // namespace

int loadSpan(const BlockFile& f, int64_t offset, int count) {
  BlockBuffer& buffer = *f.buffer;
  const int64_t want = std::min<int64_t>(std::max(count, 0), f.fileSize - offset);
  *f.bufferStart = offset;
  buffer.clear();
  if (offset < 0 || want <= 0) return 0;
  buffer.resize(static_cast<size_t>(want));
  f.machine->noteWork();
  int got = -1;
  if (f.machine->dos.seek(f.handle, offset, pc98::Dos::kFromStart) == offset)
    got = f.machine->dos.read(f.handle, buffer.data(), static_cast<int>(want));
  buffer.resize(static_cast<size_t>(std::max(got, 0)));
  return static_cast<int>(buffer.size());
}

int fetchBytes(const BlockFile& f, int64_t offset, uint8_t* out, int count) {
  if (offset < 0 || count <= 0) return 0;
  int done = 0;
  while (done < count) {
    const int64_t at = offset + done;
    if (at >= f.fileSize) break;
    const int64_t start = *f.bufferStart;
    const int64_t end = start + static_cast<int64_t>(f.buffer->size());
    if (at < start || at >= end) {
      if (!loadBlock(f, at)) break;
      continue;
    }
    const int n = static_cast<int>(std::min<int64_t>(count - done, end - at));
    std::memcpy(out + done, f.buffer->data() + (at - start), static_cast<size_t>(n));
    done += n;
  }
  return done;
}

}  // namespace tapvue
