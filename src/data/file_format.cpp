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

#include "data/block_file.h"
#include "platform/console_services.h"
#include "program.h"

namespace tapvue {

namespace {

// The input file seen through a block buffer of its own, for the summaries.
struct InputFile {
  std::vector<uint8_t> buffer;
  int64_t bufferStart = 0;
  BlockFile blocks;

  explicit InputFile(Program& p) {
    blocks.machine = &p.machine;
    blocks.handle = p.control.inputHandle;
    blocks.buffer = &buffer;
    blocks.bufferStart = &bufferStart;
    blocks.fileSize = dosFileSize(p.machine, p.control.inputHandle);
  }
  int64_t size() const { return blocks.fileSize; }
  // `count` bytes at `offset`, zero where the file has none.
  void get(int64_t offset, uint8_t* out, int count) {
    std::fill(out, out + count, 0);
    fetchBytes(blocks, offset, out, count);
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
    std::fill(out, out + count, 0);
    return fetchBytes(blocks, offset, out, count) == count;
  }
};

void printStartTime(Program& p, const char* format, const uint8_t t[6]) {
  printFormat(p, format, t[0], t[1], t[2], t[3], t[4], t[5]);
}

// Kept for the status line's time of day; a time that is not one is not kept.
void keepStartTime(Program& p, const uint8_t t[6]) {
  if (t[3] > 23 || t[4] > 59 || t[5] > 59) return;
  p.file.haveStartTime = true;
  std::copy(t, t + 6, p.file.startTime);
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

VersionInfo versionInfo(uint16_t version) {
  VersionInfo v;
  v.kind = version >> 8;
  v.known = v.kind >= 1 && v.kind <= 4;
  v.hasStartTime = v.known && v.kind != 1;
  return v;
}

void inspectRecorderHeader(Program& p) {
  InputFile in(p);
  printText(p, "\n QARN 版 v-0.0");
  uint8_t startTime[6];
  in.get(6, startTime, 6);
  printStartTime(p, " 作業開始時刻：%02d-%02d-%02d %02d:%02d:%02d", startTime);
  keepStartTime(p, startTime);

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
  p.file.dataStart = static_cast<int32_t>(dataStart);
  p.file.dataEnd = dataEndFrom(in, in.size());
}

void inspectTrailer(Program& p) {
  InputFile in(p);
  const int64_t size = in.size();
  uint8_t lengthBytes[2] = {};
  if (size >= 5) in.get(size - 2, lengthBytes, 2);
  const int64_t trailerLength = lengthBytes[0] | lengthBytes[1] << 8;
  int64_t candidate = size - 4;

  if (trailerLength != 0) {
    candidate = size - trailerLength - 4;
    // A trailer that claims to begin before the data area is damaged: none of
    // its fields is read and the data area is empty.
    if (candidate < 3) {
      candidate = 0;
    } else {
      uint8_t fields[6];
      in.get(candidate, fields, 6);
      const uint32_t skipCount =
          fields[0] | fields[1] << 8 | fields[2] << 16 | static_cast<uint32_t>(fields[3]) << 24;
      const uint16_t version = static_cast<uint16_t>(fields[4] | fields[5] << 8);
      const VersionInfo info = versionInfo(version);
      if (info.known) {
        const int major = (version >> 4) & 0x0F;
        const int minor = version & 0x0F;
        if (version == 0x0200)
          printText(p, "（改造版）");
        else if (info.kind == 2)
          printFormat(p, "QARN v-%d.%d", major, minor);
        else if (info.kind == 4)
          printFormat(p, "Tavix v-%d.%d", major, minor);
        else
          printFormat(p, "MORBELL v-%d.%d", major, minor);

        int64_t titleAt = candidate + 6;
        int64_t remaining = trailerLength - 4;
        if (info.hasStartTime) {
          uint8_t startTime[6];
          in.get(titleAt, startTime, 6);
          printStartTime(p, " %02d-%02d-%02d %02d:%02d:%02d\t", startTime);
          keepStartTime(p, startTime);
          titleAt += 6;
          remaining = trailerLength - 10;
        }
        if (remaining > 0) {
          printText(p, "\nタイトル：");
          // The title ends at its NUL, or at the length field when a damaged
          // trailer has none.
          std::string title;
          for (int64_t at = titleAt; at < size - 2; ++at) {
            uint8_t c;
            in.get(at, &c, 1);
            if (c == 0) break;
            title.push_back(static_cast<char>(c));
          }
          printBytes(p, title);
        }
      }
      candidate -= skipCount;
    }
  }
  p.file.dataStart = 3;
  // With a trailer the candidate is exactly the end of the record units, and
  // the unit that starts there is the skip count or the skipped bytes: never
  // data, even when those bytes are not zero. Without one (length 0) the
  // candidate lies inside the last record, which the search takes.
  p.file.dataEnd = dataEndFrom(in, trailerLength != 0 ? candidate - 1 : candidate);
}

int32_t findDataEnd(Program& p, int32_t endCandidate) {
  InputFile in(p);
  return dataEndFrom(in, endCandidate);
}

}  // namespace tapvue
