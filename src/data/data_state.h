// State of the keystroke data subsystem: the bounds of the current file's data
// area, the record reader and the cut-and-write output.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tapvue {

// One record as the reader delivers it.
struct KeyRecord {
  uint8_t code = 0;
  uint16_t tick = 0;
  uint16_t param = 0;   // code FDh: the parameter
  uint8_t extCode = 0;  // code FDh with parameter F001h: the continuation's key code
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

  // A block buffer under the reader, so that no unit costs a system call:
  // `buffer` holds the file bytes from `bufferStart` on.
  std::vector<uint8_t> buffer;
  int64_t bufferStart = 0;
  int64_t fileSize = 0;
  PassStops passStops;
};

struct CutWrite {
  int outputHandle = 0;
  int32_t outputTime = 0;
  int32_t cutStartOffset = 0;
  int32_t cutStartTime = 0;
};

}  // namespace tapvue
