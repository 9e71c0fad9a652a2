// The record reader in both directions: the filter, marks and the interval
// number, parameter and extended key records, the extra units, the zero
// filler, the end time, the fatal marks, and reading across buffer blocks.
#include <gtest/gtest.h>

#include "data_fixture.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"

namespace tapvue::testing {
namespace {

struct Delivered {
  uint8_t code;
  uint16_t tick;
  uint16_t param;
  uint8_t extCode;
  int32_t time;
  int32_t recordStart;
  int32_t readerOffset;
  bool operator==(const Delivered&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  return os << "{code " << int(d.code) << " tick " << d.tick << " param " << d.param << " ext "
            << int(d.extCode) << " time " << d.time << " at " << d.recordStart << ".."
            << d.readerOffset << "}";
}

class ReaderTest : public DataTest {
 protected:
  Delivered take(const KeyRecord& r) {
    return {r.code,
            r.tick,
            r.param,
            r.extCode,
            r.time,
            p().reader.recordStart,
            p().reader.readerOffset};
  }
  std::vector<Delivered> forwards() {
    std::vector<Delivered> out;
    KeyRecord r;
    while (readNext(rd(), r) == 0) out.push_back(take(r));
    return out;
  }
  std::vector<Delivered> backwards() {
    std::vector<Delivered> out;
    KeyRecord r;
    while (readPrevious(rd(), r) == 0) out.push_back(take(r));
    return out;
  }
  std::vector<uint8_t> codesForwards() {
    std::vector<uint8_t> codes;
    for (const Delivered& d : forwards()) codes.push_back(d.code);
    return codes;
  }
  // From the end of the data, in the interval the reader is in.
  std::vector<Delivered> backwardsFromEnd() {
    seekTo(p().reader, p().reader.dataEnd + 3, p().reader.timeHigh);
    return backwards();
  }
  std::vector<uint8_t> codesBackwards() {
    std::vector<uint8_t> codes;
    for (const Delivered& d : backwardsFromEnd()) codes.push_back(d.code);
    return codes;
  }
};

TEST_F(ReaderTest, ASingleRecordThenTheEnd) {
  openData(plainTrailerFile(unit(0x1D, 100)));
  KeyRecord r;
  ASSERT_EQ(readNext(rd(), r), 0);
  EXPECT_EQ(r.code, 0x1D);
  EXPECT_EQ(r.tick, 100);
  EXPECT_EQ(p().reader.recordStart, 3);
  EXPECT_EQ(p().reader.readerOffset, 6);
  EXPECT_EQ(readNext(rd(), r), -1);
  EXPECT_EQ(readPrevious(rd(), r), -1);
}

TEST_F(ReaderTest, BackwardsFromPastTheSecondRecord) {
  openData(plainTrailerFile(join({unit(0x1D, 100), unit(0x9D, 120), unit(0x1E, 130)})));
  KeyRecord r;
  ASSERT_EQ(readNext(rd(), r), 0);
  ASSERT_EQ(readNext(rd(), r), 0);
  ASSERT_EQ(readPrevious(rd(), r), 0);
  EXPECT_EQ(r.code, 0x1D);
  EXPECT_EQ(r.tick, 100);
  EXPECT_EQ(p().reader.recordStart, 3);
  EXPECT_EQ(p().reader.readerOffset, 6);
  EXPECT_EQ(readPrevious(rd(), r), -1);
  // After the start, reading forwards delivers the first record's successor.
  ASSERT_EQ(readNext(rd(), r), 0);
  EXPECT_EQ(r.code, 0x9D);
}

TEST_F(ReaderTest, SeekToStandsOnTheUnitEndingAtTheOffset) {
  openData(plainTrailerFile(join({unit(0x10, 1), unit(0x11, 2), unit(0x12, 3), unit(0x13, 4)})));
  KeyRecord r;
  seekTo(p().reader, 9, 0);
  EXPECT_EQ(p().reader.recordStart, 6);
  ASSERT_EQ(readNext(rd(), r), 0);
  EXPECT_EQ(r.code, 0x12);
  seekTo(p().reader, 9, 0);
  ASSERT_EQ(readPrevious(rd(), r), 0);
  EXPECT_EQ(r.code, 0x10);
  EXPECT_EQ(p().reader.recordStart, 3);
}

TEST_F(ReaderTest, TheFilterHidesItsKindsInBothDirections) {
  // A 7Ch event takes the unit after it (here the FEh) as its label, and
  // the 7Dh at the end the units after it, which the data does not hold.
  const std::vector<uint8_t> all = {0x1D, 0x70, 0x78, 0x79, 0x7A, 0x7E, 0x9D,
                                    0xF0, 0xF8, 0xFD, 0x7C, 0xFE, 0xFF, 0x7D};
  Bytes units;
  for (uint8_t c : all) units = join({units, unit(c, c == 0xFF ? 0 : 10)});
  const Bytes file = plainTrailerFile(units);
  struct Case {
    uint16_t flags;
    std::vector<uint8_t> shown;
  } const cases[] = {
      {0x0000, {0x1D, 0x70, 0x78, 0x79, 0x7A, 0x7E, 0x9D, 0xF0, 0xF8, 0xFD, 0x7C, 0x7D}},
      {0x0002, {0x1D, 0x70, 0x78, 0x79, 0x7A, 0x7E, 0xF8, 0xFD, 0x7C, 0x7D}},
      {0x0004, {0x1D, 0x70, 0x79, 0x7A, 0x7E, 0x9D, 0xF0, 0xF8, 0xFD, 0x7C, 0x7D}},
      {0x0008, {0x1D, 0x70, 0x78, 0x7A, 0x7E, 0x9D, 0xF0, 0xF8, 0xFD, 0x7C, 0x7D}},
      {0x0010, {0x1D, 0x70, 0x78, 0x79, 0x7E, 0x9D, 0xF0, 0xF8, 0xFD, 0x7C, 0x7D}},
      {0x0020, {0x1D, 0x70, 0x78, 0x79, 0x7A, 0x7E, 0x9D, 0xF0, 0xF8, 0xFD, 0x7D}},
      {0x0040, {0x1D, 0x70, 0x78, 0x79, 0x7A, 0x7E, 0x9D, 0xF0, 0xFD, 0x7C, 0x7D}},
      {0x0080, {0x1D, 0x70, 0x78, 0x79, 0x7A, 0x9D, 0xF0, 0xF8, 0xFD, 0x7C, 0x7D}},
      {0x0100, {0x1D, 0x70, 0x78, 0x79, 0x7A, 0x7E, 0x9D, 0xF0, 0xF8, 0x7C, 0x7D}},
      {0x01FE, {0x1D, 0x70, 0x7D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    openData(file);
    p().reader.filterFlags = c.flags;
    EXPECT_EQ(codesForwards(), c.shown);
    std::vector<uint8_t> reversed(c.shown.rbegin(), c.shown.rend());
    EXPECT_EQ(codesBackwards(), reversed);
  }
}

TEST_F(ReaderTest, MarksSetTheIntervalAndTheMarkTable) {
  // interval 0: 1D; FFFFh mark -> 1: 1E; mark 2 -> 2: 41 at 2710h; FFFFh -> 3: 42.
  openData(plainTrailerFile(
      join({unit(0x1D, 0x100), unit(0xFF, 0xFFFF), unit(0x1E, 0x200), unit(0xFF, 2),
            unit(0x41, 0x2710), unit(0xFF, 0xFFFF), unit(0x42, 0x10)})));
  const auto f = forwards();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].time, 0x100);
  EXPECT_EQ(f[1].time, 1 * 65536 + 0x200);
  EXPECT_EQ(f[2].time, 2 * 65536 + 0x2710);
  EXPECT_EQ(f[3].time, 3 * 65536 + 0x10);
  EXPECT_EQ(p().reader.markTable[0], 3);
  EXPECT_EQ(p().reader.markTable[1], 9);
  EXPECT_EQ(p().reader.markTable[2], 15);
  EXPECT_EQ(p().reader.markTable[3], 21);
  EXPECT_EQ(p().reader.markTable[4], kUnknownOffset);

  // Backwards, each record gets the same time again and the table the same entries.
  const auto b = backwardsFromEnd();
  ASSERT_EQ(b.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(b[i].time, f[3 - i].time) << i;
  EXPECT_EQ(p().reader.timeHigh, 0);
}

TEST_F(ReaderTest, AFiveAfterAnyIntervalStartsIntervalFive) {
  openData(plainTrailerFile(join({unit(0xFF, 0xFFFF), unit(0xFF, 5), unit(0x41, 0x2710)})));
  const auto f = forwards();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].time, 5 * 65536 + 0x2710);
  EXPECT_EQ(p().reader.markTable[5], 9);
}

TEST_F(ReaderTest, AMarkCrossedBackwardsFirstIsRecorded) {
  openData(plainTrailerFile(join({unit(0x1D, 1), unit(0xFF, 0xFFFF), unit(0x1E, 2)})));
  seekTo(p().reader, 12 + 3, 1);  // past the last record, in interval 1
  KeyRecord r;
  ASSERT_EQ(readPrevious(rd(), r), 0);
  EXPECT_EQ(r.code, 0x1E);
  ASSERT_EQ(readPrevious(rd(), r), 0);
  EXPECT_EQ(r.code, 0x1D);
  EXPECT_EQ(p().reader.timeHigh, 0);
  EXPECT_EQ(p().reader.markTable[1], 9);
}

TEST_F(ReaderTest, ExtendedKeyRecordsAreDeliveredOnceEachWay) {
  openData(plainTrailerFile(join(
      {unit(0x1D, 50), unit(0xFD, 0xF001), unit(0x52, 60), unit(0xFD, 0x0123), unit(0xD2, 70)})));
  const auto f = forwards();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], (Delivered{0xFD, 60, 0xF001, 0x52, 60, 6, 12}));
  // A plain parameter record takes the tick of the unit read before it.
  EXPECT_EQ(f[2].code, 0xFD);
  EXPECT_EQ(f[2].param, 0x0123);
  EXPECT_EQ(f[2].tick, 60);
  const auto b = backwardsFromEnd();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[2].code, 0xFD);
  EXPECT_EQ(b[2].param, 0xF001);
  EXPECT_EQ(b[2].extCode, 0x52);
  EXPECT_EQ(b[2].tick, 60);
  EXPECT_EQ(b[2].recordStart, 6);
  EXPECT_EQ(b[2].readerOffset, 12);
  // Backwards as forwards: the same record at the same time, that of the
  // unit before it, not that of the record read just before it (70).
  EXPECT_EQ(b[1].param, 0x0123);
  EXPECT_EQ(b[1].tick, 60);
  EXPECT_EQ(b[1].time, f[2].time);
}

// The reader alone knows the unit before a record: a plain parameter record
// read first after a seek still takes that unit's tick, looked up in the
// file, and a walk that starts at a known time can give it that time.
TEST_F(ReaderTest, AParameterRecordReadFirstAfterASeekTakesTheTickBeforeIt) {
  struct Case {
    const char* name;
    Bytes before;
    uint16_t filter;
    uint16_t tick;
  };
  const Case cases[] = {
      {"a key", unit(0x1D, 50), 0, 50},
      {"a hidden release", join({unit(0x1D, 40), unit(0x9D, 50)}), 0x0002, 50},
      {"a hidden labelled event", join({unit(0x7C, 50), unit(0x00, 0x4141)}), 0x0020, 50},
      {"an extended key", join({unit(0xFD, 0xF001), unit(0x52, 50)}), 0, 50},
      {"another parameter record", join({unit(0x1D, 50), unit(0xFD, 0x0001)}), 0, 50},
      {"a mark", join({unit(0x1D, 40), unit(0xFF, 0xFFFF)}), 0, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openData(plainTrailerFile(join({c.before, unit(0xFD, 0x0123), unit(0x1E, 90)})));
    p().reader.filterFlags = c.filter;
    const int32_t at = 3 + static_cast<int32_t>(c.before.size());
    for (const int32_t earlier : {3, at + 3}) {
      // Whatever was read before the seek.
      seekTo(p().reader, earlier, 0);
      KeyRecord r;
      ASSERT_EQ(readNext(rd(), r), 0);
      seekTo(p().reader, at, 0);
      ASSERT_EQ(readNext(rd(), r), 0);
      EXPECT_EQ(r.code, 0xFD);
      EXPECT_EQ(r.tick, c.tick);
      EXPECT_EQ(r.time, c.tick);
      EXPECT_EQ(r.offset, at);
      seekTo(p().reader, at, 0);
      setTickBefore(p().reader, 77);
      ASSERT_EQ(readNext(rd(), r), 0);
      EXPECT_EQ(r.tick, 77);
    }
  }
}

TEST_F(ReaderTest, AParameterRecordTakesAMarksValue) {
  openData(plainTrailerFile(join({unit(0x1D, 50), unit(0xFF, 0xFFFF), unit(0xFD, 0x0007)})));
  const auto f = forwards();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].tick, 0xFFFF);
  EXPECT_EQ(f[1].param, 7);
}

TEST_F(ReaderTest, AnExtendedKeyCutOffByTheEndOfTheDataEndsIt) {
  openData(plainTrailerFile(join({unit(0x1D, 50), unit(0xFD, 0xF001)})));
  KeyRecord r;
  ASSERT_EQ(readNext(rd(), r), 0);
  EXPECT_EQ(readNext(rd(), r), -1);
  EXPECT_EQ(readNext(rd(), r), -1);
  EXPECT_LE(p().reader.readerOffset, p().reader.dataEnd);
}

TEST_F(ReaderTest, AWholeRecordHoldsTheBytesAfterIt) {
  openData(plainTrailerFile(join({unit(0x7D, 5), Bytes{0xFE, 1, 0x40, 0xFE, 2, 3}, unit(0x7C, 6),
                                  Bytes{0xFE, 'Q', 0}, unit(0x1D, 7)})));
  KeyRecord r;
  ASSERT_TRUE(readRecord(rd(), r));
  EXPECT_EQ(r.code, 0x7D);
  EXPECT_EQ(r.offset, 3);
  EXPECT_EQ(r.length, 9);
  EXPECT_EQ(r.extraRead, 6);
  EXPECT_EQ(r.extra[2], 0x40);
  // Not passed over yet: the record can be read again from its start.
  EXPECT_EQ(p().reader.readerOffset, 6);
  passExtras(rd(), r);
  EXPECT_EQ(p().reader.readerOffset, 12);
  ASSERT_TRUE(readRecord(rd(), r));
  EXPECT_EQ(r.code, 0x7C);
  EXPECT_EQ(r.time, 6);
  EXPECT_EQ(r.extraRead, 3);
  EXPECT_EQ(r.extra[1], 'Q');
  passExtras(rd(), r);
  ASSERT_TRUE(readRecord(rd(), r));
  EXPECT_EQ(r.code, 0x1D);
  EXPECT_EQ(r.length, 3);
  EXPECT_FALSE(readRecord(rd(), r));
}

TEST_F(ReaderTest, TheBytesAfterTheLastRecordPastTheEndOfTheFileReadAsZeros) {
  // The record is the last of the file but for the two length bytes.
  openData(plainTrailerFile(unit(0x7F, 5)));
  KeyRecord r;
  ASSERT_TRUE(readRecord(rd(), r));
  EXPECT_EQ(r.extraRead, 2);
  EXPECT_EQ(r.extra[0], 0);
  EXPECT_EQ(r.extra[2], 0);
  passExtras(rd(), r);
  EXPECT_EQ(p().reader.readerOffset, 9);
  EXPECT_FALSE(readRecord(rd(), r));
}

TEST_F(ReaderTest, TheZeroFillerEndsTheDataForDisplay) {
  struct Case {
    const char* name;
    Bytes afterZero;
    int expected;
  } const cases[] = {
      {"zero code follows", unit(0x00, 0x1234), 1},
      {"zero unit follows", unit(0, 0), 1},
      {"a key follows", unit(0x1D, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openData(plainTrailerFile(join({unit(0x1D, 1), unit(0, 0), c.afterZero, unit(0x20, 9)})));
    KeyRecord r;
    ASSERT_EQ(readNext(rd(), r), 0);
    EXPECT_EQ(zeroFillerEnd(rd(), r), 0);  // not a zero record
    ASSERT_EQ(readNext(rd(), r), 0);
    EXPECT_EQ(zeroFillerEnd(rd(), r), c.expected);
    if (c.expected == 0) {
      // The reader still stands on the zero record.
      EXPECT_EQ(p().reader.readerOffset, 9);
      ASSERT_EQ(readNext(rd(), r), 0);
      EXPECT_EQ(r.code, c.afterZero[0]);
    }
  }
}

TEST_F(ReaderTest, ZeroKeyRecordWithATickIsNoFiller) {
  openData(plainTrailerFile(join({unit(0x00, 5), unit(0x00, 0)})));
  KeyRecord r;
  ASSERT_EQ(readNext(rd(), r), 0);
  EXPECT_EQ(zeroFillerEnd(rd(), r), 0);
}

TEST_F(ReaderTest, EndTime) {
  struct Case {
    const char* name;
    Bytes units;
    int32_t endTime;
  } const cases[] = {
      {"no marks", join({unit(0x1D, 10), unit(0x9D, 0x4321)}), 0x4321},
      {"FFFFh marks only",
       join({unit(0x1D, 10), unit(0xFF, 0xFFFF), unit(0x1E, 1), unit(0xFF, 0xFFFF), unit(0x9E, 7)}),
       2 * 65536 + 7},
      {"a FFFFh mark after a numbered one",
       join({unit(0xFF, 4), unit(0x1E, 1), unit(0xFF, 0xFFFF), unit(0x9E, 7)}), 5 * 65536 + 7},
      {"a numbered mark last", join({unit(0xFF, 0xFFFF), unit(0xFF, 9), unit(0x9E, 7)}),
       9 * 65536 + 7},
      {"marks after the last record", join({unit(0x9E, 7), unit(0xFF, 0xFFFF), unit(0xFF, 3)}), 7},
      {"hidden records last", join({unit(0x1D, 8), unit(0xFE, 99), unit(0xFF, 0xFFFF)}), 8},
      {"an extended key last", join({unit(0x1D, 8), unit(0xFD, 0xF001), unit(0xFF, 0x0022)}), 0x22},
      {"no records", join({unit(0xFF, 0xFFFF), unit(0xFE, 3)}), 0},
      {"a FFFFh mark just after a plain parameter record",
       join({unit(0x1D, 10), unit(0xFD, 0x0005), unit(0xFF, 0xFFFF), unit(0x9D, 7)}), 65536 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openData(plainTrailerFile(c.units));
    EXPECT_EQ(findEndTime(rd()), c.endTime);
    for (int32_t entry : p().reader.markTable)
      EXPECT_TRUE(entry == kUnknownOffset || (entry >= 3 && entry <= p().reader.dataEnd));
  }
}

TEST_F(ReaderTest, EndTimeCountsFromAKnownIntervalStart) {
  // FFFFh marks only: once the reader has crossed the first two, the end time
  // is counted from there.
  openData(
      plainTrailerFile(join({unit(0x1D, 10), unit(0xFF, 0xFFFF), unit(0x1E, 1), unit(0xFF, 0xFFFF),
                             unit(0x1F, 2), unit(0xFF, 0xFFFF), unit(0x9F, 3)})));
  KeyRecord r;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(readNext(rd(), r), 0);
  EXPECT_EQ(p().reader.markTable[2], 15);
  EXPECT_EQ(findEndTime(rd()), 3 * 65536 + 3);
  EXPECT_EQ(p().reader.timeHigh, 3);
}

TEST_F(ReaderTest, MarksOfSixHundredAndMoreEndTheProgram) {
  struct Case {
    const char* name;
    Bytes units;
    bool backwards;
    std::string message;
  } const cases[] = {
      {"600 forwards", join({unit(0x1D, 1), unit(0xFF, 600)}), false, "lseek=9,tq=[ff,258]"},
      {"8000h forwards", join({unit(0xFF, 0x8000)}), false, "lseek=6,tq=[ff,8000]"},
      {"FFFEh backwards", join({unit(0x1D, 1), unit(0xFF, 0xFFFE), unit(0x1D, 2)}), true,
       "lseek=9,tq=[ff,fffe]"},
      {"FFFFh after 599", join({unit(0xFF, 599), unit(0x1D, 1), unit(0xFF, 0xFFFF)}), false,
       "lseek=c,tq=[ff,ffff]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openData(plainTrailerFile(c.units));
    if (c.backwards) seekTo(p().reader, p().reader.dataEnd + 3, 0);
    int status = -1;
    try {
      c.backwards ? backwards() : forwards();
    } catch (const pc98::ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output(), sjis("１００時間以上はサポートしていません\n" + c.message));
  }
}

TEST_F(ReaderTest, MoreFfffMarksBackwardsThanIntervalsTouchNoTable) {
  // Seeked with interval 0 past two FFFFh marks: the walk makes timeHigh
  // negative and leaves the table alone.
  openData(plainTrailerFile(
      join({unit(0x1D, 1), unit(0xFF, 0xFFFF), unit(0xFF, 0xFFFF), unit(0x1E, 2)})));
  seekTo(p().reader, p().reader.dataEnd + 3, 0);
  const auto b = backwards();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(p().reader.timeHigh, -2);
  EXPECT_EQ(b[1].time, timeOf(1, -2));
  // The first mark crossed is taken as the start of interval 0, the second
  // would be interval -1 and is not noted.
  EXPECT_EQ(p().reader.markTable[0], 12);
  for (int k = 1; k < kMarkTableSize; ++k) EXPECT_EQ(p().reader.markTable[k], kUnknownOffset);
  EXPECT_EQ(p().reader.filterFlags, 0);
}

}  // namespace
}  // namespace tapvue::testing

namespace tapvue::testing {
namespace {

void noteProgress(Program& p) {
  p.cut.outputTime += 1;
}  // any visible trace will do

TEST_F(ReaderTest, ReadingCountsAsWorkAndLetsACallLaterRun) {
  Bytes units;
  for (int i = 0; i < 5000; ++i)
    units = join({units, unit(static_cast<uint8_t>(0x10 + i % 20), 7)});
  openData(plainTrailerFile(units));
  const int64_t before = machine().clock.workDone();
  driverCallLater(p().machine, 10, [this] { noteProgress(p()); });
  KeyRecord r;
  int n = 0;
  while (readNext(rd(), r) == 0) ++n;
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(machine().clock.workDone() - before, 5000);
  // 5000 units are far more than 10 ticks of simulated time: the callback ran
  // from inside the reader, once.
  EXPECT_EQ(p().cut.outputTime, 1);
  driverEndCallLater(p().machine);
}

}  // namespace
}  // namespace tapvue::testing
