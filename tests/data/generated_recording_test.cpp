// Generated recordings of both kinds read through the reader, compared with a
// plain walk over the same bytes: across buffer blocks and mapped windows,
// marks of both styles and the filter, forwards and backwards. And hostile
// files of every shape.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

#include "data_fixture.h"
#include "platform/driver_services.h"
#include "recording_generator.h"

namespace tapvue::testing {
namespace {

struct Seen {
  uint8_t code;
  uint16_t tick;
  uint8_t extCode;
  int32_t time;
  int32_t recordStart;
  int32_t readerOffset;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{code " << int(s.code) << " tick " << s.tick << " time " << s.time << " at "
            << s.recordStart << "}";
}

// The records of a data area as a simple walk over the bytes finds them.
std::vector<Seen> walk(const Bytes& file, int32_t start, int32_t end, uint16_t filter,
                       const Program& p) {
  std::vector<Seen> out;
  int interval = 0;
  uint16_t tick = 0;
  for (int32_t at = start; at + 3 <= end;) {
    const uint8_t code = file[at];
    const uint16_t value = static_cast<uint16_t>(file[at + 1] | file[at + 2] << 8);
    const int32_t recordStart = at;
    at += 3;
    uint8_t ext = 0;
    if (code == 0xFF) interval = value == 0xFFFF ? interval + 1 : value;
    if (code == 0xFD) {
      if (value == 0xF001) {
        ext = file[at];
        tick = static_cast<uint16_t>(file[at + 1] | file[at + 2] << 8);
        at += 3;
      }
    } else {
      tick = value;
    }
    (void)filter;
    // The units after a 7Ch, 7Dh or 7Fh event go with it, as far as the data
    // goes, whatever they hold.
    const int units = code == 0x7D ? 2 : code == 0x7C || code == 0x7F ? 1 : 0;
    for (int i = 0; i < units && at + 3 <= end; ++i) at += 3;
    if (!isHidden(p.reader, code))
      out.push_back(
          {code, tick, ext, timeOf(tick, static_cast<int16_t>(interval)), recordStart, at});
  }
  return out;
}

class GeneratedRecording : public DataTest {
 protected:
  Seen seen(const KeyRecord& r) {
    return {r.code,
            r.tick,
            r.code == 0xFD && r.param == 0xF001 ? r.extCode : uint8_t{0},
            r.time,
            p().reader.recordStart,
            p().reader.readerOffset};
  }
};

TEST_F(GeneratedRecording, TheReaderAgreesWithAPlainWalkBothWays) {
  struct Case {
    const char* name;
    tqgen::Kind kind;
    tqgen::MarkStyle marks;
    int64_t lengthTicks;
    uint16_t filter;
  } const cases[] = {
      {"trailer, mixed marks", tqgen::Kind::kTrailer, tqgen::MarkStyle::kMixed, 2 * 360000, 0},
      {"header, FFFFh marks", tqgen::Kind::kRecorderHeader, tqgen::MarkStyle::kNext, 14 * 65536 + 7,
       0},
      {"trailer, numbered marks, breaks hidden", tqgen::Kind::kTrailer, tqgen::MarkStyle::kNumbered,
       900000, 0x0002},
      {"everything but keys hidden", tqgen::Kind::kTrailer, tqgen::MarkStyle::kMixed, 900000,
       0x01FC},
  };
  // The reader's bytes come from blocks read, from mapped windows small
  // enough that the walks cross many, or from the whole file mapped.
  struct Buffer {
    const char* name;
    bool mapFile;
    int64_t windowBytes;
  } const buffers[] = {{"blocks read", false, 0},
                       {"windows of 64 KiB", true, 64 * 1024},
                       {"one window", true, 16 * 1024 * 1024}};
  for (const Case& c : cases) {
    for (const Buffer& b : buffers) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(b.name);
      p().reader.mapFile = b.mapFile;
      p().reader.blocks.windowBytes = b.windowBytes;
      tqgen::Options o;
      o.kind = c.kind;
      o.marks = c.marks;
      o.lengthTicks = c.lengthTicks;
      o.seed = 42;
      o.anyEventBytes = true;
      tqgen::Stats stats;
      const Bytes file = tqgen::generateBytes(o, &stats);
      ASSERT_GT(file.size(), 2u * 65536) << "the file should span several buffer blocks";
      openData(file);
      p().reader.filterFlags = c.filter;
      const std::vector<Seen> expected =
          walk(file, p().file.dataStart, p().file.dataEnd, c.filter, p());
      ASSERT_FALSE(expected.empty());

      std::vector<Seen> forwards;
      KeyRecord r;
      const int64_t workBefore = machine().clock.workDone();
      while (readNext(rd(), r) == 0) forwards.push_back(seen(r));
      const int64_t forwardWork = machine().clock.workDone() - workBefore;
      ASSERT_EQ(forwards.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(forwards[i], expected[i]) << i;

      const int16_t endHigh = p().reader.timeHigh;
      seekTo(p().reader, p().file.dataEnd + 3, endHigh);
      std::vector<Seen> backwards;
      const int64_t backBefore = machine().clock.workDone();
      while (readPrevious(rd(), r) == 0) backwards.push_back(seen(r));
      const int64_t backwardWork = machine().clock.workDone() - backBefore;

      // The fast passes between the reads, with and without a code to stop at
      // and with runs cut short as before a key poll: the same records at the
      // same offsets, none of them with the code looked for, and the same work.
      for (const int stopCode : {-1, 0x12}) {
        for (const int64_t budget : {kNoKeyPoll, int64_t{5}}) {
          SCOPED_TRACE(::testing::Message() << "stop " << stopCode << " budget " << budget);
          seekTo(p().reader, p().file.dataStart, 0);
          size_t i = 0;
          const int64_t start = machine().clock.workDone();
          for (;;) {
            const int n = skipRecordsForwards(rd(), r, budget, stopCode, 0xFFFF);
            ASSERT_LE(static_cast<int64_t>(n), budget);
            for (int k = 0; k < n; ++k) ASSERT_NE(forwards[i + k].code, stopCode);
            i += static_cast<size_t>(n);
            if (n > 0) {
              ASSERT_EQ(seen(r), forwards[i - 1]) << i;
            }
            if (readNext(rd(), r) != 0) break;
            ASSERT_LT(i, forwards.size());
            ASSERT_EQ(seen(r), forwards[i]) << i;
            ++i;
          }
          EXPECT_EQ(i, forwards.size());
          EXPECT_EQ(machine().clock.workDone() - start, forwardWork);

          seekTo(p().reader, p().file.dataEnd + 3, endHigh);
          std::vector<Seen> fastBackwards;
          const int64_t back = machine().clock.workDone();
          for (;;) {
            const int n = skipRecordsBackwards(rd(), r, budget, stopCode);
            if (n > 0) {
              // Only the last record taken is at hand; the others are checked
              // by their count, their codes and the records around them.
              ASSERT_LE(fastBackwards.size() + static_cast<size_t>(n), backwards.size());
              for (int k = 0; k < n; ++k)
                ASSERT_NE(backwards[fastBackwards.size() + static_cast<size_t>(k)].code, stopCode);
              fastBackwards.resize(fastBackwards.size() + static_cast<size_t>(n) - 1);
              fastBackwards.push_back(seen(r));
            }
            if (readPrevious(rd(), r) != 0) break;
            fastBackwards.push_back(seen(r));
          }
          ASSERT_EQ(fastBackwards.size(), backwards.size());
          for (size_t k = 0; k < backwards.size(); ++k) {
            if (fastBackwards[k].recordStart != 0 || fastBackwards[k].readerOffset != 0) {
              ASSERT_EQ(fastBackwards[k], backwards[k]) << k;
            }
          }
          EXPECT_EQ(machine().clock.workDone() - back, backwardWork);
        }
      }
      ASSERT_EQ(backwards.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        // Every record as forwards, a plain parameter record's time included.
        const Seen& want = expected[expected.size() - 1 - i];
        ASSERT_EQ(backwards[i], want) << i;
      }
      EXPECT_EQ(p().reader.timeHigh, 0);

      // Times never go back, and the end time is the last record's: the units
      // that follow 7Ch, 7Dh and 7Fh events, whatever bytes the event left
      // there, are no records of their own.
      for (size_t i = 1; i < expected.size(); ++i)
        ASSERT_LE(expected[i - 1].time, expected[i].time);
      if (c.filter == 0) {
        EXPECT_EQ(expected.back().time, stats.lastTime);
      }
      EXPECT_EQ(findEndTime(rd()), expected.back().time);
    }
  }
}

TEST_F(GeneratedRecording, AnIntervalIsReachedWithOneSeek) {
  tqgen::Options o;
  o.lengthTicks = 5 * 65536 + 100;
  o.marks = tqgen::MarkStyle::kNext;
  const Bytes file = tqgen::generateBytes(o);
  openData(file);
  KeyRecord r;
  while (readNext(rd(), r) == 0) {
  }
  for (int k = 5; k >= 1; --k) {
    SCOPED_TRACE(k);
    ASSERT_NE(p().reader.markTable[k], kUnknownOffset);
    seekTo(p().reader, p().reader.markTable[k], static_cast<int16_t>(k));
    ASSERT_EQ(readNext(rd(), r), 0);
    EXPECT_EQ(timeHighOf(r.time), k);
    // The record before the interval's first lies in the interval before.
    ASSERT_EQ(readPrevious(rd(), r), 0);
    EXPECT_EQ(timeHighOf(r.time), k - 1);
  }
}

// What a walk forwards to the start of an interval shows after the end-time
// walk, done as a jump does it: where the reader stands each time the
// timer's callback runs, the work done, the mark table and the place the
// walk leaves, and the records read on from there.
struct WalkAfterEndTime {
  std::vector<int32_t> callbackOffsets;
  int64_t work = 0;
  std::array<int32_t, kMarkTableSize> markTable{};
  ReaderPlace place;
  std::vector<std::pair<int32_t, int32_t>> after;  // time and offset
  int passes = 0;                                  // walks over marks already seen

  bool sameAs(const WalkAfterEndTime& o) const {
    return callbackOffsets == o.callbackOffsets && work == o.work && markTable == o.markTable &&
           place.readerOffset == o.place.readerOffset && place.recordStart == o.place.recordStart &&
           place.timeHigh == o.place.timeHigh && after == o.after;
  }
};

WalkAfterEndTime walkAfterEndTime(const Bytes& file, int interval, uint16_t filter,
                                  bool withSeenMarks) {
  testsupport::TempDrive drive;
  pc98::Machine machine;
  Program p(machine);
  const ReaderAccess& access = readerOf(p);
  const int handle = drive.recording(machine, Bytes(file.begin() + 3, file.end() - 2));
  const int64_t size = static_cast<int64_t>(file.size());
  p.reader.filterFlags = filter;
  p.reader.timeHigh = 0;
  openReader(access, handle, 3, static_cast<int32_t>(size - 2));
  WalkAfterEndTime w;
  // Every 3 ticks (192 units), so that the callback also comes at marks,
  // continuations and the units of events.
  std::function<void()> note = [&] {
    w.callbackOffsets.push_back(p.reader.readerOffset);
    driverCallLater(machine, 3, note);
  };
  driverCallLater(machine, 3, note);
  findEndTime(access);
  if (!withSeenMarks) p.reader.seenMarks.known = false;
  const auto& table = p.reader.markTable;
  int j = 0;
  while (j + 1 < kMarkTableSize && table[static_cast<size_t>(j + 1)] != kUnknownOffset) ++j;
  seekTo(p.reader, table[static_cast<size_t>(j)], static_cast<int16_t>(j));
  KeyRecord r;
  while (table[static_cast<size_t>(interval)] == kUnknownOffset) {
    if (passKnownMarks(access, interval)) {
      ++w.passes;
    } else {
      skipRecordsForwards(access, r, kNoKeyPoll, -1, 0xFFFF);
    }
    if (readNext(access, r) != 0) break;
  }
  w.place = readerPlace(p.reader);
  for (int i = 0; i < 4 && readNext(access, r) == 0; ++i) w.after.emplace_back(r.time, r.offset);
  w.work = machine.clock.workDone();
  w.markTable = table;
  driverEndCallLater(machine);
  return w;
}

TEST_F(GeneratedRecording, AWalkOverTheMarksTheEndTimeWalkSawIsTheWalkThatReadsThem) {
  struct Case {
    const char* name;
    tqgen::MarkStyle marks;
    bool anyEventBytes;
    uint16_t filter;
    int interval;  // walked to; -1: the last one
    bool passes;   // whether the marks seen are walked over
  };
  const Case cases[] = {
      {"FFFFh marks, to the last interval", tqgen::MarkStyle::kNext, false, 0, -1, true},
      {"FFFFh marks, to the middle", tqgen::MarkStyle::kNext, true, 0, 9, true},
      {"FFFFh marks, releases hidden", tqgen::MarkStyle::kNext, true, 0x0002, -1, true},
      {"FFFFh marks, labelled events hidden", tqgen::MarkStyle::kNext, false, 0x0020, -1, false},
      {"mixed marks, from before the last numbered one", tqgen::MarkStyle::kMixed, true, 0, -1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tqgen::Options o;
    o.lengthTicks = 20 * 65536 + 777;
    o.marks = c.marks;
    o.anyEventBytes = c.anyEventBytes;
    o.trailer = false;
    tqgen::Stats stats;
    const Bytes file = tqgen::generateBytes(o, &stats);
    const int interval = c.interval >= 0 ? c.interval : static_cast<int>(stats.lastTime >> 16);
    const WalkAfterEndTime read = walkAfterEndTime(file, interval, c.filter, false);
    const WalkAfterEndTime passed = walkAfterEndTime(file, interval, c.filter, true);
    EXPECT_EQ(read.passes, 0);
    EXPECT_EQ(passed.passes > 0, c.passes);
    EXPECT_GT(read.callbackOffsets.size(), 100u);
    EXPECT_EQ(passed.callbackOffsets, read.callbackOffsets);
    EXPECT_EQ(passed.work, read.work);
    EXPECT_TRUE(passed.markTable == read.markTable);
    EXPECT_TRUE(passed.sameAs(read));
    EXPECT_NE(read.markTable[static_cast<size_t>(interval)], kUnknownOffset);
  }
}

TEST_F(GeneratedRecording, MarksAfterUnitsThatMayTakeThemAreNotWalkedOver) {
  // Reading forwards, the 7Dh event takes the two 7Dh units after it, and
  // the FFFFh unit after them is a mark; told locally, reading backwards, it
  // is the second unit of the 7Dh event before it. The marks above it are
  // numbered one lower backwards than forwards: the walk to interval 3 must
  // read on to the mark that begins it forwards.
  const Bytes file = plainTrailerFile(
      join({unit(0x1D, 1), unit(0xFF, 0xFFFF), unit(0x1D, 2), unit(0x7D, 3), unit(0x7D, 0),
            unit(0x7D, 0), unit(0xFF, 0xFFFF), unit(0x1D, 4), unit(0xFF, 0xFFFF), unit(0x1D, 5),
            unit(0xFF, 0xFFFF), unit(0x1D, 6)}));
  const WalkAfterEndTime read = walkAfterEndTime(file, 3, 0, false);
  const WalkAfterEndTime passed = walkAfterEndTime(file, 3, 0, true);
  EXPECT_EQ(read.markTable[3], 3 + 9 * 3);
  EXPECT_TRUE(passed.sameAs(read));
  EXPECT_TRUE(passed.markTable == read.markTable);
}

TEST_F(GeneratedRecording, SummariesOfTheGeneratedKinds) {
  tqgen::Options o;
  o.lengthTicks = 3000;
  o.titleSjis = sjis("デモ");
  inspect(tqgen::generateBytes(o));
  EXPECT_EQ(output(), sjis("QARN v-0.3 93-04-04 10:20:30\t\nタイトル：デモ"));

  clearOutput();
  o.kind = tqgen::Kind::kRecorderHeader;
  o.startTime = {99, 12, 31, 23, 59, 58};
  EXPECT_EQ(inspect(tqgen::generateBytes(o)), FileKind::kRecorderHeader);
  EXPECT_EQ(output(), sjis("\n QARN 版 v-0.0 作業開始時刻：99-12-31 23:59:58"));
  EXPECT_GT(p().file.dataEnd, p().file.dataStart);

  // Zero filler and no trailer: the data still ends after the last record.
  tqgen::Options z;
  z.lengthTicks = 3000;
  z.zeroFillUnits = 40;
  z.trailer = false;
  tqgen::Stats stats;
  const Bytes file = tqgen::generateBytes(z, &stats);
  inspect(file);
  EXPECT_EQ(p().file.dataEnd, 3 + 3 * (stats.units - 40));
}

TEST(Generator, IsDeterministicAndKeepsItsLength) {
  tqgen::Options o;
  o.lengthTicks = 60000;
  EXPECT_EQ(tqgen::generateBytes(o), tqgen::generateBytes(o));
  tqgen::Options other = o;
  other.seed = 2;
  EXPECT_NE(tqgen::generateBytes(o), tqgen::generateBytes(other));
  tqgen::Stats stats;
  tqgen::generateBytes(o, &stats);
  EXPECT_LE(stats.lastTime, o.lengthTicks);
  EXPECT_GT(stats.lastTime, o.lengthTicks - 20000);
  EXPECT_GT(stats.keyRecords, 1000);
}

TEST(Generator, ParsesLengths) {
  struct Case {
    const char* text;
    int64_t ticks;
  } const cases[] = {
      {"90", 9000}, {"90s", 9000}, {"5m", 30000}, {"2h", 720000}, {"1h30m", 540000},   {"", -1},
      {"h", -1},    {"5x", -1},    {"1h30", -1},  {"-5", -1},     {"99999999999", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(tqgen::parseLength(c.text), c.ticks) << c.text;
}

using HostileFile = DataTest;

// Files of random bytes and lengths, with and without the magic of either
// kind: summaries, reading both ways, the end time and the extras must stay
// inside the file and end, whatever the bytes.
TEST_F(HostileFile, IsReadWithoutHarm) {
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Bytes file(next() % 200);
    const bool sparse = round % 3 == 0;  // mostly zeros and marks
    for (uint8_t& b : file) {
      const uint32_t v = next();
      b = sparse ? (v % 4 == 0 ? 0xFF : (v % 4 == 1 ? static_cast<uint8_t>(v >> 8) : 0))
                 : static_cast<uint8_t>(v);
    }
    if (round % 4 == 1 && file.size() >= 3) file[0] = file[1] = file[2] = 0;
    if (round % 4 == 2 && file.size() >= 3) file[0] = 'Z', file[1] = 'T', file[2] = 'Q';
    if (file.size() < 3) continue;  // the file loop does not get such files this far
    try {
      openData(file);
      EXPECT_GE(p().file.dataEnd, 3);
      EXPECT_LE(p().file.dataEnd, static_cast<int32_t>(std::max<size_t>(file.size(), 3)));
      p().reader.filterFlags = static_cast<uint16_t>(next());
      KeyRecord r;
      int n = 0;
      while (readRecord(rd(), r)) {
        ASSERT_LE(p().reader.readerOffset, p().file.dataEnd);
        ASSERT_LT(++n, 100);
        zeroFillerEnd(rd(), r);
        if (r.code == 0x7D) passExtras(rd(), r);
      }
      seekTo(p().reader, p().file.dataEnd + 3, 0);
      n = 0;
      while (readPrevious(rd(), r) == 0) {
        ASSERT_GE(p().reader.recordStart, p().file.dataStart);
        ASSERT_LT(++n, 100);
      }
      findEndTime(rd());
    } catch (const pc98::ProgramExit& e) {
      EXPECT_EQ(e.status, 1);
    }
  }
}

}  // namespace
}  // namespace tapvue::testing
