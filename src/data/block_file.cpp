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

// Reads the file from `from` to `to` into the buffer at `into`; the bytes
// that came. Every read counts as machine work.
int64_t readInto(const BlockFile& f, int64_t from, int64_t to, size_t into) {
  std::vector<uint8_t>& buffer = *f.buffer;
  buffer.resize(into + static_cast<size_t>(to - from));
  f.machine->noteWork();
  int got = -1;
  if (f.machine->dos.seek(f.handle, from, pc98::Dos::kFromStart) == from)
    got = f.machine->dos.read(f.handle, buffer.data() + into, static_cast<int>(to - from));
  buffer.resize(into + static_cast<size_t>(std::max(got, 0)));
  return std::max(got, 0);
}

// Makes the buffer hold the block that holds `offset`; false when the file
// gives nothing there (it ends, or the read fails).
bool loadBlock(const BlockFile& f, int64_t offset) {
  std::vector<uint8_t>& buffer = *f.buffer;
  const int64_t start = offset - offset % BlockFile::kBlockBytes;
  const int64_t end =
      std::min(start + BlockFile::kBlockBytes + BlockFile::kOverlapBytes, f.fileSize);
  if (end <= start) return false;
  const int64_t held = *f.bufferStart;
  const int64_t heldEnd = held + static_cast<int64_t>(buffer.size());
  if (f.keepWhatIsRead && f.fileSize <= BlockFile::kKeptFileBytes && !buffer.empty()) {
    if (offset >= heldEnd) {
      // Onwards: the bytes up to the end of this block are added.
      buffer.reserve(static_cast<size_t>(f.fileSize));
      readInto(f, heldEnd, end, buffer.size());
      return *f.bufferStart + static_cast<int64_t>(buffer.size()) > offset;
    } else if (offset < held && offset >= held - BlockFile::kBlockBytes) {
      // Backwards into the block before: everything from the start of the
      // file on is read in one piece, rather than block by block in front of
      // what is held. (A jump further back starts afresh.)
      const int64_t total = readInto(f, 0, heldEnd, 0);
      *f.bufferStart = 0;
      return total > offset;
    }
  }
  *f.bufferStart = start;
  return readInto(f, start, end, 0) > offset - start;
}

}  // namespace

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
