// Block reads of a DOS file for the summaries and the record reader.
#include "data/block_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc98/machine.h"

namespace tapvue {

int64_t dosFileSize(pc98::Machine& m, int handle) {
  const int64_t size = m.dos.seek(handle, 0, pc98::Dos::kFromEnd);
  m.dos.seek(handle, 0, pc98::Dos::kFromStart);
  if (size < 0) return 0;
  return std::min(size, kMaxFileBytes);
}

void clearBlocks(BlockBuffer& buffer) {
  buffer.view = pc98::FileView();
  buffer.read.clear();
  buffer.data = nullptr;
  buffer.size = 0;
  buffer.start = 0;
}

bool giveUpCutWindow(const BlockFile& f) {
  clearBlocks(*f.buffer);
  f.buffer->mapWindows = false;
  const std::string text = "the file was cut short by another program: read as it now is";
  std::fprintf(stderr, "tapvue: %s\n", text.c_str());
  f.machine->showHostMessage(text);
  return true;
}

namespace {

// Maps the window that holds `offset`; false, with the buffer empty, when the
// file ends before it or cannot be mapped (then blocks are read from now on).
bool mapWindow(const BlockFile& f, int64_t offset, bool& mapped) {
  BlockBuffer& b = *f.buffer;
  const int64_t start = offset - offset % b.windowBytes;
  const int64_t want = std::min(b.windowBytes + BlockFile::kWindowOverlapBytes, f.fileSize - start);
  b.view = pc98::FileView();
  b.data = nullptr;
  b.size = 0;
  b.start = start;
  mapped = true;
  if (want <= 0) return false;
  pc98::FileView view = f.machine->dos.mapView(f.handle, start, want);
  if (view.empty()) {
    b.mapWindows = false;
    mapped = false;
    return false;
  }
  f.machine->noteWork();
  b.view = std::move(view);
  b.data = b.view.data();
  b.size = want;
  return start + want > offset;
}

// Reads `want` bytes at `start` into the buffer's own bytes (sized for them
// already) and makes them the buffer's data: what was read, or -1 when the
// seek or the read failed (then the buffer holds nothing).
int readInto(const BlockFile& f, int64_t start, int64_t want) {
  BlockBuffer& b = *f.buffer;
  BlockBytes& buffer = b.read;
  f.machine->noteWork();
  int got = -1;
  if (f.machine->dos.seek(f.handle, start, pc98::Dos::kFromStart) == start)
    got = f.machine->dos.read(f.handle, buffer.data(), static_cast<int>(want));
  buffer.resize(static_cast<size_t>(std::max(got, 0)));
  b.data = buffer.data();
  b.size = static_cast<int64_t>(buffer.size());
  return got;
}

// Fills the buffer with the block that holds `offset`; false when the file
// gives nothing there (it ends, or the read fails).
bool loadBlock(const BlockFile& f, int64_t offset) {
  BlockBuffer& b = *f.buffer;
  if (b.mapWindows) {
    bool mapped = false;
    const bool got = mapWindow(f, offset, mapped);
    if (mapped) return got;
  }
  b.view = pc98::FileView();
  BlockBytes& buffer = b.read;
  const int64_t start = offset - offset % BlockFile::kBlockBytes;
  const int64_t want =
      std::min(BlockFile::kBlockBytes + BlockFile::kOverlapBytes, f.fileSize - start);
  buffer.resize(static_cast<size_t>(std::max<int64_t>(want, 0)));
  b.start = start;
  b.data = buffer.data();
  b.size = 0;
  if (want <= 0) {
    buffer.clear();
    return false;
  }
  const int got = readInto(f, start, want);
  return start + got > offset;
}

}  // namespace

int loadSpan(const BlockFile& f, int64_t offset, int count) {
  BlockBuffer& b = *f.buffer;
  const int64_t want = std::min<int64_t>(std::max(count, 0), f.fileSize - offset);
  b.view = pc98::FileView();
  BlockBytes& buffer = b.read;
  buffer.clear();
  b.start = offset;
  b.data = buffer.data();
  b.size = 0;
  if (offset < 0 || want <= 0) return 0;
  buffer.resize(static_cast<size_t>(want));
  readInto(f, offset, want);
  return static_cast<int>(b.size);
}

int fetchBytes(const BlockFile& f, int64_t offset, uint8_t* out, int count) {
  if (offset < 0 || count <= 0) return 0;
  int done = 0;
  while (done < count) {
    const int64_t at = offset + done;
    if (at >= f.fileSize) break;
    const int64_t start = f.buffer->start;
    const int64_t end = start + f.buffer->size;
    if (at < start || at >= end) {
      if (!loadBlock(f, at)) break;
      continue;
    }
    const int n = static_cast<int>(std::min<int64_t>(count - done, end - at));
    std::memcpy(out + done, f.buffer->data + (at - start), static_cast<size_t>(n));
    // Bytes read as zeros past the end of a file cut short: taken again.
    if (windowCut(f)) continue;
    done += n;
  }
  return done;
}

}  // namespace tapvue
