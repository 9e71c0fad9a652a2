// The record reader: walks the 3-byte units of the data area forwards and
// backwards, one visible record at a time, through the display filter, with
// the interval number kept from the marks. A block buffer lies under it.
#pragma once

#include <climits>
#include <cstdint>

#include "data/data_state.h"

namespace tapvue {

struct Program;

inline int32_t timeOf(uint16_t tick, int16_t high) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 | tick);
}
inline int16_t timeHighOf(int32_t time) {
  return static_cast<int16_t>(static_cast<uint32_t>(time) >> 16);
}
inline uint16_t tickOf(int32_t time) {
  return static_cast<uint16_t>(time);
}

void openReader(Program& p, int handle, int32_t dataStart, int32_t dataEnd);
void seekTo(Program& p, int32_t offset, int16_t high);
// 0, or -1 at the end (start) of the data.
int readNext(Program& p, KeyRecord& record);
int readPrevious(Program& p, KeyRecord& record);
// The next count bytes of the file as they are; readerOffset advances by count.
// Bytes past the end of the file read as 0; returns the number really read.
int readExtra(Program& p, uint8_t* buffer, int count);
bool isHidden(const Program& p, uint8_t code);
int zeroFillerEnd(Program& p, const KeyRecord& record);
int32_t findEndTime(Program& p);
// The tick that a record without a time of its own (a plain parameter record)
// at `offset` carries when read forwards: that of the unit before it.
uint16_t tickBeforeUnit(Program& p, int32_t offset);
// The time value of a record read last (with the reader's timeHigh).
int32_t recordTime(const Program& p, const KeyRecord& r);

// Fast passes for the search and the jump, which look at every record: they
// take, inside the block buffer, the run of records that readNext
// (readPrevious) would deliver next one by one, as long as each is an
// ordinary record (no mark, parameter record or hidden unit) whose code is
// not `stopCode` and, forwards, whose tick is at most `tickLimit` (-1 takes
// none, 0xFFFF any). They stop before the unit at which the timer's safe
// point could run a callback, and after at most `unitsBeforeKeyPoll` units
// (the caller polls the keyboard after the unit that follows), so that the
// safe point and the poll see the same units and offsets as with readNext
// alone. Returns how many were taken; `record` then holds the last of them,
// as readNext would have left it.
constexpr int64_t kNoKeyPoll = INT64_MAX / 2;
int skipRecordsForwards(Program& p, KeyRecord& record, int64_t unitsBeforeKeyPoll, int stopCode,
                        int32_t tickLimit);
int skipRecordsBackwards(Program& p, KeyRecord& record, int64_t unitsBeforeKeyPoll, int stopCode);

// Forgets the buffered bytes of the file, for a caller that has just changed
// the file under the reader; the next read takes them from the file again.
void discardReaderBuffer(Program& p);

}  // namespace tapvue
