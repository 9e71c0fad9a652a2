// The kinds of keystroke data files, their summaries (byte for byte in
// Shift-JIS on the console) and the bounds of their data areas, well-formed
// and damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data_fixture.h"

namespace tapvue::testing {
namespace {

TEST(IdentifyFile, TellsTheKindByTheFirstThreeBytes) {
  struct Case {
    uint8_t bytes[3];
    FileKind kind;
  } const cases[] = {
      {{'Z', 'T', 'Q'}, FileKind::kRecorderHeader},  {{0, 0, 0}, FileKind::kTrailer},
      {{'z', 'T', 'Q'}, FileKind::kUnrecognised},    {{'Z', 'T', 'q'}, FileKind::kUnrecognised},
      {{0, 0, 1}, FileKind::kUnrecognised},          {{1, 0, 0}, FileKind::kUnrecognised},
      {{0xFF, 0xFF, 0xFF}, FileKind::kUnrecognised},
  };
  for (const Case& c : cases) EXPECT_EQ(identifyFile(c.bytes), c.kind);
}

// A trailer: skip count, version, start time when the kind has one, the title
// with its NUL and the trailer length.
Bytes trailer(uint16_t version, const Bytes& title, uint32_t skipCount = 0, bool withTime = true) {
  Bytes t = {static_cast<uint8_t>(skipCount),       static_cast<uint8_t>(skipCount >> 8),
             static_cast<uint8_t>(skipCount >> 16), static_cast<uint8_t>(skipCount >> 24),
             static_cast<uint8_t>(version),         static_cast<uint8_t>(version >> 8)};
  if (withTime) t.insert(t.end(), {93, 4, 4, 10, 20, 30});
  t.insert(t.end(), title.begin(), title.end());
  const size_t length = t.size() - 4 + 2;
  t.push_back(static_cast<uint8_t>(length));
  t.push_back(static_cast<uint8_t>(length >> 8));
  return t;
}

using TrailerSummary = DataTest;

TEST_F(TrailerSummary, TheTwentySixByteFileComesOutByteExact) {
  const Bytes file = {0x00, 0x00, 0x00, 0x1D, 0x64, 0x00, 0x9D, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x03, 0x02, 0x5D, 0x04, 0x04, 0x0A, 0x14, 0x1E, 0x41, 0x42, 0x00, 0x0D, 0x00};
  ASSERT_EQ(file.size(), 26u);
  EXPECT_EQ(inspect(file), FileKind::kTrailer);
  EXPECT_EQ(output(), sjis("QARN v-0.3 93-04-04 10:20:30\t\nタイトル：AB"));
  EXPECT_EQ(p().file.dataStart, 3);
  EXPECT_EQ(p().file.dataEnd, 9);
}

TEST_F(TrailerSummary, LabelsStartTimesAndTitles) {
  const Bytes records = join({unit(0x1D, 100), unit(0x9D, 120)});
  const std::string japaneseSjis = sjis("打鍵");
  const Bytes japanese(japaneseSjis.begin(), japaneseSjis.end());
  Bytes japaneseTitle = japanese;
  japaneseTitle.push_back(0);
  struct Case {
    const char* name;
    Bytes trailerBytes;
    std::string expected;  // UTF-8
  } const cases[] = {
      {"modified version", trailer(0x0200, {'T', 0}),
       "（改造版） 93-04-04 10:20:30\t\nタイトル：T"},
      {"default version", trailer(0x01FF, {'X', 0}, 0, false), "MORBELL v-15.15\nタイトル：X"},
      {"MORBELL with time", trailer(0x0312, {0}), "MORBELL v-1.2 93-04-04 10:20:30\t\nタイトル："},
      {"Tavix", trailer(0x0421, japaneseTitle), "Tavix v-2.1 93-04-04 10:20:30\t\nタイトル：打鍵"},
      {"QARN", trailer(0x02A5, {'a', 'b', 'c', 0}),
       "QARN v-10.5 93-04-04 10:20:30\t\nタイトル：abc"},
      // No title bytes at all: the remaining count is 0 and no title line comes.
      {"no title", trailer(0x0203, {}), "QARN v-0.3 93-04-04 10:20:30\t"},
      {"no title, no time", trailer(0x0101, {}, 0, false), "MORBELL v-0.1"},
      {"unknown kind 0", trailer(0x0003, {'Z', 0}), ""},
      {"unknown kind 5", trailer(0x0503, {'Z', 0}), ""},
      {"unknown kind FF", trailer(0xFF03, {'Z', 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearOutput();
    inspect(join({Bytes{0, 0, 0}, records, c.trailerBytes}));
    EXPECT_EQ(output(), sjis(c.expected));
    EXPECT_EQ(p().file.dataStart, 3);
    EXPECT_EQ(p().file.dataEnd, 9);
  }
}

TEST_F(TrailerSummary, TheTitleGoesOutAsItsShiftJisBytes) {
  // Bytes that are not valid UTF-8 nor converted: they are written unchanged.
  const Bytes title = {0x83, 0x65, 0x83, 0x58, 0x5C, 0};
  inspect(join({Bytes{0, 0, 0}, unit(0x1D, 1), trailer(0x0203, title)}));
  const std::string expected =
      sjis("QARN v-0.3 93-04-04 10:20:30\t\nタイトル：") + "\x83\x65\x83\x58\x5C";
  EXPECT_EQ(output(), expected);
}

// The data area of trailer files, well-formed and damaged.
TEST_F(TrailerSummary, DataBounds) {
  const Bytes r1 = unit(0x1D, 100), r2 = unit(0x9D, 120), zero = unit(0, 0);
  struct Case {
    const char* name;
    Bytes file;
    int32_t dataEnd;
  } const cases[] = {
      {"no trailer", plainTrailerFile(join({r1, r2})), 9},
      {"no trailer, one record", plainTrailerFile(r1), 6},
      {"zero units before a missing trailer", plainTrailerFile(join({r1, r2, zero, zero})), 9},
      {"zero units before the trailer",
       join({Bytes{0, 0, 0}, r1, zero, zero, trailer(0x0203, {0})}), 6},
      {"only zero units", plainTrailerFile(join({zero, zero, zero})), 3},
      {"no units at all", join({Bytes{0, 0, 0}, trailer(0x0203, {'A', 0})}), 3},
      {"a zero record inside the data", plainTrailerFile(join({r1, zero, r2})), 12},
      {"a skip count over junk",
       join({Bytes{0, 0, 0}, r1, r2, Bytes{7, 7, 7, 7, 7}, trailer(0x0203, {0}, 5)}), 9},
      {"a skip count past the start of the file",
       join({Bytes{0, 0, 0}, r1, r2, trailer(0x0203, {0}, 0xFFFFFFF0u)}), 3},
      {"a skip count just past the data", join({Bytes{0, 0, 0}, r1, r2, trailer(0x0203, {0}, 7)}),
       3},
      {"an unknown kind still honours its skip count",
       join({Bytes{0, 0, 0}, r1, r2, Bytes{9, 9, 9}, trailer(0x0703, {0}, 3)}), 9},
      {"the shortest trailer file", Bytes{0, 0, 0}, 3},
      {"a file of four bytes", Bytes{0, 0, 0, 5}, 3},
      {"a trailer length longer than the file", join({Bytes{0, 0, 0}, r1, Bytes{0xFF, 0xFF}}), 3},
      {"a trailer length that reaches the magic", join({Bytes{0, 0, 0}, r1, r2, Bytes{5, 0}}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearOutput();
    EXPECT_EQ(inspect(c.file), FileKind::kTrailer);
    EXPECT_EQ(p().file.dataStart, 3);
    EXPECT_EQ(p().file.dataEnd, c.dataEnd);
  }
}

TEST_F(TrailerSummary, ATitleWithoutItsNulEndsAtTheLengthField) {
  // The title runs into the length field: it is cut there, the length bytes
  // are not printed as title.
  Bytes t = trailer(0x0203, {'A', 'B', 'C', 0});
  t.erase(t.end() - 3);  // drop the NUL, keep the length (now one too long)
  t[t.size() - 2] = static_cast<uint8_t>(t[t.size() - 2] - 1);
  inspect(join({Bytes{0, 0, 0}, unit(0x1D, 1), t}));
  EXPECT_EQ(output(), sjis("QARN v-0.3 93-04-04 10:20:30\t\nタイトル：ABC"));
  EXPECT_EQ(p().file.dataEnd, 6);
}

TEST_F(TrailerSummary, AStartTimeCutShortReadsAsZeros) {
  // Trailer length 12 on a file whose version sits 4 bytes before the end:
  // the fields run past the end of the file.
  const Bytes file = join({Bytes{0, 0, 0}, Bytes{0, 0, 0, 0, 0x03, 0x02, 93, 12, 0x0C, 0x00}});
  inspect(file);
  EXPECT_EQ(p().file.dataEnd, 3);
  EXPECT_EQ(p().file.dataStart, 3);
}

using RecorderHeaderSummary = DataTest;

Bytes recorderHeader(const Bytes& headerUnits) {
  return join({Bytes{'Z', 'T', 'Q', 1, 2, 3, 93, 4, 4, 10, 20, 30}, headerUnits});
}

TEST_F(RecorderHeaderSummary, PrintsItsLabelAndStartTime) {
  EXPECT_EQ(inspect(join({recorderHeader({}), unit(0xFF, 0xFFFF), unit(0x1D, 5)})),
            FileKind::kRecorderHeader);
  EXPECT_EQ(output(), sjis("\n QARN 版 v-0.0 作業開始時刻：93-04-04 10:20:30"));
  EXPECT_EQ(p().file.dataStart, 15);
  EXPECT_EQ(p().file.dataEnd, 18);
}

TEST_F(RecorderHeaderSummary, DataBounds) {
  const Bytes end = unit(0xFF, 0xFFFF), r1 = unit(0x1D, 5), zero = unit(0, 0);
  struct Case {
    const char* name;
    Bytes file;
    int32_t dataStart, dataEnd;
  } const cases[] = {
      {"terminator at offset 12", join({recorderHeader({}), end, r1}), 15, 18},
      {"header units of any kind",
       join({recorderHeader(join({unit(0xFF, 0x00FF), unit(0, 0)})), end, r1}), 21, 24},
      {"trailing zero units", join({recorderHeader({}), end, r1, zero, zero}), 15, 18},
      {"a cut-off last unit", join({recorderHeader({}), end, r1, Bytes{0x20}}), 15, 18},
      {"no data", join({recorderHeader({}), end}), 15, 15},
      {"only zero data", join({recorderHeader({}), end, zero}), 15, 15},
      // Without a terminator the data area is empty.
      {"no terminator", join({recorderHeader(join({r1, r1})), Bytes{0xFF, 0xFF}}), 18, 18},
      {"shorter than its start time", Bytes{'Z', 'T', 'Q', 1, 2, 3, 93}, 12, 6},
      {"just the magic", Bytes{'Z', 'T', 'Q'}, 12, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inspect(c.file), FileKind::kRecorderHeader);
    EXPECT_EQ(p().file.dataStart, c.dataStart);
    EXPECT_EQ(p().file.dataEnd, c.dataEnd);
    EXPECT_LE(p().file.dataEnd, std::max<int32_t>(3, static_cast<int32_t>(c.file.size())));
  }
}

TEST_F(RecorderHeaderSummary, AStartTimeCutShortPrintsZeros) {
  inspect(Bytes{'Z', 'T', 'Q', 1, 2, 3, 93, 4});
  EXPECT_EQ(output(), sjis("\n QARN 版 v-0.0 作業開始時刻：93-04-00 00:00:00"));
}

using FindDataEnd = DataTest;

TEST_F(FindDataEnd, SearchesBackFromTheCandidate) {
  // Units at 0, 3, 6, 9, 12, 15 and two stray bytes: 17 + 2 = 20 bytes.
  const Bytes file = join({unit(0x41, 1), unit(0x1D, 2), unit(0x9D, 3), unit(0, 0), unit(0x20, 4),
                           unit(0, 0), Bytes{0, 0}});
  openInput(file);
  struct Case {
    int32_t candidate, end;
  } const cases[] = {
      {20, 15},  // past the last whole unit: from the last whole unit on
      {18, 15}, {17, 15}, {15, 15}, {14, 15}, {12, 15}, {11, 9}, {9, 9},        {8, 9},
      {6, 9},   {5, 6},   {3, 6},   {2, 3},   {0, 3},   {-7, 3}, {1 << 30, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(findDataEnd(p().machine, p().control.inputHandle, c.candidate), c.end) << c.candidate;
}

TEST_F(FindDataEnd, CrossesBlocksOfZeros) {
  // More zero units than a block holds, after one record.
  Bytes file = join({Bytes{0, 0, 0}, unit(0x1D, 7)});
  file.resize(file.size() + 3 * 50000, 0);
  openInput(file);
  EXPECT_EQ(findDataEnd(p().machine, p().control.inputHandle, static_cast<int32_t>(file.size())),
            6);
}

}  // namespace
}  // namespace tapvue::testing

namespace tapvue::testing {
namespace {

// Bytes this process has read through system calls so far.
int64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

using SparseFiles = DataTest;

// Files with a hole of nearly 2 GiB between their records and their end: the
// end of the data and the recorder header's terminator are found without
// reading the hole (it used to be walked unit by unit for many seconds).
TEST_F(SparseFiles, TheSearchesGoPastHolesWithoutReadingThem) {
  constexpr int64_t kHoleEnd = 3 * 0x2A000000;  // a whole number of units
  struct Case {
    const char* name;
    Bytes head;  // before the hole
    Bytes tail;  // after it, at kHoleEnd
    int32_t dataStart;
    int32_t dataEnd;
  } const cases[] = {
      {"records, then a hole before the length field", join({Bytes{0, 0, 0}, unit(0x1D, 100)}),
       Bytes{0, 0}, 3, 6},
      {"a record on each side of the hole", join({Bytes{0, 0, 0}, unit(0x1D, 100)}),
       join({unit(0x9D, 120), Bytes{0, 0}}), 3, static_cast<int32_t>(kHoleEnd + 3)},
      {"a header whose terminator follows the hole", join({Bytes{'Z', 'T', 'Q'}, Bytes(9, 0)}),
       join({unit(0xFF, 0xFFFF), unit(0x1D, 100)}), static_cast<int32_t>(kHoleEnd + 3),
       static_cast<int32_t>(kHoleEnd + 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = root() / "SPARSE.TQD";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.head.data()),
                static_cast<std::streamsize>(c.head.size()));
    }
    std::filesystem::resize_file(path, kHoleEnd);
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(c.tail.data()),
                static_cast<std::streamsize>(c.tail.size()));
    }
    if (p().control.inputHandle > 0) machine().dos.close(p().control.inputHandle);
    p().control.inputHandle = machine().dos.open("A:\\SPARSE.TQD", pc98::Dos::kRead);
    ASSERT_GE(p().control.inputHandle, 5);
    const int64_t before = bytesRead();
    if (c.head[0] == 'Z') {
      inspectRecorderHeader(p().machine, p().control.inputHandle, p().file);
    } else {
      inspectTrailer(p().machine, p().control.inputHandle, p().file);
    }
    const int64_t read = bytesRead() - before;
    EXPECT_EQ(p().file.dataStart, c.dataStart);
    EXPECT_EQ(p().file.dataEnd, c.dataEnd);
    EXPECT_LT(read, 16 << 20) << "bytes read of a file of " << kHoleEnd;
    machine().dos.close(p().control.inputHandle);
    p().control.inputHandle = 0;
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace tapvue::testing
