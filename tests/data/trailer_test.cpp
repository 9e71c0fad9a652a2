// The trailer reader on its own: bytes in, fields out, for whole and damaged
// trailers, and for a tail shorter than the file.
#include "data/trailer.h"

#include <gtest/gtest.h>

#include "data_fixture.h"

namespace tapvue::testing {
namespace {

Bytes word(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// A trailer file: magic, units, skipped bytes, skip count, then `fields`
// (version, start time, title...) and a length field of `length`, or of the
// fields' own length when -1.
Bytes trailerFile(const Bytes& fields, int length = -1, const Bytes& skipped = {}) {
  const auto n = static_cast<uint32_t>(skipped.size());
  Bytes skipCount = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  const uint16_t l =
      length < 0 ? static_cast<uint16_t>(fields.size() + 2) : static_cast<uint16_t>(length);
  return join({Bytes{0, 0, 0}, unit(0x1D, 5), unit(0x9D, 9), skipped, skipCount, fields, word(l)});
}

Trailer read(const Bytes& file) {
  return readTrailer(file.data(), static_cast<int64_t>(file.size()),
                     static_cast<int64_t>(file.size()));
}

TEST(TrailerReader, ReadsTheFieldsOfEachKind) {
  const Bytes start = {0x5D, 4, 4, 10, 20, 30};
  struct Case {
    const char* name;
    Bytes fields;
    bool hasStartTime;
    bool knownKind;
    const char* title;
  };
  const Case cases[] = {
      {"QARN with start time", join({word(0x0203), start, Bytes{'a', 'b', 0}}), true, true, "ab"},
      {"kind 1 has no start time", join({word(0x0112), Bytes{'x', 0}}), false, true, "x"},
      {"an unknown kind", join({word(0x0903), Bytes{'y', 0}}), false, false, "y"},
      {"no room for a title", join({word(0x0203), start}), true, true, ""},
      {"a title without its NUL", join({word(0x0112), Bytes{'n', 'o'}}), false, true, "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = trailerFile(c.fields, -1, Bytes{7, 7});
    const Trailer t = read(file);
    EXPECT_EQ(t.length, c.fields.size() + 2);
    EXPECT_EQ(t.versionAt, static_cast<int64_t>(file.size() - t.length));
    EXPECT_TRUE(t.fieldsAfterMagic);
    EXPECT_TRUE(t.copyable);
    EXPECT_EQ(t.skipCount, 2u);
    EXPECT_EQ(t.version, c.fields[0] | c.fields[1] << 8);
    EXPECT_EQ(t.knownKind, c.knownKind);
    EXPECT_EQ(t.hasStartTime, c.hasStartTime);
    if (c.hasStartTime) {
      EXPECT_EQ(Bytes(t.startTime.begin(), t.startTime.end()), start);
    }
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.hasTitle, std::string(c.title) != "" || c.fields.back() == 0);
  }
}

TEST(TrailerReader, DamagedLengthsAreToldApart) {
  const Bytes fields = join({word(0x0203), Bytes{0x5D, 4, 4, 10, 20, 30}, Bytes{'t', 0}});
  const size_t size = trailerFile(fields).size();  // 3 + 6 + 4 + 10 + 2 + 2 = 27
  struct Case {
    const char* name;
    int length;
    bool fieldsAfterMagic;
    bool copyable;
  };
  const Case cases[] = {
      {"none", 0, false, false},
      // Too short for a version word: the summary still reads what is there.
      {"shorter than its own fields", 1, true, false},
      // Its skip count would lie in the magic; its version word does not.
      {"beginning inside the skip count", static_cast<int>(size - 6), false, true},
      {"beginning at the data start", static_cast<int>(size - 3), false, true},
      {"beginning in the magic", static_cast<int>(size - 2), false, false},
      {"longer than the file", 0xFFFF, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Trailer t = read(trailerFile(fields, c.length));
    EXPECT_EQ(t.length, c.length);
    EXPECT_EQ(t.fieldsAfterMagic, c.fieldsAfterMagic);
    EXPECT_EQ(t.copyable, c.copyable);
    if (!c.fieldsAfterMagic) {
      EXPECT_EQ(t.skipCount, 0u);
    }
  }
  // Files too short for a length field have no trailer.
  for (const Bytes& file : {Bytes{}, Bytes{0, 0, 0, 4}}) EXPECT_EQ(read(file).length, 0);
}

TEST(TrailerReader, ReadsNothingOutsideItsTail) {
  // The tail holds only the length field and the last bytes of the title:
  // what lies before it reads as zero bytes, so the title is cut there.
  const Bytes file = trailerFile(join({word(0x0112), Bytes{'a', 'b', 'c', 'd', 0}}));
  const Bytes tail(file.end() - 4, file.end());
  const Trailer t = readTrailer(tail.data(), 4, static_cast<int64_t>(file.size()));
  EXPECT_EQ(t.length, 9);
  EXPECT_EQ(t.version, 0);
  EXPECT_EQ(t.title, "");
  EXPECT_TRUE(t.titleEndsWithNul);
}

}  // namespace
}  // namespace tapvue::testing
