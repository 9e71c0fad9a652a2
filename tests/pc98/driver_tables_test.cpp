// The recorder driver's conversion tables: the table file reader, the layout
// of the sets in the driver's segment, and reads that stay inside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc98/clock.h"
#include "pc98/recorder_driver.h"
#include "support/test_support.h"

namespace {

using pc98::RecorderDriver;
using namespace std::string_literals;

// Fixture shared by the table tests. A test writes a table file as text, loads it, then checks the
// result through the driver's own far addresses with peek and peekWord, so it sees the bytes as
// laid out in the segment. The two helpers below use EXPECT, so a wrong layout is recorded and the
// test goes on.
class DriverTablesTest : public ::testing::Test {
 protected:
  std::string write(const std::string& text) { return drive_.textFile("t.tables", text); }
  bool load(const std::string& text) { return driver.loadTables(write(text), error); }

  // The table of combination c of set n: its far address and type byte.
  uint32_t table(int n, int c, uint8_t* type = nullptr) {
    uint32_t set = 0;
    EXPECT_EQ(driver.keyTable(n, set), 0);
    // A set begins with one word per shift combination, hence 2 * c. The word is an offset from
    // the start of the segment, not from the set, so the next line joins it to the segment half of
    // the set's address.
    const uint16_t t = driver.peekWord(set, 2 * c);
    const uint32_t at = (set & 0xFFFF0000u) | t;
    // The type byte sits directly before the table's first entry, at offset t - 1.
    if (type) *type = driver.peek((set & 0xFFFF0000u) | (t - 1u), 0);
    return at;
  }
  // The bytes of the string a type 2 word points at, up to its terminator
  // (an FFh byte takes the two bytes after it along).
  std::string string(uint32_t tableAddress, uint16_t word) {
    // In a type 2 table the size of the word tells what it is: below 100h a single character or
    // 00FFh for "none", from 100h to 2FFFh the offset of a string, and larger values such as 8260h
    // a double-byte character. The string range spans 2F00h bytes, which is 11.75 KiB.
    EXPECT_GE(word, 0x100);
    EXPECT_LT(word, 0x3000);
    std::string s;
    const uint32_t at = (tableAddress & 0xFFFF0000u) | word;
    // The limit of 64 ends the loop even when a wrong offset leads to bytes with no terminator.
    for (uint32_t i = 0; i < 64; ++i) {
      const uint8_t b = driver.peek(at, i);
      if (b == 0) break;
      s.push_back(static_cast<char>(b));
      // The two bytes after FFh may themselves be zero, so they are copied without the terminator
      // check. For FFh 01h 00h the string goes on after the 00h.
      if (b == 0xFF) {
        s.push_back(static_cast<char>(driver.peek(at, i + 1)));
        s.push_back(static_cast<char>(driver.peek(at, i + 2)));
        i += 2;
      }
    }
    return s;
  }

  testsupport::TempDrive drive_;
  // Members are initialised in the order declared: drive_ must come before this reference to its
  // root, and clock before the driver built on it.
  const std::filesystem::path& dir_ = drive_.root();
  pc98::Clock clock;
  RecorderDriver driver{clock};
  std::string error;
};

// One file covers the value forms, named and combined shifts, a shared table, an empty table of
// another type, a blank line ending in CR LF, and the highest set number.
TEST_F(DriverTablesTest, LaysOutEverySetAsTheDriverHandsItOver) {
  ASSERT_TRUE(
      load("# a comment\n"
           "version 0250h\n"
           "set 0\n"
           "table plain type 1\n"
           "01h 1 2 ¥ ｱ space none 41h\n"
           "table shift type 2\n"
           "1Dh A Ａ 8260h \"ab\" \"\" \"\\x00\\xFF\" \"\\e1234\" none \"\\\"\\\\\"\n"
           "table kana type 3\n"
           "10h ﾀ\n"
           "table caps+kana same kana\n"
           "table grph type 7\n"
           "\r\n"
           "set 11\n"
           "table ctrl type 1\n"
           "7Fh z\n"))
      << error;
  EXPECT_TRUE(driver.resident());
  EXPECT_EQ(driver.version(), 0x250);

  uint8_t type = 0;
  uint32_t t = table(0, 0, &type);
  EXPECT_EQ(type, 1);
  // The row starts at key 01h, so key 0 keeps the filler FFh, as does key 8 after the last of the
  // seven values. The yen sign becomes 5Ch and the half-width kana B1h; "none" at key 6 is also
  // FFh.
  const uint8_t plain[] = {0xFF, '1', '2', 0x5C, 0xB1, 0x20, 0xFF, 0x41, 0xFF};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(driver.peek(t, k), plain[k]) << "key " << k;

  t = table(0, 1, &type);
  EXPECT_EQ(type, 2);
  // Type 2 entries are words, so the key code is doubled: key 1Dh is read at byte 3Ah.
  EXPECT_EQ(driver.peekWord(t, 2 * 0x1D), 'A');
  EXPECT_EQ(driver.peekWord(t, 2 * 0x1E), 0x8260);  // Ａ in Shift-JIS
  EXPECT_EQ(driver.peekWord(t, 2 * 0x1F), 0x8260);
  EXPECT_EQ(string(t, driver.peekWord(t, 2 * 0x20)), "ab");
  // An empty string is still a string: its word is an offset to a lone terminator, unlike "none",
  // which is 00FFh.
  EXPECT_EQ(string(t, driver.peekWord(t, 2 * 0x21)), "");
  // 00h and FFh can only be written with the escape.
  EXPECT_EQ(string(t, driver.peekWord(t, 2 * 0x22)), std::string("\xFF\x01\x00\xFF\x01\xFF", 6));
  // The \e escape takes four hexadecimal digits and stores them as two bytes after FFh.
  EXPECT_EQ(string(t, driver.peekWord(t, 2 * 0x23)), "\xFF\x12\x34");
  EXPECT_EQ(driver.peekWord(t, 2 * 0x24), 0x00FF);
  EXPECT_EQ(string(t, driver.peekWord(t, 2 * 0x25)), "\"\\");
  EXPECT_EQ(driver.peekWord(t, 2 * 0x26), 0x00FF);  // not given

  t = table(0, 4, &type);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(driver.peekWord(t, 2 * 0x10), 0xC0);
  // Shift names add up: caps is 2 and kana 4, so caps+kana is combination 6. Equal addresses show
  // that "same" points at the one table and makes no copy.
  EXPECT_EQ(table(0, 6), t);  // shares the kana table
  table(0, 8, &type);
  EXPECT_EQ(type, 7);

  // A table not given: type 1, every key "none".
  t = table(0, 9, &type);
  EXPECT_EQ(type, 1);
  for (int k = 0; k < 128; ++k) EXPECT_EQ(driver.peek(t, k), 0xFF);

  EXPECT_EQ(driver.peek(table(11, 9), 0x7F), 'z');
  uint32_t address = 0;
  // Sets 1 to 10 lie between the two given ones and must report failure, not hand out an empty
  // table.
  for (int n = 1; n < 11; ++n) EXPECT_NE(driver.keyTable(n, address), 0) << "set " << n;
  EXPECT_NE(driver.keyTable(12, address), 0);
  EXPECT_NE(driver.keyTable(-1, address), 0);
}

TEST_F(DriverTablesTest, IdenticalStringsAreStoredOnce) {
  ASSERT_TRUE(load("version 0180h\nset 0\ntable 9 type 2\n01h \"^A\" \"^A\" \"^B\"\n")) << error;
  const uint32_t t = table(0, 9);
  // Keys 1, 2 and 3 have their words at bytes 2, 4 and 6. Equal words mean equal offsets, so both
  // "^A" entries lead to the same stored bytes.
  EXPECT_EQ(driver.peekWord(t, 2), driver.peekWord(t, 4));
  EXPECT_NE(driver.peekWord(t, 2), driver.peekWord(t, 6));
}

TEST_F(DriverTablesTest, StringsThatDoNotFitAreRefused) {
  std::string text = "version 0250h\nset 0\ntable 0 type 2\n";
  // 128 keys x 10 tables of distinct strings of 20 bytes: far over 11.75 KiB.
  for (int c = 0; c < 10; ++c) {
    // The text already opens table 0, and naming it again would be refused as given twice, so a
    // header is added from table 1 on.
    if (c > 0) text += "table " + std::to_string(c) + " type 2\n";
    for (int k = 0; k < 128; ++k) {
      char line[64];
      // The number c * 1000 + k differs for each key because k stays below 1000, so sharing equal
      // strings saves no room. With terminators the strings need 1280 * 21 = 26880 bytes, against
      // 12032 available.
      std::snprintf(line, sizeof line, "%02Xh \"%020d\"\n", k, c * 1000 + k);
      text += line;
    }
  }
  EXPECT_FALSE(load(text));
  EXPECT_NE(error.find("strings"), std::string::npos) << error;
  EXPECT_FALSE(driver.resident());
}

struct BadFile {
  std::string text;
  int line;  // 0: the message names no line
  const char* says;
  // GoogleTest finds this friend through the argument's type and uses it to show the parameter;
  // PrintToString escapes control characters, so a case stays readable.
  friend void PrintTo(const BadFile& b, std::ostream* os) {
    *os << ::testing::PrintToString(b.text);
  }
};

class DriverTablesRefusal : public DriverTablesTest,
                            public ::testing::WithParamInterface<BadFile> {};

TEST_P(DriverTablesRefusal, NamesTheLineAndLoadsNothing) {
  const BadFile& bad = GetParam();
  EXPECT_FALSE(load(bad.text));
  if (bad.line > 0) {
    EXPECT_NE(error.find("line " + std::to_string(bad.line) + ":"), std::string::npos) << error;
  } else {
    EXPECT_EQ(error.find("line "), std::string::npos) << error;
  }
  EXPECT_NE(error.find(bad.says), std::string::npos) << error;
  EXPECT_FALSE(driver.resident());
}

// Lines count from 1, and a repeated item is reported at its second appearance. "7Eh a b c" would
// fill 7Eh, 7Fh and 80h, one key too many. "same" needs a table already given with its own
// entries, so a missing target, a chain of two and entries below a "same" line are all refused.
// The last case needs the s suffix, or its text would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverTablesRefusal,
    ::testing::Values(
        BadFile{"set 0\n", 0, "no \"version\""}, BadFile{"version\n", 1, "version needs"},
        BadFile{"version 10000h\n", 1, "version needs"},
        BadFile{"version 1\nversion 2\n", 2, "twice"}, BadFile{"version 1\nset 12\n", 2, "0 to 11"},
        BadFile{"version 1\nset 0\nset 0\n", 3, "given twice"},
        BadFile{"version 1\ntable 0 type 1\n", 2, "follow a \"set\""},
        BadFile{"version 1\nset 0\ntable 10 type 1\n", 3, "shift combination"},
        BadFile{"version 1\nset 0\ntable shift\n", 3, "table SHIFTS type N"},
        BadFile{"version 1\nset 0\ntable 0 type 256\n", 3, "0 to 255"},
        BadFile{"version 1\nset 0\ntable 0 type 1\ntable plain type 1\n", 4, "given twice"},
        BadFile{"version 1\nset 0\ntable 6 same 4\n", 3, "\"same\""},
        BadFile{"version 1\nset 0\ntable 4 type 1\ntable 6 same 4\ntable 7 same 6\n", 5,
                "\"same\""},
        BadFile{"version 1\nset 0\ntable 4 type 1\ntable 6 same 4\n01h a\n", 5, "\"same\""},
        BadFile{"version 1\nset 0\n01h a\n", 3, "follow a \"table\""},
        BadFile{"version 1\nset 0\ntable 0 type 1\n01h\n", 4, "no entries"},
        BadFile{"version 1\nset 0\ntable 0 type 1\n7Eh a b c\n", 4, "past key code 7Fh"},
        BadFile{"version 1\nset 0\ntable 0 type 1\n01h a\n01h b\n", 5, "01h is given twice"},
        BadFile{"version 1\nset 0\ntable 0 type 1\n01h \"ab\"\n", 4, "type 1"},
        BadFile{"version 1\nset 0\ntable 0 type 1\n01h 8260h\n", 4, "type 1"},
        BadFile{"version 1\nset 0\ntable 0 type 1\n01h Ａ\n", 4, "type 1"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h 0120h\n", 4, "string offset"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h 12345h\n", 4, "four"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h \"ab\n", 4, "closing double quote"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h \"a\\q\"\n", 4, "unknown escape"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h \"\\x4\"\n", 4, "hexadecimal digits"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h \"\\e12G4\"\n", 4, "hexadecimal"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h \"ab\"c\n", 4, "blank must follow"},
        BadFile{"version 1\nset 0\ntable 0 type 2\n01h bogus\n", 4, "not a value"},
        BadFile{"version 1\nset 0\ntable 0 type 9\n01h a\n", 4, "holds no entries"},
        BadFile{"version 1\nset 0\nflavour 3\n", 3, "begins no known line"},
        BadFile{"version 1\n\xC3\x28\n", 2, "UTF-8"},
        BadFile{"version 1\nset 0\ntable 0 type 1\n01h \xE2\x82\n", 4, "UTF-8"},
        BadFile{"version 1\nset 0\ntable 0 type 1\n01h a\0b\n"s, 4, "NUL"}));

TEST_F(DriverTablesTest, AFailedLoadKeepsTheTablesLoadedBefore) {
  ASSERT_TRUE(load("version 0250h\nset 3\ntable 0 type 1\n01h x\n")) << error;
  // The version and set lines are valid and come before the bad one, so a loader that changed the
  // driver as it read would fail the checks below.
  EXPECT_FALSE(load("version 0260h\nset 0\nbad line\n"));
  EXPECT_TRUE(driver.resident());
  EXPECT_EQ(driver.version(), 0x250);
  EXPECT_EQ(driver.peek(table(3, 0), 1), 'x');
}

TEST_F(DriverTablesTest, AFileThatCannotBeReadIsNamed) {
  const std::string path = (dir_ / "missing.tables").string();
  EXPECT_FALSE(driver.loadTables(path, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(driver.resident());
  uint32_t address = 0;
  EXPECT_NE(driver.keyTable(0, address), 0);
}

TEST_F(DriverTablesTest, TheJisSampleCarriesTheKeyboardsCharacters) {
  ASSERT_TRUE(driver.loadTables(TAPVUE_SOURCE_DIR "/samples/jis.tables", error)) << error;
  EXPECT_GE(driver.version(), 0x250);
  EXPECT_LE(driver.version(), 0x2FE);
  struct Key {
    int combination, key;
    uint8_t glyph;
  };
  // Caps alone (2) changes letters but leaves the digit key at '1'. With shift as well (3) the
  // letter is small again while the digit key gives '!'.
  const Key keys[] = {
      {0, 0x1D, 'a'},  {1, 0x01, '!'},  {1, 0x1D, 'A'},  {2, 0x1D, 'A'},  {2, 0x01, '1'},
      {3, 0x1D, 'a'},  {3, 0x01, '!'},  {4, 0x1D, 0xC1}, {5, 0x03, 0xA7}, {6, 0x1D, 0xC1},
      {7, 0x0A, 0xA6}, {0, 0x0D, 0x5C}, {1, 0x0D, '|'},  {0, 0x1C, 0x0D}, {1, 0x32, '?'},
  };
  for (const Key& k : keys) {
    uint8_t type = 0;
    const uint32_t t = table(0, k.combination, &type);
    // This must stop the test: the loop reads one byte per key, which would land on the wrong
    // entry in a table of words.
    ASSERT_EQ(type, 1);
    EXPECT_EQ(driver.peek(t, k.key), k.glyph)
        << "combination " << k.combination << " key " << k.key;
  }
  uint8_t type = 0;
  const uint32_t grph = table(0, 8, &type);
  ASSERT_EQ(type, 2);
  // The literal is split because a hexadecimal escape takes every hex digit that follows, and the
  // letter a is one.
  EXPECT_EQ(string(grph, driver.peekWord(grph, 2 * 0x1D)),
            "\xE0"
            "a");
  const uint32_t ctrl = table(0, 9, &type);
  ASSERT_EQ(type, 2);
  EXPECT_EQ(string(ctrl, driver.peekWord(ctrl, 2 * 0x1D)), "^A");
  EXPECT_EQ(driver.peekWord(ctrl, 2 * 0x2D), 0x02);    // CTRL-B
  EXPECT_EQ(driver.peekWord(ctrl, 2 * 0x01), 0x00FF);  // the 1 key has no control code
}

// Damaged copies of the sample (bytes changed, lines cut short) are either
// read or refused with a message naming a line; a refusal leaves the driver
// as it was.
// A table file that is no plain file is refused by name without being read
// (a folder used to abort the run, a device or a pipe to read for ever), and a
// long offending token is quoted only in part.
TEST_F(DriverTablesTest, OnlyAPlainFileIsReadAndLongTokensAreQuotedShort) {
  const std::string fifo = (dir_ / "pipe.tables").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe that has no writer blocks, and the zero device never ends, so the check has to
  // come before any read. A loader without it would hang here instead of failing.
  for (const std::string& path : {dir_.string(), std::string("/dev/zero"), fifo}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(driver.loadTables(path, error));
    EXPECT_NE(error.find(path + " is not a plain file"), std::string::npos) << error;
    EXPECT_FALSE(driver.resident());
  }
  const std::string longWord(5000, 'Z');
  for (const std::string& text :
       {"version 0250h\nset 0\ntable 0 type 2\n01h " + longWord + "\n", longWord + "\n",
        "version 0250h\nset 0\ntable 0 type 2\n01h 1" + std::string(5000, '0') + "h\n"}) {
    EXPECT_FALSE(load(text));
    EXPECT_LT(error.size(), 300u) << error;
    EXPECT_NE(error.find("line"), std::string::npos) << error;
  }
}

TEST_F(DriverTablesTest, DamagedFilesAreReadOrRefusedCleanly) {
  std::ifstream in(TAPVUE_SOURCE_DIR "/samples/jis.tables", std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(sample.empty());
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after a short cycle, so they are dropped
    // before the remainder is taken.
    return seed >> 8;
  };
  // An array of characters, not a string literal, so sizeof counts exactly the ten choices, the
  // NUL among them.
  const char replacements[] = {'"', '\\', ' ', '\n', '\0', 'h', 'x', '\xFF', '\xE0', '#'};
  for (int round = 0; round < 300; ++round) {
    std::string text = sample;
    for (int k = 0; k < 1 + round % 4; ++k) {
      const size_t at = next() % text.size();
      if (round % 5 == 0) {
        text.resize(at);
      } else {
        text[at] = replacements[next() % sizeof replacements];
      }
    }
    // Either outcome is accepted, since some damage still leaves a valid file; a refusal must
    // explain itself.
    if (!load(text)) {
      EXPECT_FALSE(error.empty());
      EXPECT_NE(error.find("driver table file"), std::string::npos) << error;
    }
  }
}

TEST(DriverMemory, ReadsNeverLeaveTheImage) {
  pc98::Clock clock;
  RecorderDriver driver{clock};
  uint32_t address = 0;
  EXPECT_NE(driver.keyTable(0, address), 0);  // not resident
  EXPECT_EQ(driver.peek(0xD0000000u, 0), 0);

  // A short image whose set offsets point anywhere.
  std::array<int32_t, RecorderDriver::kTableSets> offsets;
  offsets.fill(-1);
  offsets[0] = 4;
  // The last offset in the segment: far past the six bytes, yet a valid set, unlike 10000h just
  // after it.
  offsets[1] = 0xFFFF;
  offsets[2] = 0x10000;
  offsets[3] = -7;
  driver.install(0x250, {1, 2, 3, 4, 5, 6}, offsets);
  ASSERT_EQ(driver.keyTable(0, address), 0);
  // Offset 4 of the image holds 5, the fifth byte.
  EXPECT_EQ(driver.peek(address, 0), 5);
  EXPECT_EQ(driver.peek(address, 1), 6);
  EXPECT_EQ(driver.peek(address, 2), 0);  // past the image
  // The second argument counts bytes, not words. The low byte is the image's last, 6, and the high
  // byte lies past the end and reads as 0, giving 0006h.
  EXPECT_EQ(driver.peekWord(address, 1), 6);
  // Added in 32 bits, offset 4 plus FFFFFFFFh would wrap round to 3 and return the image byte 4.
  // The sum must count as out of range.
  EXPECT_EQ(driver.peek(address, 0xFFFFFFFFu), 0);
  ASSERT_EQ(driver.keyTable(1, address), 0);
  EXPECT_EQ(driver.peek(address, 0x10000), 0);
  EXPECT_NE(driver.keyTable(2, address), 0);  // outside the segment: absent
  EXPECT_NE(driver.keyTable(3, address), 0);
  const uint32_t segment = address & 0xFFFF0000u;
  EXPECT_EQ(driver.peek(segment - 0x10000u, 0), 0);     // another segment, below
  // Segments are 16 bytes apart, so one segment lower with offset 10h reaches the same linear
  // address as offset 0 of the driver's own.
  EXPECT_EQ(driver.peek(segment - 0x10000u, 0x10), 1);  // the same byte, reached from below
  EXPECT_EQ(driver.peek(0xFFFFFFFFu, 0xFFFFFFFFu), 0);

  // A longer image is cut to the segment.
  std::vector<uint8_t> big(0x20000, 9);
  // Clears the offsets of the first image, leaving set 0 as the one set present.
  offsets.fill(-1);
  offsets[0] = 0;
  driver.install(0x250, big, offsets);
  ASSERT_EQ(driver.keyTable(0, address), 0);
  // Offset FFFFh is the last byte kept of the 20000h given; the next one reads as 0 although the
  // vector held a 9 there.
  EXPECT_EQ(driver.peek(address, 0xFFFF), 9);
  EXPECT_EQ(driver.peek(address, 0x10000), 0);
}

}  // namespace
