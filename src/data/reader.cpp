// The record reader over a block buffer.
//
// Decisions on damaged data, kept the same in both directions:
// - A mark whose number is 600 or more is fatal; the values 8000h to FFFEh,
//   negative as signed numbers, are such numbers too and never index the mark
//   table. The table is written only for interval numbers 0 to 599, so a walk
//   backwards past more FFFFh marks than there are intervals only makes
//   timeHigh negative.
// - Units are read only inside the data area: a parameter record FDh F001h
//   whose continuation would lie past the end of the data ends the data, and
//   the zero-filler test looks at the next unit only when it is data.
// - The units that follow a 7Ch, 7Dh or 7Fh event belong to it, whatever
//   they hold: every walk (drawing, writing, searching, jumping, the end
//   time) takes them with their event, never as marks or records.
// - Reading backwards, which unit a unit belongs to is told locally, as
//   reading forwards would pair them: the second unit after a 7Dh event, the
//   unit after a 7Ch, 7Dh or 7Fh event, the continuation after FDh F001h, in
//   this order; an event or FDh unit that is itself a continuation does not
//   claim the units after it.
#include "data/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/block_file.h"
#include "pc98/clock.h"
#include "pc98/machine.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"

namespace tapvue {

namespace {

using namespace record;

struct Unit {
  uint8_t code = 0;
  uint16_t value = 0;
};

void countUnit(const ReaderAccess& p);
void oweEventUnits(Reader& r, uint8_t code, int32_t end);
uint16_t tickBeforeUnit(const ReaderAccess& p, int32_t offset);

// The record's place and time, once its code and tick are known; the reader
// stands past its last unit.
void placeRecord(const Reader& r, KeyRecord& record) {
  record.interval = r.timeHigh;
  record.time = timeOf(record.tick, r.timeHigh);
  record.offset = r.recordStart;
  record.length = r.readerOffset - r.recordStart;
  record.extraRead = 0;
}

BlockFile blocksOf(const ReaderAccess& p) {
  BlockFile f;
  f.machine = &p.machine;
  f.handle = p.reader.readerHandle;
  f.buffer = &p.reader.blocks;
  f.fileSize = p.reader.fileSize;
  return f;
}

// To be asked after bytes were taken from the buffer and before they are
// used: whether they came from a mapped window past the end of a file cut
// short, and must be taken again (see windowCut).
inline bool cutUnder(const ReaderAccess& p) {
  return p.reader.blocks.view.cut() && giveUpCutWindow(blocksOf(p));
}

// The unit at `offset` from the buffer, when it holds all of it.
inline bool bufferedUnit(const Reader& r, int64_t offset, Unit& u) {
  const int64_t at = offset - r.blocks.start;
  if (at < 0 || at + 3 > r.blocks.size) return false;
  const uint8_t* b = r.blocks.data + at;
  u.code = b[0];
  u.value = static_cast<uint16_t>(b[1] | b[2] << 8);
  return true;
}

// Looks at the unit at `offset`, inside the data area; false when it is not
// whole there or in the file.
bool peekUnit(const ReaderAccess& p, int64_t offset, Unit& u) {
  const Reader& r = p.reader;
  if (offset < r.dataStart || offset + 3 > r.dataEnd) return false;
  if (bufferedUnit(r, offset, u) && !cutUnder(p)) return true;
  uint8_t bytes[3];
  if (fetchBytes(blocksOf(p), offset, bytes, 3) != 3) return false;
  u.code = bytes[0];
  u.value = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
  return true;
}

// Takes the unit at `offset`: every unit taken counts as work of the reader.
bool unitAt(const ReaderAccess& p, int64_t offset, Unit& u) {
  if (!peekUnit(p, offset, u)) return false;
  countUnit(p);
  return true;
}

[[noreturn]] void unsupportedInterval(const ReaderAccess& p, const Unit& mark) {
  printText(p.machine, "１００時間以上はサポートしていません");
  printFormat(p.machine, "\nlseek=%lx,tq=[%x,%x]",
              static_cast<unsigned long>(static_cast<uint32_t>(p.reader.readerOffset)),
              static_cast<unsigned>(mark.code), static_cast<unsigned>(mark.value));
  programExit(p.machine, 1);
}

void noteIntervalStart(const ReaderAccess& p, int interval, int32_t offset) {
  if (interval >= 0 && interval < kMarkTableSize)
    p.reader.markTable[static_cast<size_t>(interval)] = offset;
}

// A mark read forwards; readerOffset stands just past it.
void crossMarkForwards(const ReaderAccess& p, const Unit& mark) {
  const int interval = mark.value == kNextInterval ? p.reader.timeHigh + 1 : mark.value;
  if (interval >= kMarkTableSize) unsupportedInterval(p, mark);
  p.reader.timeHigh = static_cast<int16_t>(interval);
  noteIntervalStart(p, interval, p.reader.readerOffset);
}

// A mark read backwards; readerOffset stands just past it.
void crossMarkBackwards(const ReaderAccess& p, const Unit& mark) {
  int interval = p.reader.timeHigh;
  if (mark.value != kNextInterval) {
    interval = mark.value;
    if (interval >= kMarkTableSize) unsupportedInterval(p, mark);
  }
  noteIntervalStart(p, interval, p.reader.readerOffset);
  p.reader.timeHigh = static_cast<int16_t>(std::max(interval - 1, -0x8000));
}

// The filter bit that hides each code; kAlways for the units never shown.
constexpr uint32_t kAlways = 0x10000;
constexpr std::array<uint32_t, 256> kFilterBits = [] {
  std::array<uint32_t, 256> bits{};
  for (int code = kReleaseBit; code < 0x100; ++code) bits[code] = kFilterReleases;
  bits[kSkipped] = kAlways;
  bits[kMark] = kAlways;
  bits[kParameter] = kFilterParameters;
  bits[kEvent78] = kFilterEvent78;
  bits[kEvent79] = kFilterEvent79;
  bits[kEvent7A] = kFilterEvent7A;
  bits[kLabelledEvent] = kFilterLabelled;
  bits[kEvent7E] = kFilterEvent7E;
  bits[kEventF8] = kFilterEventF8;
  return bits;
}();

// Most units are ordinary records: not a mark, not a parameter record, not
// hidden. When the next one is such a unit and lies whole in the buffer and
// in the data area, the reader takes it here without the general walk; the
// result is the same as the walk's.
inline bool ordinaryCode(const Reader& r, uint8_t code) {
  return code < kParameter && extraBytesOf(code) == 0 && (kFilterBits[code] & r.filterFlags) == 0;
}

// Codes whose record takes the unit after them (a continuation or an
// event's unit), and the one that takes the second unit after it too.
inline bool takesNextUnit(uint8_t code) {
  return code == kParameter || extraBytesOf(code) > 0;
}
inline bool takesSecondUnit(uint8_t code) {
  return extraBytesOf(code) > kUnitBytes;
}

// Every unit taken counts as work and passes the timer's safe point, whose
// test for "nothing due" is inline.
void countUnit(const ReaderAccess& p) {
  p.machine.clock.work(1);
  p.machine.driver.timerSafePoint();
}

// How many units a fast pass may take: none past the point where the
// timer's safe point could run a callback (that unit is left to the
// unit-by-unit walk), and no more than the caller allows before its next
// key poll.
int64_t passBudget(const ReaderAccess& p, int64_t unitsBeforeKeyPoll) {
  return std::min(p.machine.driver.unitsBeforeCallbackCanRun(), unitsBeforeKeyPoll);
}

bool ordinaryUnitAhead(const ReaderAccess& p, Unit& u) {
  const Reader& r = p.reader;
  const int64_t offset = r.readerOffset;
  const int64_t at = offset - r.blocks.start;
  if (offset < r.dataStart || offset + 3 > r.dataEnd || at < 0 || at + 3 > r.blocks.size) {
    return false;
  }
  const uint8_t* b = r.blocks.data + at;
  u.code = b[0];
  u.value = static_cast<uint16_t>(b[1] | b[2] << 8);
  if (!ordinaryCode(r, u.code) || cutUnder(p)) return false;
  countUnit(p);
  return true;
}

// Backwards the unit before the one taken must be looked at too: when it is
// FDh F001h, the unit taken is the continuation of an extended key record.
// So must the unit before that: when it is a 7Dh event, the unit taken is
// the second of its units. Any of these cases is left to the general walk.
bool ordinaryUnitBehind(const ReaderAccess& p, Unit& u) {
  const Reader& r = p.reader;
  const int64_t offset = static_cast<int64_t>(r.recordStart) - 3;
  const int64_t at = offset - 6 - r.blocks.start;
  if (offset - 3 < r.dataStart || offset + 3 > r.dataEnd || at < 0 || at + 9 > r.blocks.size) {
    return false;
  }
  const uint8_t* b = r.blocks.data + at + 6;
  u.code = b[0];
  u.value = static_cast<uint16_t>(b[1] | b[2] << 8);
  const uint8_t before = b[-3];
  const uint8_t twoBefore = b[-6];
  if (!ordinaryCode(r, u.code) || takesNextUnit(before)) return false;
  // Two units back lies in the buffer; outside the data it claims nothing.
  if (offset - 6 >= r.dataStart && takesSecondUnit(twoBefore)) return false;
  if (cutUnder(p)) return false;
  countUnit(p);
  return true;
}

// Whether the unit at `offset` is the continuation of an extended key
// record, the unit before it being FDh F001h.
bool continuationAt(const ReaderAccess& p, int64_t offset) {
  Unit before;
  return peekUnit(p, offset - 3, before) && before.code == kParameter &&
         before.value == kExtendedKey;
}

// How the unit at `offset` belongs to a record, told locally as reading
// backwards must (see the top of this file).
enum class Belonging { kOwn, kContinuation, kEventUnit };
struct UnitPlace {
  Belonging belonging = Belonging::kOwn;
  int32_t recordStart = 0;  // of the record it belongs to
};
UnitPlace placeOfUnit(const ReaderAccess& p, int32_t offset) {
  Unit u;
  if (peekUnit(p, offset - 6, u) && takesSecondUnit(u.code) && !continuationAt(p, offset - 6))
    return {Belonging::kEventUnit, offset - 6};
  if (peekUnit(p, offset - 3, u)) {
    if (u.code == kParameter && u.value == kExtendedKey)
      return {Belonging::kContinuation, offset - 3};
    if (extraBytesOf(u.code) > 0 && !continuationAt(p, offset - 3))
      return {Belonging::kEventUnit, offset - 3};
  }
  return {Belonging::kOwn, offset};
}

// The codes at which the fast passes stop, for the display filter in force
// and the code looked for: anything but an ordinary record, and that code.
// Backwards also the codes that make the unit after them part of their
// record (FDh, which may begin an extended key record; 7Ch, 7Dh and 7Fh,
// whose units go with them) and the one that makes the second unit after
// it part of it (7Dh): a run stops there and readPrevious decides.
const PassStops& passStops(Reader& r, int stopCode) {
  PassStops& t = r.passStops;
  if (t.valid && t.filterFlags == r.filterFlags && t.stopCode == stopCode) return t;
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    t.unit[static_cast<size_t>(code)] = !ordinaryCode(r, c) || code == stopCode;
    t.before[static_cast<size_t>(code)] = takesNextUnit(c);
    t.twoBefore[static_cast<size_t>(code)] = takesSecondUnit(c);
  }
  t.filterFlags = r.filterFlags;
  t.stopCode = stopCode;
  t.valid = true;
  return t;
}

inline int32_t tickAt(const uint8_t* u) {
  return u[1] | u[2] << 8;
}

// Sixteen units (48 bytes) at a time: which of their code bytes meet a test.
// The code bytes of a unit-aligned 48-byte stretch lie at every third byte;
// these are their places within its three 16-byte parts.
constexpr int kUnitsPerBlock = 16;
#if defined(__SSE2__)
constexpr int kCodePlaces[3] = {0x9249, 0x4924, 0x2492};

// Which of the sixteen units from `u` on have a code of FDh or above, one of
// 7Ch, 7Dh and 7Fh (the events with units of their own) or the code
// `stopCode` (-1: none): the stops of the passes when the display filter
// hides nothing. Bit 3i stands for unit i.
inline uint64_t stopsIn16(const uint8_t* u, int stopCode) {
  const __m128i high = _mm_set1_epi8(static_cast<char>(kParameter));
  const __m128i code = _mm_set1_epi8(static_cast<char>(stopCode));
  const __m128i three = _mm_set1_epi8(3);
  const __m128i events = _mm_set1_epi8(0x7F);
  const __m128i plainEvent = _mm_set1_epi8(kEvent7E);
  uint64_t hits = 0;
  for (int part = 0; part < 3; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16 * part));
    __m128i stop = _mm_cmpeq_epi8(_mm_max_epu8(v, high), v);
    stop = _mm_or_si128(stop, _mm_andnot_si128(_mm_cmpeq_epi8(v, plainEvent),
                                               _mm_cmpeq_epi8(_mm_or_si128(v, three), events)));
    if (stopCode >= 0) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, code));
    hits |= static_cast<uint64_t>(_mm_movemask_epi8(stop) & kCodePlaces[part]) << (16 * part);
  }
  return hits;
}

// Whether any of the sixteen units from `u` on is a mark (FFh) or an FDh
// unit: the stops of the end-time walk.
inline bool anyMarkOrParameterIn16(const uint8_t* u) {
  const __m128i two = _mm_set1_epi8(2);
  const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
  int hits = 0;
  for (int part = 0; part < 3; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16 * part));
    hits |= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, two), all)) & kCodePlaces[part];
  }
  return hits != 0;
}

// A first look at 64 units (192 bytes) at a time, for the long runs between
// stops: whether any of them may be a stop of the passes when the display
// filter hides nothing (FCh and above, 7Ch to 7Fh, or `stopCode`), or, for
// the end-time walk, a mark or an FDh unit. A break of key 7Ch (FCh) is taken
// in only to keep the test short: the exact tests that follow tell it apart.
constexpr int kUnitsPerLook = 64;
// 7Fh at the code bytes of each 16-byte part of a 48-byte stretch, 0 at the
// others: masked so, a code byte is FCh or above or one of 7Ch to 7Fh exactly
// when it comes to 7Ch or more, and the other bytes come to 0.
alignas(16) constexpr uint8_t kLowCodeBits[3][16] = {
    {0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F},
    {0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0},
    {0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0, 0x7F, 0, 0}};
inline bool mayStopInLook(const uint8_t* u, int stopCode) {
  __m128i low[3];
  for (int part = 0; part < 3; ++part)
    low[part] = _mm_load_si128(reinterpret_cast<const __m128i*>(kLowCodeBits[part]));
  // No code to look for: FFh, which is a stop anyway.
  const __m128i code = _mm_set1_epi8(static_cast<char>(stopCode < 0 ? 0xFF : stopCode));
  // The largest masked code byte, and where a byte is the code looked for.
  __m128i largest = _mm_setzero_si128();
  __m128i found[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  for (int stretch = 0; stretch < kUnitsPerLook / kUnitsPerBlock; ++stretch) {
    for (int part = 0; part < 3; ++part) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 48 * stretch + 16 * part));
      largest = _mm_max_epu8(largest, _mm_and_si128(v, low[part]));
      found[part] = _mm_or_si128(found[part], _mm_cmpeq_epi8(v, code));
    }
  }
  const __m128i top = _mm_set1_epi8(0x7C);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(largest, top), largest)) != 0) return true;
  return ((_mm_movemask_epi8(found[0]) & kCodePlaces[0]) |
          (_mm_movemask_epi8(found[1]) & kCodePlaces[1]) |
          (_mm_movemask_epi8(found[2]) & kCodePlaces[2])) != 0;
}
// FDh at the code bytes, 0 at the others: masked so, a code byte is FDh or
// FFh exactly when it comes to FDh, and no byte comes to more.
alignas(16) constexpr uint8_t kMarkCodeBits[3][16] = {
    {0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD},
    {0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0},
    {0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0, 0xFD, 0, 0}};
inline bool anyMarkOrParameterInLook(const uint8_t* u) {
  __m128i mask[3];
  for (int part = 0; part < 3; ++part)
    mask[part] = _mm_load_si128(reinterpret_cast<const __m128i*>(kMarkCodeBits[part]));
  __m128i largest = _mm_setzero_si128();
  for (int stretch = 0; stretch < kUnitsPerLook / kUnitsPerBlock; ++stretch) {
    for (int part = 0; part < 3; ++part) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 48 * stretch + 16 * part));
      largest = _mm_max_epu8(largest, _mm_and_si128(v, mask[part]));
    }
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(largest, _mm_set1_epi8(static_cast<char>(0xFD)))) != 0;
}
#else
inline uint64_t stopsIn16(const uint8_t* u, int stopCode) {
  uint64_t hits = 0;
  for (int i = 0; i < kUnitsPerBlock; ++i) {
    const bool stop = u[3 * i] >= kParameter || extraBytesOf(u[3 * i]) > 0 || u[3 * i] == stopCode;
    hits |= static_cast<uint64_t>(stop) << (3 * i);
  }
  return hits;
}
inline bool anyMarkOrParameterIn16(const uint8_t* u) {
  bool any = false;
  for (int i = 0; i < kUnitsPerBlock; ++i) any |= (u[3 * i] | 2) == 0xFF;
  return any;
}
constexpr int kUnitsPerLook = kUnitsPerBlock;
inline bool mayStopInLook(const uint8_t* u, int stopCode) {
  return stopsIn16(u, stopCode) != 0;
}
inline bool anyMarkOrParameterInLook(const uint8_t* u) {
  return anyMarkOrParameterIn16(u);
}
#endif

}  // namespace

namespace {

inline bool extendedKeyUnit(const uint8_t* u) {
  return u[0] == kParameter && tickAt(u) == kExtendedKey;
}

// The record that readNext makes of the unit at `u` (and the one after it,
// for an extended key) when the display filter hides nothing, for the units
// that the pass over ordinary records stops at: an event with units of its
// own, an extended key, a parameter record or a skipped unit. Marks are left
// to readNext: a walk forwards may want to stop at the start of an interval.
// Cases the general walk is better left with (a plain parameter record with
// the tick before it not known, an extended key whose continuation is not
// at hand in the data and the buffer) give kUndecided.
struct RecordAhead {
  enum Kind : uint8_t { kUndecided, kHidden, kRecord } kind = kUndecided;
  int units = 0;       // its own, from `u` on
  int eventUnits = 0;  // those that follow an event, counted as the reader reads on
  uint8_t code = 0;
  uint16_t tick = 0;
  bool setsTickBefore = true;  // all but a plain parameter record
  bool setsParam = false;
  bool setsExtCode = false;
  uint16_t param = 0;
  uint8_t extCode = 0;
};

// `room`: the units from `u` on that lie whole in the data and the buffer;
// `dataRoom`: those in the data.
inline RecordAhead recordAhead(const uint8_t* u, int64_t room, int64_t dataRoom,
                               bool tickBeforeKnown, uint16_t tickBefore) {
  RecordAhead a;
  a.code = u[0];
  a.tick = static_cast<uint16_t>(tickAt(u));
  a.units = 1;
  if (u[0] == kMark) return a;
  if (u[0] == kSkipped) {
    a.kind = RecordAhead::kHidden;
    return a;
  }
  if (u[0] == kParameter) {
    a.setsParam = true;
    a.param = a.tick;
    if (a.param == kExtendedKey) {
      if (room < 2) return a;
      a.units = 2;
      a.tick = static_cast<uint16_t>(tickAt(u + 3));
      a.setsExtCode = true;
      a.extCode = u[3];
    } else {
      // No time of its own: that of the unit before it.
      if (!tickBeforeKnown) return a;
      a.tick = tickBefore;
      a.setsTickBefore = false;
    }
  } else if (extraBytesOf(u[0]) > 0) {
    // Its units go with it, as far as the data goes.
    a.eventUnits =
        static_cast<int>(std::clamp<int64_t>(dataRoom - 1, 0, extraBytesOf(u[0]) / kUnitBytes));
  }
  a.kind = RecordAhead::kRecord;
  return a;
}

}  // namespace

int skipRecordsForwards(const ReaderAccess& p, KeyRecord& record, int64_t unitsBeforeKeyPoll,
                        int stopCode, int32_t tickLimit) {
  Reader& r = p.reader;
  // Units owed by an event are counted one by one by readNext first.
  if (r.owedUnits > 0) return 0;
  const int64_t offset = r.readerOffset;
  const int64_t at = offset - r.blocks.start;
  if (offset < r.dataStart || at < 0) return 0;
  const int64_t inBuffer = (r.blocks.size - at) / 3;
  const int64_t inData = (static_cast<int64_t>(r.dataEnd) - offset) / 3;
  const int64_t most = std::min({inBuffer, inData, passBudget(p, unitsBeforeKeyPoll)});
  if (most <= 0) return 0;
  const uint8_t* const stops = passStops(r, stopCode).unit.data();
  const uint8_t* const first = r.blocks.data + at;
  const uint8_t* const end = first + 3 * most;
  const uint8_t* const bufferEnd = r.blocks.data + r.blocks.size;

  // Where the reader is left: past the last record taken, with what the
  // units taken up to it left in the record and the reader. Skipped units
  // taken after it are given back.
  struct Taken {
    const uint8_t* start = nullptr;  // its first unit
    const uint8_t* next = nullptr;   // the unit after it and the units it owes
    uint8_t code = 0;
    uint16_t tick = 0;
    uint16_t tickBefore = 0;
    int eventUnits = 0;
  } taken;
  taken.next = first;
  uint16_t param = record.param;
  uint8_t extCode = record.extCode;
  uint16_t takenParam = param;
  uint8_t takenExtCode = extCode;
  uint16_t tickBefore = r.tickBefore;
  bool tickBeforeKnown = r.tickBeforeKnown;
  int64_t records = 0;

  const uint8_t* u = first;
  for (;;) {
    const uint8_t* const runStart = u;
    if (tickLimit >= 0xFFFF) {
      if (r.filterFlags == 0) {
        while (end - u >= 3 * kUnitsPerLook && !mayStopInLook(u, stopCode)) u += 3 * kUnitsPerLook;
        // Then sixteen at a time up to the block with the first stop, and
        // straight to that stop: the exact tests below begin there.
        // The last units before `end`, fewer than sixteen, are looked at the
        // same way when the buffer holds sixteen from there.
        while (u < end && bufferEnd - u >= 3 * kUnitsPerBlock) {
          uint64_t hits = stopsIn16(u, stopCode);
          const int64_t left = (end - u) / 3;
          if (left < kUnitsPerBlock) hits &= (uint64_t{1} << (3 * left)) - 1;
          if (hits != 0) {
            u += std::countr_zero(hits);
            break;
          }
          u += 3 * std::min<int64_t>(left, kUnitsPerBlock);
        }
      }
      while (end - u >= 12 && !(stops[u[0]] | stops[u[3]] | stops[u[6]] | stops[u[9]])) u += 12;
      while (u < end && !stops[u[0]]) u += 3;
    } else {
      while (u < end && !stops[u[0]] && tickAt(u) <= tickLimit) u += 3;
    }
    if (u != runStart) {
      // A run of ordinary records, the last of them just before `u`.
      records += (u - runStart) / 3;
      const uint8_t* const last = u - 3;
      tickBefore = static_cast<uint16_t>(tickAt(last));
      tickBeforeKnown = true;
      taken = {last, u, last[0], tickBefore, tickBefore, 0};
      takenParam = param;
      takenExtCode = extCode;
    }
    // At a unit that the run stops at: its record is taken here too when it
    // can be told from the units in the buffer, is not of the code looked
    // for, is not later than the tick limit and fits in what the pass may
    // take.
    if (r.filterFlags != 0 || u >= end) break;
    // The units from `u` on in the data, and those also in the buffer.
    const int64_t dataRoom = inData - (u - first) / 3;
    const int64_t room = std::min<int64_t>(dataRoom, (bufferEnd - u) / 3);
    const RecordAhead a = recordAhead(u, room, dataRoom, tickBeforeKnown, tickBefore);
    if (a.kind == RecordAhead::kUndecided) break;
    const uint8_t* const next = u + 3 * (a.units + a.eventUnits);
    if (next > end) break;
    if (a.kind == RecordAhead::kRecord && (a.code == stopCode || a.tick > tickLimit)) break;
    if (a.setsParam) param = a.param;
    if (a.setsExtCode) extCode = a.extCode;
    if (a.setsTickBefore) {
      tickBefore = a.tick;
      tickBeforeKnown = true;
    }
    if (a.kind == RecordAhead::kRecord) {
      ++records;
      taken = {u, next, a.code, a.tick, tickBefore, a.eventUnits};
      takenParam = param;
      takenExtCode = extCode;
    }
    u = next;
  }
  if (records == 0) return 0;
  if (cutUnder(p)) return 0;
  const int64_t start = r.blocks.start + (taken.start - r.blocks.data);
  const int64_t next = r.blocks.start + (taken.next - r.blocks.data);
  record.code = taken.code;
  record.tick = taken.tick;
  record.param = takenParam;
  record.extCode = takenExtCode;
  r.recordStart = static_cast<int32_t>(start);
  r.readerOffset = static_cast<int32_t>(next);
  r.tickBefore = taken.tickBefore;
  r.tickBeforeKnown = true;
  placeRecord(r, record);
  if (taken.eventUnits > 0) {
    // The units of the event taken last are counted once the reader reads
    // on, as readNext leaves them; its length has them.
    r.owedFrom = static_cast<int32_t>(next - kUnitBytes * taken.eventUnits);
    r.owedUnits = taken.eventUnits;
  }
  p.machine.clock.work((next - offset) / kUnitBytes - taken.eventUnits);
  return static_cast<int>(records);
}

namespace {

// The units below a unit that the backward pass needs to tell its record
// without the general walk: the unit's own record may begin two units down,
// and a parameter record's tick is found up to three units further.
constexpr int kUnitsLookedBelow = 5;

// The record that readPrevious makes of the unit at `u` and those below it
// when the display filter hides nothing, for the units that the pass over
// ordinary records stops at: the units of an event, an extended key, a
// parameter record, a mark or a skipped unit, or a unit after one of them.
// The five units below `u` must lie in the data and in the buffer. Cases the
// general walk is better left with (a mark of 600 or more, a record whose
// units it does not pair as here) give kUndecided.
struct RecordBehind {
  enum Kind : uint8_t { kUndecided, kHidden, kRecord } kind = kUndecided;
  int units = 0;  // from `u` down
  uint8_t code = 0;
  uint16_t tick = 0;
  bool setsTickBefore = true;  // all but a plain parameter record
  bool setsParam = false;
  bool setsExtCode = false;
  uint16_t param = 0;
  uint8_t extCode = 0;
};

inline RecordBehind recordBehind(const uint8_t* u) {
  RecordBehind b;
  const uint8_t* const one = u - 3;
  const uint8_t* const two = u - 6;
  if (takesSecondUnit(two[0]) && !extendedKeyUnit(u - 9)) {
    // The second unit after a 7Dh event: the event with both its units.
    b.kind = RecordBehind::kRecord;
    b.units = 3;
    b.code = two[0];
    b.tick = static_cast<uint16_t>(tickAt(two));
    return b;
  }
  if (extendedKeyUnit(one)) {
    b.kind = RecordBehind::kRecord;
    b.units = 2;
    b.code = kParameter;
    b.tick = static_cast<uint16_t>(tickAt(u));
    b.setsParam = true;
    b.param = kExtendedKey;
    b.setsExtCode = true;
    b.extCode = u[0];
    return b;
  }
  if (extraBytesOf(one[0]) > 0 && !extendedKeyUnit(two)) {
    // An event's unit. A 7Dh event one unit down has its second unit above
    // `u`, which only the end of the data or a seek can have left alone.
    if (takesSecondUnit(one[0])) return b;
    b.kind = RecordBehind::kRecord;
    b.units = 2;
    b.code = one[0];
    b.tick = static_cast<uint16_t>(tickAt(one));
    return b;
  }
  // A record of its own.
  b.units = 1;
  b.code = u[0];
  b.tick = static_cast<uint16_t>(tickAt(u));
  if (u[0] == kMark || u[0] == kSkipped) {
    b.kind = RecordBehind::kHidden;
    return b;
  }
  if (extraBytesOf(u[0]) > 0) return b;  // an event whose units lie above
  if (u[0] == kParameter) {
    if (tickAt(u) == kExtendedKey) return b;  // its continuation lies above
    b.setsParam = true;
    b.param = static_cast<uint16_t>(tickAt(u));
    b.setsTickBefore = false;
    // No time of its own: that of the unit below, told as the walk tells
    // the unit's place (see tickBeforeUnit).
    const uint8_t* const three = u - 9;
    if (takesSecondUnit(three[0]) && !extendedKeyUnit(u - 12)) {
      b.tick = static_cast<uint16_t>(tickAt(three));
    } else if (extendedKeyUnit(two)) {
      b.tick = static_cast<uint16_t>(tickAt(one));
    } else if (extraBytesOf(two[0]) > 0 && !extendedKeyUnit(three)) {
      b.tick = static_cast<uint16_t>(tickAt(two));
    } else if (one[0] != kParameter) {
      b.tick = static_cast<uint16_t>(tickAt(one));
    } else {
      return b;  // another parameter record below: left to the walk
    }
  }
  b.kind = RecordBehind::kRecord;
  return b;
}

}  // namespace

int skipRecordsBackwards(const ReaderAccess& p, KeyRecord& record, int64_t unitsBeforeKeyPoll,
                         int stopCode) {
  Reader& r = p.reader;
  // The two units before the one taken are looked at too, as readPrevious
  // does: the first must be data, and both in the buffer.
  const int64_t offset = static_cast<int64_t>(r.recordStart) - 3;
  const int64_t at = offset - r.blocks.start;
  if (offset + 3 > r.dataEnd || at < 6 || at + 3 > r.blocks.size) return 0;
  const int64_t inBuffer = (at - 3) / 3;
  const int64_t inData = (offset - r.dataStart) / 3;
  const int64_t most = std::min({inBuffer, inData, passBudget(p, unitsBeforeKeyPoll)});
  if (most <= 0) return 0;
  const PassStops& t = passStops(r, stopCode);
  const uint8_t* const stops = t.unit.data();
  const uint8_t* const before = t.before.data();
  const uint8_t* const twoBefore = t.twoBefore.data();
  const uint8_t* const first = r.blocks.data + at;
  const uint8_t* const end = first - 3 * most;
  // Units from here up may be told by recordBehind: the units it looks at
  // below them lie in the data and in the buffer.
  const int64_t decidable =
      std::max<int64_t>(0, static_cast<int64_t>(r.dataStart) - r.blocks.start) +
      kUnitBytes * kUnitsLookedBelow;
  auto stopsAt = [&](const uint8_t* v) { return stops[v[0]] | before[v[-3]] | twoBefore[v[-6]]; };

  // Where the reader is left: the last record taken, with what the units
  // taken up to it left in the record and the reader. Units taken past it
  // (marks and skipped units) are given back.
  struct Taken {
    const uint8_t* below = nullptr;  // the unit under the record
    const uint8_t* top = nullptr;    // its highest unit
    uint8_t code = 0;
    uint16_t tick = 0;
    uint16_t tickBefore = 0;
    int16_t timeHigh = 0;
    int marks = 0;
  } taken;
  taken.below = first;
  uint16_t param = record.param;
  uint8_t extCode = record.extCode;
  uint16_t takenParam = param;
  uint8_t takenExtCode = extCode;
  uint16_t tickBefore = r.tickBefore;
  int16_t timeHigh = r.timeHigh;
  // The interval starts of the marks crossed, noted once the reader is set.
  struct MarkSeen {
    int interval;
    int64_t end;  // offset just past the mark
  };
  std::array<MarkSeen, 8> marks{};
  int markCount = 0;
  int64_t records = 0;

  const uint8_t* u = first;
  for (;;) {
    const uint8_t* const runTop = u;
    if (r.filterFlags == 0) {
      // Sixteen units at a time: none of FDh or above, an event with units
      // of its own or the code looked for, and none such before the lowest.
      while (u - end >= 3 * kUnitsPerLook &&
             !mayStopInLook(u - 3 * (kUnitsPerLook - 1), stopCode) &&
             !(before[u[-3 * kUnitsPerLook]] | twoBefore[u[-3 * kUnitsPerLook - 3]])) {
        u -= 3 * kUnitsPerLook;
      }
      // Then sixteen at a time down to the block with the highest stop, and
      // to two units above that stop (the units that the stop's record may
      // take with it stop too): the exact tests below begin there.
      // The last units above `end`, fewer than sixteen, are looked at the
      // same way when the buffer holds sixteen below the highest of them.
      while (u > end && u - r.blocks.data >= 3 * (kUnitsPerBlock - 1)) {
        const uint8_t* const lowest = u - 3 * (kUnitsPerBlock - 1);
        uint64_t hits = stopsIn16(lowest, stopCode);
        const int64_t left = std::min<int64_t>((u - end) / 3, kUnitsPerBlock);
        hits &= ~((uint64_t{1} << (3 * (kUnitsPerBlock - left))) - 1);
        if (hits != 0) {
          u = std::min(u, lowest + (63 - std::countl_zero(hits)) + 6);
          break;
        }
        const uint8_t* const below = u - 3 * left;  // the unit under the lowest taken
        if (before[below[0]] | twoBefore[below[-3]]) break;
        u = below;
      }
    }
    while (u - end >= 12 && !(stopsAt(u) | stopsAt(u - 3) | stopsAt(u - 6) | stopsAt(u - 9)))
      u -= 12;
    while (u > end && !stopsAt(u)) u -= 3;
    if (u != runTop) {
      // A run of ordinary records, the last of them just above `u`.
      records += (runTop - u) / 3;
      taken = {u,
               u + 3,
               u[3],
               static_cast<uint16_t>(tickAt(u + 3)),
               static_cast<uint16_t>(tickAt(u + 3)),
               timeHigh,
               markCount};
      takenParam = param;
      takenExtCode = extCode;
    }
    // At a unit that the run stops at: the record it belongs to is taken
    // here too when it can be told from the units in the buffer, is not of
    // the code looked for and fits in what the pass may take.
    if (r.filterFlags != 0 || u <= end || u - r.blocks.data < decidable) break;
    const RecordBehind b = recordBehind(u);
    if (b.kind == RecordBehind::kUndecided) break;
    const uint8_t* const below = u - 3 * b.units;
    if (below < end) break;
    if (b.setsParam) param = b.param;
    if (b.setsExtCode) extCode = b.extCode;
    if (b.setsTickBefore) tickBefore = b.tick;
    if (b.kind == RecordBehind::kHidden) {
      if (b.code == kMark) {
        // As crossMarkBackwards: a numbered mark of 600 or more ends the
        // program, from the general walk.
        const uint16_t value = static_cast<uint16_t>(tickAt(u));
        int interval = timeHigh;
        if (value != kNextInterval) interval = value;
        if (interval >= kMarkTableSize || markCount == static_cast<int>(marks.size())) break;
        marks[static_cast<size_t>(markCount++)] = {interval,
                                                   r.blocks.start + (u - r.blocks.data) + 3};
        timeHigh = static_cast<int16_t>(std::max(interval - 1, -0x8000));
      }
      u = below;
      continue;
    }
    if (b.code == stopCode) break;
    ++records;
    taken = {below, u, b.code, b.tick, tickBefore, timeHigh, markCount};
    takenParam = param;
    takenExtCode = extCode;
    u = below;
  }
  if (records == 0) return 0;
  if (cutUnder(p)) return 0;
  const int64_t n = (first - taken.below) / 3;
  for (int i = 0; i < taken.marks; ++i) {
    const MarkSeen& m = marks[static_cast<size_t>(i)];
    noteIntervalStart(p, m.interval, static_cast<int32_t>(m.end));
  }
  record.code = taken.code;
  record.tick = taken.tick;
  record.param = takenParam;
  record.extCode = takenExtCode;
  r.timeHigh = taken.timeHigh;
  r.recordStart = static_cast<int32_t>(r.blocks.start + (taken.below - r.blocks.data) + 3);
  r.readerOffset = static_cast<int32_t>(r.blocks.start + (taken.top - r.blocks.data) + 3);
  r.owedUnits = 0;
  if (extraBytesOf(taken.code) > 0) {
    // An event's units: the reader stands past them, and reading on
    // forwards counts them as if it read them.
    oweEventUnits(r, taken.code, r.recordStart + kUnitBytes);
    r.readerOffset = r.recordStart + kUnitBytes * (1 + r.owedUnits);
  }
  r.tickBefore = taken.tickBefore;
  r.tickBeforeKnown = false;
  placeRecord(r, record);
  p.machine.clock.work(n);
  return static_cast<int>(records);
}

namespace {

// The backward walk of findEndTime over the units that are neither marks nor
// at the anchor, inside the block buffer and before the next tick of work:
// each unit counts as one, an extended key record with its continuation as
// one. Returns the offset of the next unit for the walk to look at.
int32_t passUnitsBackwards(const ReaderAccess& p, int32_t at, int32_t anchorOffset) {
  const Reader& r = p.reader;
  // The lowest unit the pass may look at: above the anchor, with the unit
  // before it in the data and in the buffer.
  const int64_t low = std::max({static_cast<int64_t>(anchorOffset),
                                static_cast<int64_t>(r.dataStart) + 3, r.blocks.start + 3});
  if (at < low || static_cast<int64_t>(at) + 3 > r.dataEnd ||
      static_cast<int64_t>(at) + 3 > r.blocks.start + r.blocks.size) {
    return at;
  }
  const int64_t room = passBudget(p, kNoKeyPoll);
  const int32_t from = at;
  int64_t counted = 0;
  while (counted < room && at >= low) {
    const uint8_t* u = r.blocks.data + (at - r.blocks.start);
    // Sixteen units (the lowest of which follows the seventeenth), or four,
    // at a time while none is a mark and none follows an FDh unit.
    if (room - counted >= kUnitsPerLook && at - 3 * kUnitsPerLook >= low &&
        !anyMarkOrParameterInLook(u - 3 * (kUnitsPerLook - 1)) &&
        u[-3 * kUnitsPerLook] != kParameter) {
      at -= 3 * kUnitsPerLook;
      counted += kUnitsPerLook;
      continue;
    }
    if (room - counted >= kUnitsPerBlock && at - 3 * kUnitsPerBlock >= low &&
        !anyMarkOrParameterIn16(u - 3 * (kUnitsPerBlock - 1)) &&
        u[-3 * kUnitsPerBlock] != kParameter) {
      at -= 3 * kUnitsPerBlock;
      counted += kUnitsPerBlock;
      continue;
    }
    if (room - counted >= 4 && at - 9 >= low &&
        !((u[0] == kMark) | (u[-3] == kMark) | (u[-6] == kMark) | (u[-9] == kMark) |
          (u[-3] == kParameter) | (u[-6] == kParameter) | (u[-9] == kParameter) |
          (u[-12] == kParameter))) {
      at -= 12;
      counted += 4;
      continue;
    }
    // Every FFh unit is left to the walk, which tells a mark from a unit of
    // another record; after a plain FDh unit it is a mark all the same.
    if (u[0] == kMark) break;
    if (u[-3] == kParameter && tickAt(u - 3) == kExtendedKey) {
      if (at - 3 < low) break;
      at -= 6;  // a continuation, and the record it belongs to
    } else {
      at -= 3;
    }
    ++counted;
  }
  if (cutUnder(p)) return from;
  p.machine.clock.work(counted);
  return at;
}

}  // namespace

void openReader(const ReaderAccess& p, int handle, int32_t dataStart, int32_t dataEnd) {
  Reader& r = p.reader;
  r.readerHandle = handle;
  r.dataStart = dataStart;
  r.dataEnd = dataEnd;
  r.markTable.fill(kUnknownOffset);
  r.markTable[0] = dataStart;
  clearBlocks(r.blocks);
  r.blocks.mapWindows = r.mapFile;
  r.fileSize = dosFileSize(p.machine, handle);
  r.seenMarks.known = false;
  seekTo(p, dataStart, r.timeHigh);
}

void seekTo(Reader& reader, int32_t offset, int16_t high) {
  reader.readerOffset = offset;
  reader.recordStart = static_cast<int32_t>(static_cast<int64_t>(offset) - 3);
  reader.timeHigh = high;
  reader.tickBeforeKnown = false;
  reader.owedUnits = 0;
}

ReaderPlace readerPlace(const Reader& r) {
  return ReaderPlace{r.recordStart,     r.readerOffset, r.timeHigh, r.tickBefore,
                     r.tickBeforeKnown, r.owedUnits,    r.owedFrom};
}

void returnTo(Reader& r, const ReaderPlace& place) {
  r.recordStart = place.recordStart;
  r.readerOffset = place.readerOffset;
  r.timeHigh = place.timeHigh;
  r.tickBefore = place.tickBefore;
  r.tickBeforeKnown = place.tickBeforeKnown;
  r.owedUnits = place.owedUnits;
  r.owedFrom = place.owedFrom;
}

void setTickBefore(Reader& reader, uint16_t tick) {
  reader.tickBefore = tick;
  reader.tickBeforeKnown = true;
}

void discardReaderBuffer(const ReaderAccess& p) {
  clearBlocks(p.reader.blocks);
  p.reader.blocks.mapWindows = p.reader.mapFile;
  p.reader.seenMarks.known = false;
  if (p.reader.readerHandle > 0) p.reader.fileSize = dosFileSize(p.machine, p.reader.readerHandle);
}

namespace {

// The units after an event just delivered, which reach up to `end` (as far
// as the data goes): passed over, to be counted as work once the reader
// reads on forwards.
void oweEventUnits(Reader& r, uint8_t code, int32_t end) {
  const int64_t room = (static_cast<int64_t>(r.dataEnd) - end) / kUnitBytes;
  r.owedFrom = end;
  r.owedUnits = static_cast<int>(std::clamp<int64_t>(room, 0, extraBytesOf(code) / kUnitBytes));
}

// Counts the units owed, each as a unit of work with the reader standing on
// it, as reading them one by one would.
void payOwedUnits(const ReaderAccess& p) {
  Reader& r = p.reader;
  if (r.owedUnits == 0) return;
  const int32_t end = r.readerOffset;
  const int count = r.owedUnits;
  r.owedUnits = 0;
  for (int i = 0; i < count; ++i) {
    r.readerOffset = r.owedFrom + kUnitBytes * i;
    countUnit(p);
  }
  r.readerOffset = end;
}

// The next visible record; with `takeUnits` the units after a 7Ch, 7Dh or
// 7Fh event are taken with it, else they are left for the caller.
int nextRecord(const ReaderAccess& p, KeyRecord& record, bool takeUnits) {
  Reader& r = p.reader;
  payOwedUnits(p);
  if (Unit ahead; ordinaryUnitAhead(p, ahead)) {
    r.recordStart = r.readerOffset;
    r.readerOffset += 3;
    record.code = ahead.code;
    record.tick = ahead.value;
    r.tickBefore = record.tick;
    r.tickBeforeKnown = true;
    placeRecord(r, record);
    return 0;
  }
  for (;;) {
    Unit u;
    if (!unitAt(p, r.readerOffset, u)) return -1;
    r.recordStart = r.readerOffset;
    r.readerOffset += 3;
    if (u.code == kMark) crossMarkForwards(p, u);
    record.code = u.code;
    const bool hidden = isHidden(p, u.code);
    if (u.code == kParameter) {
      record.param = u.value;
      if (u.value == kExtendedKey) {
        Unit next;
        if (!unitAt(p, r.readerOffset, next)) return -1;
        r.readerOffset += 3;
        record.extCode = next.code;
        record.tick = next.value;
        r.tickBefore = next.value;
        r.tickBeforeKnown = true;
      } else if (!hidden) {
        // No time of its own: that of the unit before it.
        if (!r.tickBeforeKnown) {
          r.tickBefore = tickBeforeUnit(p, r.recordStart);
          r.tickBeforeKnown = true;
        }
        record.tick = r.tickBefore;
      }
    } else {
      record.tick = u.value;
      r.tickBefore = u.value;
      r.tickBeforeKnown = true;
    }
    if (!hidden) {
      if (takeUnits && extraBytesOf(u.code) > 0) {
        oweEventUnits(r, u.code, r.readerOffset);
        r.readerOffset += r.owedUnits * kUnitBytes;
      }
      placeRecord(r, record);
      return 0;
    }
    // A hidden labelled event takes its label unit with it.
    if (u.code == kLabelledEvent && static_cast<int64_t>(r.readerOffset) + 3 <= r.dataEnd) {
      r.readerOffset += 3;
      countUnit(p);
    }
  }
}

}  // namespace

int readNext(const ReaderAccess& p, KeyRecord& record) {
  return nextRecord(p, record, true);
}

bool readRecord(const ReaderAccess& p, KeyRecord& record) {
  if (nextRecord(p, record, false) != 0) return false;
  const int count = extraBytesOf(record.code);
  if (count > 0) {
    // The bytes as the file holds them, also past the end of the data.
    record.extra.fill(0);
    record.extraRead = fetchBytes(blocksOf(p), p.reader.readerOffset, record.extra.data(), count);
    record.length += count;
  }
  return true;
}

void passExtras(const ReaderAccess& p, const KeyRecord& record) {
  const int count = extraBytesOf(record.code);
  if (count <= 0) return;
  p.reader.readerOffset = static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(p.reader.readerOffset) + count, INT32_MAX));
  p.machine.clock.work((count + 2) / 3);
  timerSafePoint(p.machine);
}

int readPrevious(const ReaderAccess& p, KeyRecord& record) {
  Reader& r = p.reader;
  r.owedUnits = 0;  // never counted, as the reader goes back past them
  if (Unit behind; ordinaryUnitBehind(p, behind)) {
    r.readerOffset = r.recordStart;
    r.recordStart -= 3;
    record.code = behind.code;
    record.tick = behind.value;
    r.tickBefore = record.tick;
    r.tickBeforeKnown = false;
    placeRecord(r, record);
    return 0;
  }
  for (;;) {
    if (static_cast<int64_t>(r.recordStart) - 3 < r.dataStart) return -1;
    const int32_t at = r.recordStart - 3;
    Unit u;
    if (!unitAt(p, at, u)) return -1;
    r.tickBeforeKnown = false;
    const UnitPlace place = placeOfUnit(p, at);
    Unit first;
    if (place.belonging == Belonging::kContinuation) {
      // The continuation of an extended key record: the pair is one record.
      p.machine.clock.work(1);
      r.recordStart = at - 3;
      r.readerOffset = at + 3;
      record.code = kParameter;
      record.param = kExtendedKey;
      record.extCode = u.code;
      record.tick = u.value;
      r.tickBefore = u.value;
    } else if (place.belonging == Belonging::kEventUnit && peekUnit(p, place.recordStart, first) &&
               first.code == kLabelledEvent && isHidden(p, kLabelledEvent)) {
      // The label unit of a hidden labelled event goes with it, as forwards.
      p.machine.clock.work(1);
      r.recordStart = at - 3;
      r.readerOffset = at + 3;
      continue;
    } else if (place.belonging == Belonging::kEventUnit && peekUnit(p, place.recordStart, first)) {
      // The units of an event go with it, counted one by one from the last
      // as if each were read, the reader standing past it.
      const int32_t end = at + 3;
      r.readerOffset = end;
      for (int32_t unit = at - 3; unit >= place.recordStart; unit -= 3) {
        countUnit(p);
        r.readerOffset = unit + 3;
      }
      r.recordStart = place.recordStart;
      r.readerOffset = end;
      record.code = first.code;
      record.tick = first.value;
      r.tickBefore = first.value;
    } else {
      r.recordStart = at;
      r.readerOffset = at + 3;
      if (u.code == kMark) crossMarkBackwards(p, u);
      record.code = u.code;
      if (u.code == kParameter) {
        record.param = u.value;
        // No time of its own: that of the unit before it, as read forwards.
        if (u.value != kExtendedKey && !isHidden(p, u.code))
          record.tick = tickBeforeUnit(p, r.recordStart);
      } else {
        record.tick = u.value;
        r.tickBefore = u.value;
      }
    }
    if (!isHidden(p, record.code)) {
      // An event's units: the reader stands past them, and reading on
      // forwards counts them as if it read them.
      if (extraBytesOf(record.code) > 0) {
        oweEventUnits(r, record.code, r.recordStart + kUnitBytes);
        r.readerOffset = r.recordStart + kUnitBytes * (1 + r.owedUnits);
      }
      placeRecord(r, record);
      return 0;
    }
  }
}

// A table rather than a switch: the codes of a recording vary from unit to
// unit, and a branch per code would be mispredicted most of the time.
bool isHidden(const Reader& reader, uint8_t code) {
  return (kFilterBits[code] & (reader.filterFlags | kAlways)) != 0;
}

int zeroFillerEnd(const ReaderAccess& p, const KeyRecord& record) {
  if (record.code != 0 || record.tick != 0) return 0;
  Reader& r = p.reader;
  Unit next;
  if (!unitAt(p, r.readerOffset, next)) return 0;
  if (next.code == 0) {
    r.recordStart = r.readerOffset;
    r.readerOffset += 3;
    return 1;
  }
  return 0;  // the reader still stands on the zero record
}

namespace {

// Whether the FFh unit at `offset` is a mark whichever way the units before
// it pair: the unit before it may take no unit with it, the one before that
// not two.
bool markBeyondDoubt(const ReaderAccess& p, int32_t offset) {
  Unit u;
  if (peekUnit(p, offset - 3, u) && takesNextUnit(u.code)) return false;
  return !(peekUnit(p, offset - 6, u) && takesSecondUnit(u.code));
}

}  // namespace

// The walk backwards cannot tell the number of an FFFFh mark, so the interval
// of the last record is counted instead: the FFFFh marks before it are
// counted back to the nearest unit whose interval is known, an explicitly
// numbered mark or a start already in the mark table (interval 0 at the start
// of the data at the latest).
int32_t findEndTime(const ReaderAccess& p) {
  Reader& r = p.reader;
  // Marks after the last record are crossed with the interval unknown (-1):
  // numbered ones still note their start, FFFFh ones note nothing.
  seekTo(p, static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r.dataEnd) + 3, INT32_MAX)),
         -1);
  KeyRecord last;
  if (readPrevious(p, last) != 0) {
    seekTo(p, r.dataStart, 0);
    return 0;
  }
  const int32_t lastStart = r.recordStart;
  const int32_t lastEnd = r.readerOffset;
  // The end time is the one reading forwards gives the last record.
  if (last.code == kParameter && last.param != kExtendedKey)
    last.tick = tickBeforeUnit(p, lastStart);

  // The latest known interval start at or before the last record.
  int anchorInterval = 0;
  int32_t anchorOffset = r.dataStart;
  for (int k = 0; k < kMarkTableSize; ++k) {
    const int32_t at = r.markTable[static_cast<size_t>(k)];
    if (at != kUnknownOffset && at <= lastStart && at > anchorOffset) {
      anchorOffset = at;
      anchorInterval = k;
    }
  }

  // The FFFFh marks met on the way, for a walk forwards over the same
  // stretch; the walk knows all of them when it reaches an interval start.
  SeenMarks& seen = r.seenMarks;
  seen.known = false;
  seen.starts.clear();
  seen.to = lastStart;
  bool seenAll = false;
  bool seenUnsure = false;
  size_t seenSure = 0;  // marks seen before the first unsure unit
  int interval = -1;
  int counted = 0;
  for (int32_t at = lastStart - 3; interval < 0; at -= 3) {
    at = passUnitsBackwards(p, at, anchorOffset);
    if (at + 3 <= anchorOffset) {
      interval = anchorInterval + counted;
      seen.from = anchorOffset;
      seen.fromInterval = static_cast<int16_t>(anchorInterval);
      seenAll = true;
      break;
    }
    Unit u;
    if (!unitAt(p, at, u)) {
      interval = counted;
      break;
    }
    const UnitPlace place = placeOfUnit(p, at);
    // Where an FFh unit follows a unit that may take units with it, reading
    // forwards might pair the units otherwise: the marks seen are kept only
    // from above the highest such unit.
    if (u.code == kMark && !seenUnsure && !markBeyondDoubt(p, at)) {
      seenUnsure = true;
      seenSure = seen.starts.size();
    }
    if (place.belonging == Belonging::kContinuation) {
      at -= 3;  // a continuation, not a mark
      continue;
    }
    if (place.belonging == Belonging::kEventUnit) {
      // An event's units, not marks, whatever they hold: each counts, the
      // event's own unit too.
      for (int32_t unit = at - 3; unit >= place.recordStart; unit -= 3) countUnit(p);
      at = place.recordStart;
      continue;
    }
    if (u.code != kMark) continue;
    r.readerOffset = at + 3;
    if (u.value == kNextInterval) {
      ++counted;
      if (!seenUnsure) seen.starts.push_back(at + 3);
    } else {
      if (u.value >= kMarkTableSize) unsupportedInterval(p, u);
      noteIntervalStart(p, u.value, at + 3);
      interval = u.value + counted;
      seen.from = at + 3;
      seen.fromInterval = static_cast<int16_t>(u.value);
      seenAll = true;
    }
  }
  if (interval >= kMarkTableSize) {
    const Unit mark{kMark, kNextInterval};
    unsupportedInterval(p, mark);
  }
  if (seenUnsure && seenAll) {
    // From the lowest mark seen above the unsure unit, numbered down from
    // the last record's interval.
    seenAll = seenSure > 0;
    if (seenAll) {
      seen.from = seen.starts[seenSure - 1];
      seen.fromInterval = static_cast<int16_t>(interval - static_cast<int>(seenSure - 1));
      seen.starts.resize(seenSure - 1);
    }
  }
  std::reverse(seen.starts.begin(), seen.starts.end());
  seen.known = seenAll;
  // The reader stands on the last record, in its interval.
  r.recordStart = lastStart;
  r.readerOffset = lastEnd;
  r.timeHigh = static_cast<int16_t>(interval);
  r.tickBeforeKnown = false;
  r.owedUnits = 0;
  return timeOf(last.tick, r.timeHigh);
}

bool passKnownMarks(const ReaderAccess& p, int interval) {
  Reader& r = p.reader;
  const SeenMarks& seen = r.seenMarks;
  // A hidden labelled event counts its label unit with the reader already
  // past it, which a progress display would show: that is left to readNext.
  if (!seen.known || r.owedUnits != 0 || (r.filterFlags & kFilterLabelled) != 0) return false;
  const int32_t at = r.readerOffset;
  if (at < seen.from || at > seen.to) return false;
  // The interval starts already behind the reader, and the one wanted.
  const auto ahead = std::upper_bound(seen.starts.begin(), seen.starts.end(), at);
  const int64_t behind = ahead - seen.starts.begin();
  if (seen.fromInterval + behind != r.timeHigh) return false;
  const int64_t wanted = static_cast<int64_t>(interval) - seen.fromInterval - 1;
  if (wanted < behind || wanted >= static_cast<int64_t>(seen.starts.size())) return false;
  for (int64_t i = behind; i < wanted; ++i)
    noteIntervalStart(p, static_cast<int>(seen.fromInterval + 1 + i),
                      seen.starts[static_cast<size_t>(i)]);
  // Every unit up to the mark counts as one unit of work, as read one by
  // one; the timer's safe point runs at the same units, the reader standing
  // on each.
  const int32_t mark = seen.starts[static_cast<size_t>(wanted)] - kUnitBytes;
  int64_t left = (static_cast<int64_t>(mark) - at) / kUnitBytes;
  int64_t unit = at;
  while (left > 0) {
    const int64_t step = std::min(left, passBudget(p, kNoKeyPoll));
    p.machine.clock.work(step);
    unit += kUnitBytes * step;
    left -= step;
    if (left > 0) {
      r.readerOffset = static_cast<int32_t>(unit);
      countUnit(p);
      unit += kUnitBytes;
      --left;
    }
  }
  r.readerOffset = mark;
  r.recordStart = mark - kUnitBytes;
  r.timeHigh = static_cast<int16_t>(interval - 1);
  r.tickBeforeKnown = false;
  return true;
}

namespace {

// The tick that reading forwards leaves in a record when it reaches the unit
// at `offset`: that of the unit before it, past plain parameter records, which
// have none of their own, and past the units of a 7Ch, 7Dh or 7Fh event,
// which go with their event. 0 when no unit comes before.
uint16_t tickBeforeUnit(const ReaderAccess& p, int32_t offset) {
  for (int64_t at = static_cast<int64_t>(offset) - 3; at >= p.reader.dataStart; at -= 3) {
    Unit u;
    if (!peekUnit(p, at, u)) break;
    const UnitPlace place = placeOfUnit(p, static_cast<int32_t>(at));
    if (place.belonging == Belonging::kContinuation) return u.value;
    // The units of a 7Ch, 7Dh or 7Fh event have no time: the event's.
    Unit event;
    if (place.belonging == Belonging::kEventUnit && peekUnit(p, place.recordStart, event))
      return event.value;
    if (u.code != kParameter) return u.value;
  }
  return 0;
}

}  // namespace

}  // namespace tapvue
