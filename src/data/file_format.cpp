// The keystroke data file: telling its kind, the summaries of the two kinds we
// know and the search for the end of the data.
//
// Damaged files are met soundly: a field that lies (partly) past the end of
// the file reads as zero bytes; a recorder header without its terminator, or a
// trailer whose length or skip count points before the data, leaves an empty
// data area (the file loop then says so); a title without its NUL ends at the
// trailer's length field. Nothing is ever read outside the file.
#include "data/file_format.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/block_file.h"
#include "data/trailer.h"
#include "pc98/machine.h"
#include "platform/console_services.h"

namespace tapvue {

namespace {

// The input file seen through a block buffer of its own, for the summaries.
struct InputFile {
  BlockBuffer buffer;
  BlockFile blocks;

  InputFile(pc98::Machine& m, int handle) {
    blocks.machine = &m;
    blocks.handle = handle;
    blocks.buffer = &buffer;
    blocks.fileSize = dosFileSize(m, handle);
  }
  int64_t size() const { return blocks.fileSize; }
  // `count` bytes at `offset`, zero where the file has none.
  void get(int64_t offset, uint8_t* out, int count) {
    const int got = fetchBytes(blocks, offset, out, count);
    std::fill(out + got, out + std::max(count, got), 0);
  }
  // Holes of a sparse file read as zeros; these tell where they are, so that
  // the searches go past them without reading (see Dos::holeStart).
  int64_t holeStart(int64_t offset) const {
    return blocks.machine->dos.holeStart(blocks.handle, offset);
  }
  int64_t dataStart(int64_t offset) const {
    return blocks.machine->dos.dataStart(blocks.handle, offset);
  }
  bool whole(int64_t offset, uint8_t* out, int count) {
    const int got = fetchBytes(blocks, offset, out, count);
    std::fill(out + got, out + std::max(count, got), 0);
    return got == count;
  }
};

void printStartTime(pc98::Machine& m, const char* format, const uint8_t t[6]) {
  printFormat(m, format, t[0], t[1], t[2], t[3], t[4], t[5]);
}

// Kept for the status line's time of day; a time that is not one is not kept.
void keepStartTime(DataFile& file, const uint8_t t[6]) {
  if (t[3] > 23 || t[4] > 59 || t[5] > 59) return;
  file.haveStartTime = true;
  std::copy(t, t + 6, file.startTime);
}

int32_t dataEndFrom(InputFile& in, int64_t candidate) {
  if (candidate < 3) return 3;
  int64_t at = candidate - candidate % 3;
  if (at + 3 > in.size()) at = in.size() / 3 * 3 - 3;
  // Below this offset the file has not yet been asked for holes.
  int64_t holesAskedDownTo = at + 3;
  for (; at >= 3; at -= 3) {
    if (at < holesAskedDownTo) {
      // A unit wholly inside a hole is zero: go on at the unit that holds the
      // last byte before the hole.
      const int64_t hole = in.holeStart(at + 2);
      if (hole <= at) {
        if (hole <= 3) return 3;
        at = (hole - 1) - (hole - 1) % 3;
        if (at < 3) return 3;
      }
      holesAskedDownTo = at - BlockFile::kBlockBytes;
    }
    uint8_t unit[3];
    in.get(at, unit, 3);
    if (unit[0] != 0 || unit[1] != 0 || unit[2] != 0) return static_cast<int32_t>(at + 3);
  }
  return 3;
}

}  // namespace

FileKind identifyFile(const uint8_t firstThree[3]) {
  if (firstThree[0] == 'Z' && firstThree[1] == 'T' && firstThree[2] == 'Q')
    return FileKind::kRecorderHeader;
  if (firstThree[0] == 0 && firstThree[1] == 0 && firstThree[2] == 0) return FileKind::kTrailer;
  return FileKind::kUnrecognised;
}

void inspectRecorderHeader(pc98::Machine& m, int handle, DataFile& file) {
  InputFile in(m, handle);
  printText(m, "\n QARN 版 v-0.0");
  uint8_t startTime[6];
  in.get(6, startTime, 6);
  printStartTime(m, " 作業開始時刻：%02d-%02d-%02d %02d:%02d:%02d", startTime);
  keepStartTime(file, startTime);

  // The header units end with the first unit of FFh FFh FFh from offset 12
  // on. Without one, the data area starts past the last whole unit and so is
  // empty.
  int64_t at = 12;
  int64_t dataStart = -1;
  int64_t holesAskedUpTo = at;
  for (; at + 3 <= in.size(); at += 3) {
    if (at >= holesAskedUpTo) {
      // A hole holds no terminator: go on at the unit that holds its end.
      const int64_t data = in.dataStart(at);
      if (data > at + 2) at = data - data % 3;
      if (at + 3 > in.size()) break;
      holesAskedUpTo = at + BlockFile::kBlockBytes;
    }
    uint8_t unit[3];
    in.get(at, unit, 3);
    if (unit[0] == 0xFF && unit[1] == 0xFF && unit[2] == 0xFF) {
      dataStart = at + 3;
      break;
    }
  }
  if (dataStart < 0) dataStart = at;
  file.dataStart = static_cast<int32_t>(dataStart);
  file.dataEnd = dataEndFrom(in, in.size());
}

void inspectTrailer(pc98::Machine& m, int handle, DataFile& file) {
  InputFile in(m, handle);
  const int64_t size = in.size();
  const int64_t span = std::min(size, kTrailerSpan);
  // The tail is read straight into the summary's block buffer and looked at
  // there; the search for the end of the data then finds the units before
  // it in the same buffer. Bytes the file does not give read as zero.
  const int got = loadSpan(in.blocks, size - span, static_cast<int>(span));
  std::vector<uint8_t> padded;
  const uint8_t* tail = in.buffer.data;
  if (got < span) {
    padded.assign(in.buffer.data, in.buffer.data + got);
    padded.resize(static_cast<size_t>(span), 0);
    tail = padded.data();
  }
  const Trailer t = readTrailer(tail, span, size);
  int64_t candidate = size - 4;

  if (t.length != 0) {
    candidate = t.versionAt - 4;
    // A trailer that claims to begin before the data area is damaged: none of
    // its fields is read and the data area is empty.
    if (!t.fieldsAfterMagic) {
      candidate = 0;
    } else {
      if (t.knownKind) {
        const int major = (t.version >> 4) & 0x0F;
        const int minor = t.version & 0x0F;
        const int kind = t.version >> 8;
        if (t.version == 0x0200)
          printText(m, "（改造版）");
        else if (kind == 2)
          printFormat(m, "QARN v-%d.%d", major, minor);
        else if (kind == 4)
          printFormat(m, "Tavix v-%d.%d", major, minor);
        else
          printFormat(m, "MORBELL v-%d.%d", major, minor);
        if (t.hasStartTime) {
          printStartTime(m, " %02d-%02d-%02d %02d:%02d:%02d\t", t.startTime.data());
          keepStartTime(file, t.startTime.data());
        }
        if (t.hasTitle) {
          printText(m, "\nタイトル：");
          printBytes(m, t.title);
        }
      }
      candidate -= t.skipCount;
    }
  }
  file.dataStart = 3;
  // With a trailer the candidate is exactly the end of the record units, and
  // the unit that starts there is the skip count or the skipped bytes: never
  // data, even when those bytes are not zero. Without one (length 0) the
  // candidate lies inside the last record, which the search takes.
  file.dataEnd = dataEndFrom(in, t.length != 0 ? candidate - 1 : candidate);
}

int32_t findDataEnd(pc98::Machine& m, int handle, int32_t endCandidate) {
  InputFile in(m, handle);
  return dataEndFrom(in, endCandidate);
}

}  // namespace tapvue
