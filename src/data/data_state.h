// State of the keystroke data subsystem: the bounds of the current file's data
// area, the record reader and the cut-and-write output.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "data/block_file.h"

namespace tapvue {

// One record as the reader delivers it: a value that holds all of it.
struct KeyRecord {
  uint8_t code = 0;
  // The low 16 bits of its time; a plain parameter record, which has no time
  // of its own, carries that of the unit before it.
  uint16_t tick = 0;
  uint16_t param = 0;    // code FDh: the parameter
  uint8_t extCode = 0;   // code FDh with parameter F001h: the continuation's key code
  int16_t interval = 0;  // the interval it lies in
  int32_t time = 0;      // interval * 65536 + tick
  int32_t offset = 0;    // of its first unit
  // Its bytes: 3, or 6 for an extended key, and when it is read whole the
  // bytes that follow a 7Ch, 7Dh or 7Fh record.
  int32_t length = 0;
  // Those bytes as the file holds them (zeros past its end), and how many of
  // them the file really holds.
  std::array<uint8_t, 6> extra{};
  int extraRead = 0;
};

// The data area of the file being viewed, fixed by its summary.
struct DataFile {
  int32_t dataStart = 0;
  int32_t dataEnd = 0;
  // The recording's start time from its summary (year, month, day, hour,
  // minute, second), when the file has one.
  bool haveStartTime = false;
  uint8_t startTime[6] = {};
};

constexpr int kMarkTableSize = 600;
constexpr int32_t kUnknownOffset = 0x7FFFFFFF;

// Which codes end a run of the reader's fast passes, worked out for one
// display filter and one code looked for (see skipRecordsForwards).
struct PassStops {
  bool valid = false;
  uint16_t filterFlags = 0;
  int stopCode = -1;
  std::array<uint8_t, 256> unit{};
  std::array<uint8_t, 256> before{};
  std::array<uint8_t, 256> twoBefore{};
};

// What the end-time walk saw of the marks on its way back: every interval
// start from `from` (that of interval `fromInterval`) up to `to`, the last
// record, each an FFFFh mark, in file order. Reading forwards over that
// stretch again would find the same marks; a walk forwards to one of them
// counts its work from these offsets instead (see passKnownMarks).
struct SeenMarks {
  bool known = false;
  int32_t from = 0;
  int32_t to = 0;
  int16_t fromInterval = 0;
  std::vector<int32_t> starts;  // interval fromInterval + 1 + i starts at starts[i]
};

struct Reader {
  int readerHandle = 0;
  int32_t dataStart = 0;
  int32_t dataEnd = 0;
  int32_t recordStart = 0;
  int32_t readerOffset = 0;
  int16_t timeHigh = 0;
  std::array<int32_t, kMarkTableSize> markTable{};
  // The display filter: set bits hide record kinds. Kept for the whole run.
  uint16_t filterFlags = 0;
  // The tick of the last unit read that has one, which a plain parameter
  // record takes: that of the unit before it, known while reading forwards
  // (after a seek or a read backwards worked out from the file).
  uint16_t tickBefore = 0;
  bool tickBeforeKnown = false;
  // The units of the 7Ch, 7Dh or 7Fh event just delivered (from `owedFrom`
  // on), passed over but not yet counted as work: they count when the
  // reader reads on forwards, as if read then, and not at all when it is set
  // elsewhere first.
  int owedUnits = 0;
  int32_t owedFrom = 0;

  // A block buffer under the reader, so that no unit costs a system call:
  // blocks read, or windows of the file mapped when `mapFile` is set (as it
  // is unless a caller wants the blocks read; it takes effect at opening).
  BlockBuffer blocks;
  int64_t fileSize = 0;
  bool mapFile = true;
  PassStops passStops;
  SeenMarks seenMarks;
};

struct CutWrite {
  int outputHandle = 0;
  int32_t outputTime = 0;
  int32_t cutStartOffset = 0;
  int32_t cutStartTime = 0;
};

}  // namespace tapvue
