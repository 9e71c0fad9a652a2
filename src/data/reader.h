// The record reader: walks the 3-byte units of the data area forwards and
// backwards, one visible record at a time, through the display filter, with
// the interval number kept from the marks. A block buffer lies under it.
#pragma once

#include <climits>
#include <cstdint>

#include "data/data_state.h"
#include "data/record_codes.h"

namespace pc98 {
class Machine;
}

namespace tapvue {

// What a read takes: the reader, and the machine whose files it reads and
// whose clock and timer count its work. Where only the reader is wanted (a
// seek, the filter), an access stands for it. The functions take it by
// reference: copied into every call, it made the record-by-record walk
// markedly slower (the copy is stored and read back at each call).
struct ReaderAccess {
  pc98::Machine& machine;
  Reader& reader;
  operator Reader&() const { return reader; }
};

inline int32_t timeOf(uint16_t tick, int16_t high) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 | tick);
}
inline int16_t timeHighOf(int32_t time) {
  return static_cast<int16_t>(static_cast<uint32_t>(time) >> 16);
}
inline uint16_t tickOf(int32_t time) {
  return static_cast<uint16_t>(time);
}

void openReader(const ReaderAccess& p, int handle, int32_t dataStart, int32_t dataEnd);
// Sets the reader at `offset` in interval `high`. A plain parameter record
// read first from there takes the tick of the unit before it in the file.
void seekTo(Reader& reader, int32_t offset, int16_t high);
// Sets the reader back to a record read before, to read it again.
inline void seekToRecord(Reader& reader, const KeyRecord& record) {
  seekTo(reader, record.offset, record.interval);
}
// Where the reader stands, for a look ahead that must leave it there.
struct ReaderPlace {
  int32_t recordStart = 0;
  int32_t readerOffset = 0;
  int16_t timeHigh = 0;
  uint16_t tickBefore = 0;
  bool tickBeforeKnown = false;
  int owedUnits = 0;
  int32_t owedFrom = 0;
};
ReaderPlace readerPlace(const Reader& reader);
void returnTo(Reader& reader, const ReaderPlace& place);
// For a walk that starts at a known time: a plain parameter record read before
// any other unit takes this tick rather than that of the unit before it.
void setTickBefore(Reader& reader, uint16_t tick);
// The next (previous) visible record: the units that follow 7Ch, 7Dh and
// 7Fh are taken with their event, whatever they hold (for their bytes, see
// readRecord). 0, or -1 at the end (start) of the data.
int readNext(const ReaderAccess& p, KeyRecord& record);
int readPrevious(const ReaderAccess& p, KeyRecord& record);
// The next visible record whole, for drawing or copying: a 7Ch, 7Dh or 7Fh
// record comes with the bytes that follow it, which the reader passes over
// only when passExtras is called for it (a record that is not used is read
// again from its start). False at the end of the data.
bool readRecord(const ReaderAccess& p, KeyRecord& record);
// Passes over the bytes that follow a record read whole, just read.
void passExtras(const ReaderAccess& p, const KeyRecord& record);
bool isHidden(const Reader& reader, uint8_t code);
// 1 when the record just read forwards is the zero unit that begins the zero
// filler ending the data (the reader then stands past the unit after it).
int zeroFillerEnd(const ReaderAccess& p, const KeyRecord& record);
int32_t findEndTime(const ReaderAccess& p);
// For a walk forwards that reads on until interval `interval` begins: when
// the reader stands at a record in the stretch that the last end-time walk
// saw and that interval begins there, passes over everything up to its mark
// without reading it, as readNext would (each unit one unit of work, the
// timer's safe point at the same units with the reader on each, the
// interval starts on the way noted); the reader then stands on the mark,
// for readNext to cross. False, with nothing done, otherwise.
bool passKnownMarks(const ReaderAccess& p, int interval);

// Fast passes for the search and the jump, which look at every record: they
// take, inside the block buffer, the run of records that readNext
// (readPrevious) would deliver next one by one, as long as each has a code
// other than `stopCode` and, forwards, a tick of at most `tickLimit` (-1
// takes none, 0xFFFF any). With the display filter hiding nothing they also
// take events with their units, extended keys, parameter records and skipped
// units (backwards marks too; forwards a mark ends the pass, as a walk may
// be looking for the start of its interval), pairing units as the reads do,
// where the units around them lie in the buffer; what they cannot tell there
// they leave to the reads. They stop before the unit at which the timer's
// safe point could run a callback, and after at most `unitsBeforeKeyPoll`
// units (the caller polls the keyboard after the unit that follows), so that
// the safe point and the poll see the same units and offsets as with readNext
// alone. Returns how many records were taken; the reader and `record` are
// then left as readNext (readPrevious) would have left them after the last.
constexpr int64_t kNoKeyPoll = INT64_MAX / 2;
int skipRecordsForwards(const ReaderAccess& p, KeyRecord& record, int64_t unitsBeforeKeyPoll,
                        int stopCode, int32_t tickLimit);
int skipRecordsBackwards(const ReaderAccess& p, KeyRecord& record, int64_t unitsBeforeKeyPoll,
                         int stopCode);

// Forgets the buffered bytes of the file, for a caller that has just changed
// the file under the reader; the next read takes them from the file again.
void discardReaderBuffer(const ReaderAccess& p);

}  // namespace tapvue
