// The reader in both directions over units that look like something else: an
// extended key record whose key is the code of the labelled event.
#include <gtest/gtest.h>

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

class ReviewReader : public DataTest {
 protected:
  Seen seen(const KeyRecord& r) {
    return {r.code, r.code == 0xFD ? r.extCode : uint8_t{0}, recordTime(p(), r)};
  }
  std::vector<Seen> forwards() {
    std::vector<Seen> out;
    KeyRecord r;
    while (readNext(p(), r) == 0) out.push_back(seen(r));
    return out;
  }
  std::vector<Seen> backwardsFromEnd() {
    seekTo(p(), p().reader.dataEnd + 3, p().reader.timeHigh);
    std::vector<Seen> out;
    KeyRecord r;
    while (readPrevious(p(), r) == 0) out.push_back(seen(r));
    return {out.rbegin(), out.rend()};
  }
};

// The key code 7Ch in the continuation of an extended key record is a key,
// not a labelled event: hiding labelled events must leave the record and the
// one after it alone, reading backwards as forwards.
TEST_F(ReviewReader, AnExtendedKeyOfCode7CIsNoHiddenLabelledEvent) {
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

}  // namespace
}  // namespace tapvue::testing
