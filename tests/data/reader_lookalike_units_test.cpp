// The reader over units that look like something else (an extended key record
// whose key is the code of the labelled event, the units of a 7Ch, 7Dh or 7Fh
// event holding what looks like marks and records), and the end time of data
// that ends with a parameter record, which has no time of its own.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "data_fixture.h"

namespace tapvue::testing {
namespace {

struct Seen {
  uint8_t code;
  uint8_t extCode;
  int32_t time;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{code " << int(s.code) << " ext " << int(s.extCode) << " time " << s.time << "}";
}

class ReaderLookalikeUnits : public DataTest {
 protected:
  Seen seen(const KeyRecord& r) {
    return {r.code, r.code == 0xFD ? r.extCode : uint8_t{0}, r.time};
  }
  std::vector<Seen> forwards() {
    std::vector<Seen> out;
    KeyRecord r;
    while (readNext(rd(), r) == 0) out.push_back(seen(r));
    return out;
  }
  std::vector<Seen> backwardsFromEnd() {
    seekTo(p().reader, p().reader.dataEnd + 3, p().reader.timeHigh);
    std::vector<Seen> out;
    KeyRecord r;
    while (readPrevious(rd(), r) == 0) out.push_back(seen(r));
    return {out.rbegin(), out.rend()};
  }
};

// The key code 7Ch in the continuation of an extended key record is a key,
// not a labelled event: hiding labelled events must leave the record and the
// one after it alone, reading backwards as forwards.
TEST_F(ReaderLookalikeUnits, AnExtendedKeyOfCode7CIsNoHiddenLabelledEvent) {
  struct Case {
    uint16_t filter;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {0x0000, {{0x1D, 0, 10}, {0xFD, 0x7C, 20}, {0x1E, 0, 30}}},
      {0x0020, {{0x1D, 0, 10}, {0xFD, 0x7C, 20}, {0x1E, 0, 30}}},
      {0x0022, {{0x1D, 0, 10}, {0xFD, 0x7C, 20}, {0x1E, 0, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    openData(plainTrailerFile(
        join({unit(0x1D, 10), unit(0xFD, 0xF001), unit(0x7C, 20), unit(0x1E, 30)})));
    p().reader.filterFlags = c.filter;
    EXPECT_EQ(forwards(), c.expected);
    EXPECT_EQ(backwardsFromEnd(), c.expected);
  }
}

// The units after a 7Ch, 7Dh or 7Fh event belong to it, whatever a recorder
// left in them: never a mark, a key or an extended key, in either direction,
// in the end time and in the fast passes, as drawing and writing read them.
TEST_F(ReaderLookalikeUnits, AnEventsUnitsAreNeitherMarksNorRecords) {
  struct Case {
    const char* what;
    std::vector<Bytes> units;
    std::vector<Seen> expected;
    int32_t endTime;
  };
  const int32_t i1 = 65536;
  const Case cases[] = {
      {"7Dh units like two FFFFh marks",
       {unit(0x1D, 10), unit(0x7D, 20), unit(0xFF, 0xFFFF), unit(0xFF, 0xFFFF), unit(0x1E, 30),
        unit(0xFF, 0xFFFF), unit(0x1F, 40)},
       {{0x1D, 0, 10}, {0x7D, 0, 20}, {0x1E, 0, 30}, {0x1F, 0, i1 + 40}},
       i1 + 40},
      {"7Dh units like a numbered mark and a key at a later time",
       {unit(0x1D, 10), unit(0x7D, 20), unit(0xFF, 5), unit(0x00, 0x2000), unit(0x1E, 30)},
       {{0x1D, 0, 10}, {0x7D, 0, 20}, {0x1E, 0, 30}},
       30},
      {"7Dh units like an extended key",
       {unit(0x1D, 10), unit(0x7D, 20), unit(0xFD, 0xF001), unit(0x52, 999), unit(0x1E, 30)},
       {{0x1D, 0, 10}, {0x7D, 0, 20}, {0x1E, 0, 30}},
       30},
      {"7Ch and 7Fh units like a mark and a parameter record",
       {unit(0x7C, 10), unit(0xFF, 0xFFFF), unit(0x1E, 30), unit(0x7F, 40), unit(0xFD, 1),
        unit(0x1F, 50)},
       {{0x7C, 0, 10}, {0x1E, 0, 30}, {0x7F, 0, 40}, {0x1F, 0, 50}},
       50},
      {"the data ends inside a 7Dh event's units",
       {unit(0x1D, 10), unit(0xFF, 0xFFFF), unit(0x7D, 20), unit(0xFF, 0xFFFF)},
       {{0x1D, 0, 10}, {0x7D, 0, i1 + 20}},
       i1 + 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes all;
    for (const Bytes& u : c.units) all.insert(all.end(), u.begin(), u.end());
    openData(plainTrailerFile(all));
    EXPECT_EQ(findEndTime(rd()), c.endTime);
    seekTo(p().reader, p().reader.dataStart, 0);
    EXPECT_EQ(forwards(), c.expected);
    EXPECT_EQ(backwardsFromEnd(), c.expected);
    // The fast passes leave the event and its units to the walk.
    seekTo(p().reader, p().reader.dataStart, 0);
    std::vector<Seen> passed;
    KeyRecord r;
    for (;;) {
      if (skipRecordsForwards(rd(), r, kNoKeyPoll, -1, 0xFFFF) > 0) passed.push_back(seen(r));
      if (readNext(rd(), r) != 0) break;
      passed.push_back(seen(r));
    }
    EXPECT_EQ(passed.back(), c.expected.back());
    std::vector<Seen> back;
    for (;;) {
      if (skipRecordsBackwards(rd(), r, kNoKeyPoll, -1) > 0) back.push_back(seen(r));
      if (readPrevious(rd(), r) != 0) break;
      back.push_back(seen(r));
    }
    EXPECT_EQ(back.back(), c.expected.front());
  }
}

// A parameter record has no time of its own: as the last record of the data
// it gives the end time of the unit before it, as reading forwards does.
TEST_F(ReaderLookalikeUnits, TheEndTimeOfAParameterRecordIsThatOfTheUnitBeforeIt) {
  struct Case {
    const char* what;
    std::vector<Bytes> units;
    uint16_t filter;
    int32_t endTime;
  };
  const Case cases[] = {
      {"after a key", {unit(0x1D, 100), unit(0xFD, 0x0123)}, 0, 100},
      {"after a hidden event", {unit(0x1D, 100), unit(0x79, 250), unit(0xFD, 0x0123)}, 0x0008, 250},
      {"after another parameter record in interval 1",
       {unit(0x1D, 100), unit(0xFF, 0xFFFF), unit(0x1E, 5), unit(0xFD, 7), unit(0xFD, 8)},
       0,
       65536 + 5},
      {"after an extended key",
       {unit(0x1D, 100), unit(0xFD, 0xF001), unit(0x1E, 300), unit(0xFD, 9)},
       0,
       300},
      {"with the parameter records hidden", {unit(0x1D, 100), unit(0xFD, 9)}, 0x0100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes all;
    for (const Bytes& u : c.units) all.insert(all.end(), u.begin(), u.end());
    openData(plainTrailerFile(all));
    p().reader.filterFlags = c.filter;
    EXPECT_EQ(findEndTime(rd()), c.endTime);
  }
}

// Whatever the code of a unit among ordinary ones, and wherever it lies in the
// stretches that the passes look at in one go, the passes take its record too
// (with the units it takes with it), unless it is the code looked for: a pass
// forwards then stops just before it, a pass backwards just above it. A pass
// forwards also stops before a mark, which begins an interval that a walk
// may be looking for.
TEST_F(ReaderLookalikeUnits, EveryCodeStopsThePassesExactlyWhereItMust) {
  constexpr int kUnits = 200;
  constexpr int kAt = 80;            // where the unit of the code lies
  constexpr uint8_t kFiller = 0x20;  // the code of the others
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto c = static_cast<uint8_t>(code);
    Bytes all;
    for (int i = 0; i < kUnits; ++i) {
      const Bytes u = unit(i == kAt ? c : kFiller, static_cast<uint16_t>(i));
      all.insert(all.end(), u.begin(), u.end());
    }
    openData(plainTrailerFile(all));
    const int32_t start = p().reader.dataStart;
    // The units after it that its record takes (its value, the unit's place,
    // is no extended key's).
    const int taken = (record::extraBytesOf(c) + 2) / 3;
    // Looking for the code of the units around it would stop at each of them.
    const int other = (code + 1) % 256 == kFiller ? kFiller + 1 : (code + 1) % 256;
    for (const int stopCode : {-1, code, other}) {
      if (stopCode == kFiller) continue;
      SCOPED_TRACE(stopCode);
      // A mark or a skipped unit is never a record, so never the code found.
      const bool found = stopCode == code && c != record::kMark && c != record::kSkipped;
      const bool stops = found || c == record::kMark;
      KeyRecord r;
      for (int from = 0; from < kAt; ++from) {
        seekTo(p().reader, start + 3 * from, 0);
        ASSERT_EQ(readNext(rd(), r), 0);  // which fills the block buffer
        skipRecordsForwards(rd(), r, kNoKeyPoll, stopCode, 0xFFFF);
        if (stops) {
          ASSERT_EQ(p().reader.readerOffset, start + 3 * kAt) << from;
        } else {
          ASSERT_GT(p().reader.readerOffset, start + 3 * kAt) << from;
        }
      }
      for (int from = kAt + 4; from < kUnits; ++from) {
        seekTo(p().reader, start + 3 * (from + 1), 0);
        ASSERT_EQ(readPrevious(rd(), r), 0);  // which fills the block buffer
        skipRecordsBackwards(rd(), r, kNoKeyPoll, stopCode);
        if (found) {
          ASSERT_EQ(p().reader.recordStart, start + 3 * (kAt + taken + 1)) << from;
        } else {
          ASSERT_LT(p().reader.recordStart, start + 3 * kAt) << from;
        }
      }
    }
  }
}

// Unit sequences that the passes take whole where they can, between ordinary
// records: events with their units (which may look like marks, keys and
// parameter records), extended keys (one of them with an event's code as its
// key), parameter records after every kind of unit, marks and skipped units.
struct Hostile {
  const char* what;
  std::vector<Bytes> units;
};
std::vector<Hostile> hostileSequences() {
  return {
      {"events with their units",
       {unit(0x7C, 10), unit(0xFE, 0x0041), unit(0x7F, 11), unit(0xFE, 0x0003), unit(0x7D, 12),
        unit(0xFE, 0), unit(0xFE, 0x2000), unit(0x7D, 13), unit(0xFE, 0), unit(0xFE, 0x4000)}},
      {"units of events that look like marks, keys and parameter records",
       {unit(0x7D, 10), unit(0xFF, 0xFFFF), unit(0xFD, 0xF001), unit(0x7C, 11), unit(0xFD, 0xF001),
        unit(0x7F, 12), unit(0xFF, 5), unit(0x7D, 13), unit(0x1E, 99), unit(0xFD, 4)}},
      {"extended keys and parameter records",
       {unit(0xFD, 0xF001), unit(0x52, 10), unit(0x79, 11), unit(0xFD, 0x123), unit(0x7C, 12),
        unit(0xFE, 0x41), unit(0xFD, 7), unit(0xFD, 0xF001), unit(0xD2, 13), unit(0xFD, 9),
        unit(0xFD, 5), unit(0xFD, 6), unit(0x7D, 14), unit(0xFE, 0), unit(0xFE, 0), unit(0xFD, 8)}},
      {"an extended key whose key is an event's code",
       {unit(0xFD, 0xF001), unit(0x7D, 10), unit(0x1E, 11), unit(0x1F, 12), unit(0xFD, 0xF001),
        unit(0x7C, 13), unit(0x20, 14), unit(0xFD, 0xF001), unit(0x7F, 15), unit(0xFD, 3)}},
      {"marks and skipped units",
       {unit(0xFF, 0xFFFF), unit(0x1E, 10), unit(0xFE, 0x1234), unit(0xFF, 0xFFFF), unit(0xFD, 9),
        unit(0xFF, 0xFFFF), unit(0x7D, 11), unit(0xFE, 0), unit(0xFE, 0), unit(0xFF, 7),
        unit(0xFF, 0xFFFF), unit(0xFE, 1), unit(0x1F, 12)}},
      {"the data ending inside an event's units",
       {unit(0x1E, 10), unit(0xFE, 0x77), unit(0x7D, 11), unit(0xFE, 0)}},
  };
}

// The units of a sequence with ordinary records before and after it (or, for
// the last one, ending the data), as a trailer file.
Bytes hostileFile(const Hostile& h, int fillersBefore) {
  Bytes all;
  auto add = [&all](const Bytes& u) { all.insert(all.end(), u.begin(), u.end()); };
  for (int i = 0; i < fillersBefore; ++i) add(unit(0x20, static_cast<uint16_t>(i)));
  for (const Bytes& u : h.units) add(u);
  if (std::string_view(h.what) != "the data ending inside an event's units") {
    for (int i = 0; i < 24; ++i) add(unit(0x21, static_cast<uint16_t>(100 + i)));
  }
  return plainTrailerFile(all);
}

class ReaderPasses : public ReaderLookalikeUnits {
 protected:
  // Everything that a read leaves behind, the work since `workFrom` too.
  std::vector<int64_t> state(const KeyRecord& r, int64_t workFrom) {
    const Reader& d = p().reader;
    std::vector<int64_t> v = {d.recordStart,
                              d.readerOffset,
                              d.timeHigh,
                              d.tickBefore,
                              d.tickBeforeKnown,
                              d.owedUnits,
                              d.owedUnits != 0 ? d.owedFrom : 0,
                              r.code,
                              r.tick,
                              r.param,
                              r.extCode,
                              r.interval,
                              r.time,
                              r.offset,
                              r.length,
                              machine().clock.workDone() - workFrom};
    v.insert(v.end(), d.markTable.begin(), d.markTable.end());
    return v;
  }
  // Opens the reader afresh on the file opened, standing at the start of
  // its data or at its end, in interval `high`; the work done so far.
  int64_t openAt(bool atEnd, int16_t high, KeyRecord& r) {
    openReader(rd(), p().control.inputHandle, p().file.dataStart, p().file.dataEnd);
    seekTo(p().reader, atEnd ? p().reader.dataEnd + 3 : p().reader.dataStart, high);
    r = KeyRecord{};
    return machine().clock.workDone();
  }
};

// Wherever a pass stops (the code looked for, a tick limit, a unit it leaves
// to readNext or readPrevious, the units it may take), the reader, the
// record, the work done and the mark table must be what readNext or
// readPrevious alone leaves after as many records, and reading on with the
// pass and the read in turn must give every record the read alone gives.
TEST_F(ReaderPasses, APassLeavesTheReaderAsTheReadDoes) {
  // At the start of the data too, where the general walk decides.
  for (const int fillersBefore : {24, 1}) {
    for (const Hostile& h : hostileSequences()) {
      for (const bool backwards : {false, true}) {
        SCOPED_TRACE(h.what);
        SCOPED_TRACE(::testing::Message()
                     << fillersBefore << (backwards ? " backwards" : " forwards"));
        const Bytes file = hostileFile(h, fillersBefore);
        const int units = static_cast<int>(file.size() / 3);
        auto read = [&](KeyRecord& r) {
          return backwards ? readPrevious(rd(), r) : readNext(rd(), r);
        };
        KeyRecord r;
        openData(file);
        while (readNext(rd(), r) == 0) {
        }
        const int16_t high = backwards ? p().reader.timeHigh : 0;
        int64_t from = openAt(backwards, high, r);
        std::vector<std::vector<int64_t>> walked;
        while (read(r) == 0) walked.push_back(state(r, from));
        ASSERT_GE(walked.size(), 3u);

        // No code looked for; an event's code, the parameter records' and the
        // key of an extended key, which is no record's code.
        for (const int stopCode : {-1, 0x7D, 0xFD, 0x52}) {
          for (const int32_t tickLimit : {0xFFFF, 50}) {
            if ((backwards || stopCode >= 0) && tickLimit != 0xFFFF) continue;
            std::vector<int64_t> budgets = {kNoKeyPoll};
            for (int b = 1; b <= units + 2; ++b) budgets.push_back(b);
            for (const int64_t budget : budgets) {
              SCOPED_TRACE(::testing::Message() << "stop " << stopCode << " tick limit "
                                                << tickLimit << " budget " << budget);
              from = openAt(backwards, high, r);
              size_t taken = 0;
              for (;;) {
                const int64_t workBefore = machine().clock.workDone();
                const int n = backwards ? skipRecordsBackwards(rd(), r, budget, stopCode)
                                        : skipRecordsForwards(rd(), r, budget, stopCode, tickLimit);
                ASSERT_LE(machine().clock.workDone() - workBefore, budget);
                if (n > 0) {
                  taken += static_cast<size_t>(n);
                  ASSERT_LE(taken, walked.size());
                  ASSERT_EQ(state(r, from), walked[taken - 1])
                      << "after the pass, record " << taken;
                  if (stopCode >= 0) {
                    ASSERT_NE(r.code, stopCode);
                  }
                  if (!backwards) {
                    ASSERT_LE(r.tick, tickLimit);
                  }
                }
                if (read(r) != 0) break;
                ++taken;
                ASSERT_LE(taken, walked.size());
                ASSERT_EQ(state(r, from), walked[taken - 1]) << "record " << taken;
              }
              ASSERT_EQ(taken, walked.size());
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tapvue::testing
