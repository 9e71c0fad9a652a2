// tqtool on the viewer's libraries: statistics worked out by hand on a small
// recording, the export's characters and times, the round trip of export and
// import, the plain form of public data sets, the report's plots, the
// rendering of a whole hour against the viewer's own screens, and the
// command line's statuses and its promise to leave nothing behind on failure.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc98/graphics_memory.h"
#include "pc98/keyboard.h"
#include "recording_generator.h"
#include "support/test_support.h"
#include "tqtool/measures.h"
#include "tqtool/record_frontends.h"
#include "tqtool/recorder.h"
#include "tqtool/recording.h"
#include "tqtool/render_pages.h"
#include "tqtool/report.h"
#include "tqtool/table_io.h"

namespace tqtool {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

Bytes unit(uint8_t code, uint16_t value) {
  return Bytes{static_cast<char>(code), static_cast<char>(value & 0xFF),
               static_cast<char>(value >> 8)};
}

// A timed record at an absolute time, with the marks it needs before it.
struct UnitWriter {
  Bytes units;
  int interval = 0;
  void at(int64_t time, uint8_t code) {
    while (interval < time / 65536) {
      units += unit(0xFF, 0xFFFF);
      ++interval;
    }
    units += unit(code, static_cast<uint16_t>(time % 65536));
  }
};

// A trailer file without a trailer: the magic, the units, a length of 0.
Bytes plainFile(const Bytes& units) {
  return Bytes(3, '\0') + units + Bytes(2, '\0');
}

class TqtoolTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const Bytes& bytes) {
    return drive_.textFile(name, bytes);
  }
  std::string path(const std::string& name) const { return (drive_ / name).string(); }
  static Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Runs build/tqtool; its exit status, with standard output and error in `out`.
  int tqtool(const std::string& args, std::string* out = nullptr) {
    const std::string command =
        std::string(TAPVUE_BINARY_DIR) + "/tqtool " + args + " >" + path("out.txt") + " 2>&1";
    const int status = std::system(command.c_str());
    if (out) *out = read(path("out.txt"));
    fs::remove(path("out.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  testsupport::TempDrive drive_;
  const fs::path& dir_ = drive_.root();
};

// "Hi. Go on" with SHIFT over the h, from just before the end of interval 0,
// so that a mark lies inside it. Times in ticks from 65400 (O):
//   SHIFT 0-40, H 10-30, I 50-60, . 300-310, SPACE 330-340, G 600-612,
//   O 630-645, SPACE 900-910, O 940-950, N 1200-1214.
// By hand: 10 presses over 12.14 s (first press to the last release), so
// 600 / 12.14 = 49.4 keys a minute. Intervals 0.10 0.40 2.50 0.30 2.70 0.30
// 2.70 0.40 2.60, sorted 0.10 0.30 0.30 0.40 0.40 2.50 2.60 2.70 2.70: the
// median is the fifth, 0.40; the quartiles at 2 and 6 of 0..8, 0.30 and
// 2.60. Pauses of 2 s: I|. (a word, then a full stop: other), SPACE|G (a
// space after a full stop: after a sentence), O|SPACE (between words), O|N
// (within a word). Bursts SHIFT H I / . SPACE / G O / SPACE O / N: five, of
// 2.00 keys on average, the longest 3. Dwell medians: O of 0.15 and 0.10 is
// 0.125, SPACE of 0.10 and 0.10 is 0.10, the others their one hold.
Bytes handMadeUnits() {
  const int64_t o = 65400;
  const struct {
    int64_t t;
    uint8_t code;
  } records[] = {{0, 0x70},   {10, 0x22},  {30, 0xA2},  {40, 0xF0},   {50, 0x17},
                 {60, 0x97},  {300, 0x31}, {310, 0xB1}, {330, 0x34},  {340, 0xB4},
                 {600, 0x21}, {612, 0xA1}, {630, 0x18}, {645, 0x98},  {900, 0x34},
                 {910, 0xB4}, {940, 0x18}, {950, 0x98}, {1200, 0x2E}, {1214, 0xAE}};
  UnitWriter w;
  for (const auto& r : records) w.at(o + r.t, r.code);
  return w.units;
}

TEST_F(TqtoolTest, StatsOfAHandMadeRecordingAreTheNumbersWorkedOutByHand) {
  const std::string f = file("HAND.TQD", plainFile(handMadeUnits()));
  std::string out;
  ASSERT_EQ(tqtool("stats " + f, &out), 0) << out;
  EXPECT_EQ(out,
            "presses: 10\n"
            "duration_s: 12.14\n"
            "keys_per_minute: 49.4\n"
            "interval_median_s: 0.400\n"
            "interval_q1_s: 0.300\n"
            "interval_q3_s: 2.600\n"
            "pause_threshold_s: 2.00\n"
            "pauses: 4\n"
            "pauses_within_word: 1\n"
            "pauses_between_words: 1\n"
            "pauses_after_sentence: 1\n"
            "pauses_other: 1\n"
            "bursts: 5\n"
            "burst_mean_keys: 2.00\n"
            "burst_longest_keys: 3\n"
            "dwell_median_s:\n"
            "  I: 0.100\n  O: 0.125\n  G: 0.120\n  H: 0.200\n  N: 0.140\n  .: 0.100\n"
            "  SPACE: 0.100\n  SHIFT: 0.400\n"
            "dwell_count:\n"
            "  I: 1\n  O: 2\n  G: 1\n  H: 1\n  N: 1\n  .: 1\n  SPACE: 2\n  SHIFT: 1\n");

  // With pauses from 2.6 s only the two of 2.70 s and the one of 2.60 s are
  // pauses; the same numbers come as one JSON object.
  ASSERT_EQ(tqtool("stats " + f + " --pause 2.6 --json", &out), 0) << out;
  EXPECT_NE(out.find("\"pauses\": 3, \"pauses_within_word\": 1, \"pauses_between_words\": 1, "
                     "\"pauses_after_sentence\": 1, \"pauses_other\": 0, \"bursts\": 4, "
                     "\"burst_mean_keys\": 2.50, \"burst_longest_keys\": 5"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.rfind("{\"presses\": 10, \"duration_s\": 12.14, \"keys_per_minute\": 49.4, ", 0),
            0u)
      << out;
  EXPECT_NE(out.find("\"dwell_median_s\": {\"I\": 0.100, \"O\": 0.125,"), std::string::npos);
}

TEST_F(TqtoolTest, ExportGivesTheViewersCharactersAndTheTimesOfEveryRecord) {
  // SHIFT+A; kana locked, the A key (kana ﾁ); CTRL+A (its plain character);
  // the yen key; a labelled event, a digit event, a parameter and an
  // extended VF1 press and release; a mark between them.
  Bytes u = unit(0x70, 100) + unit(0x1D, 110) + unit(0x9D, 130) + unit(0xF0, 140) +
            unit(0x72, 200) + unit(0x1D, 210) + unit(0x9D, 220) + unit(0xF2, 230) +
            unit(0x74, 300) + unit(0x1D, 310) + unit(0x9D, 325) + unit(0xF4, 330) +
            unit(0x0D, 400) + unit(0x8D, 410) + unit(0x7C, 500) + unit(0x00, 0x0058) +
            unit(0x7F, 510) + unit(0xFE, 0x0005) + unit(0xFD, 0x1234) + unit(0xFF, 0xFFFF) +
            unit(0xFD, 0xF001) + unit(0x52, 20) + unit(0xFD, 0xF001) + unit(0xD2, 35);
  Recording r;
  std::string error;
  ASSERT_TRUE(loadRecording(file("CHARS.TQD", plainFile(u)), r, error)) << error;
  EXPECT_EQ(exportCsv(r),
            "time_s,interval,kind,code,key,char,dwell_s,flight_s\n"
            "1.00,0,press,70,SHIFT,,0.40,\n"
            "1.10,0,press,1D,A,a,0.20,0.10\n"
            "1.30,0,release,9D,A,,,\n"
            "1.40,0,release,F0,SHIFT,,,\n"
            "2.00,0,press,72,KANA,,0.30,0.90\n"
            "2.10,0,press,1D,A,\xEF\xBE\x81,0.10,0.10\n"
            "2.20,0,release,9D,A,,,\n"
            "2.30,0,release,F2,KANA,,,\n"
            "3.00,0,press,74,CTRL,,0.30,0.90\n"
            "3.10,0,press,1D,A,a,0.15,0.10\n"
            "3.25,0,release,9D,A,,,\n"
            "3.30,0,release,F4,CTRL,,,\n"
            "4.00,0,press,0D,\xC2\xA5,\xC2\xA5,0.10,0.90\n"
            "4.10,0,release,8D,\xC2\xA5,,,\n"
            "5.00,0,event,7C:005800,,X,,\n"
            "5.10,0,event,7F:FE0500,,5,,\n"
            "5.10,0,param,FD:1234,,,,\n"
            "655.36,1,mark,FF:FFFF,,,,\n"
            "655.56,1,extended,FD:F001:52,VF1,,0.15,651.56\n"
            "655.71,1,extended,FD:F001:D2,VF1,,,\n");
}

TEST_F(TqtoolTest, ExportAndImportGiveBackTheSameRecordsOfAGeneratedRecording) {
  tqgen::Options o;
  o.lengthTicks = 12 * 60 * 100;  // past a mark, with events and extended keys
  o.seed = 7;
  const std::vector<uint8_t> bytes = tqgen::generateBytes(o);
  const std::string f = file("GEN.TQD", Bytes(bytes.begin(), bytes.end()));
  Recording r;
  std::string error;
  ASSERT_TRUE(loadRecording(f, r, error)) << error;
  bool marks = false, events = false, extended = false;
  for (const TqRecord& t : r.records) {
    marks |= t.kind == RecordKind::kMark;
    events |= t.kind == RecordKind::kEvent && !t.extra.empty();
    extended |= t.kind == RecordKind::kExtended;
  }
  ASSERT_TRUE(marks && events && extended) << "the recording lacks some kinds of records";

  std::string units;
  ASSERT_TRUE(importTable(exportCsv(r), units, error)) << error;
  EXPECT_TRUE(units == Bytes(bytes.begin() + 3, bytes.begin() + r.dataEnd))
      << "the import's records differ from the file's";

  // The same through the command line, and the JSON form has every record.
  ASSERT_EQ(tqtool("export " + f + " --output " + path("gen.csv")), 0);
  ASSERT_EQ(tqtool("import " + path("gen.csv") + " " + path("back.tqd")), 0);
  const Bytes back = read(path("back.tqd"));
  EXPECT_EQ(back.substr(0, static_cast<size_t>(r.dataEnd)),
            Bytes(bytes.begin(), bytes.begin() + r.dataEnd));
  std::string json;
  ASSERT_EQ(tqtool("export " + f + " --format json", &json), 0);
  size_t rows = 0;
  for (size_t at = json.find("\"time_s\""); at != std::string::npos;
       at = json.find("\"time_s\"", at + 1))
    ++rows;
  EXPECT_EQ(rows, r.records.size());
}

TEST_F(TqtoolTest, ImportTakesThePlainFormOfPublicDataSets) {
  // Epoch milliseconds, keys as characters (a capital, a quoted comma) and
  // as names; times count from the first press, in whole ticks.
  const std::string csv =
      "press_ms,release_ms,key\n"
      "1476487000000,1476487000085,h\n"
      "1476487000150,1476487000232,I\n"
      "1476487000120,1476487000400,Shift\n"
      "1476487000700,1476487000800,space\n"
      "1476487001000,1476487001090,\",\"\n";
  std::string units, error;
  ASSERT_TRUE(importTable(csv, units, error)) << error;
  EXPECT_EQ(units, unit(0x22, 0) + unit(0xA2, 8) + unit(0x70, 12) + unit(0x17, 15) +
                       unit(0x97, 23) + unit(0xF0, 40) + unit(0x34, 70) + unit(0xB4, 80) +
                       unit(0x30, 100) + unit(0xB0, 109));

  // ESC first would be the unit 00 00 00, the filler that ends the data.
  ASSERT_TRUE(importTable("0,50,ESC\n20,60,ESC\n", units, error)) << error;
  EXPECT_EQ(units, unit(0x00, 1) + unit(0x00, 2) + unit(0x80, 5) + unit(0x80, 6));

  // A long session gets its marks.
  ASSERT_TRUE(importTable("0,50,a\n700000,700100,b\n", units, error)) << error;
  EXPECT_EQ(units, unit(0x1D, 0) + unit(0x9D, 5) + unit(0xFF, 0xFFFF) + unit(0x2D, 70000 - 65536) +
                       unit(0xAD, 70010 - 65536));
}

// The names of the export's key column: the keys that type a character are
// named by it as the keyboard gives it (and import finds the same key from the
// character), the others by their own names; every name leads back to its key.
TEST(KeyNames, FollowTheKeyboardAndLeadBackToTheirKeys) {
  const std::pair<int, const char*> named[] = {
      {0x00, "ESC"},   {0x01, "1"},      {0x0C, "^"},     {0x0D, "\xC2\xA5"}, {0x0E, "BS"},
      {0x10, "Q"},     {0x1A, "@"},      {0x1C, "RET"},   {0x32, "/"},        {0x33, "_"},
      {0x34, "SPACE"}, {0x36, "ROLLUP"}, {0x3F, "HELP"},  {0x40, "TEN-"},     {0x42, "TEN7"},
      {0x50, "TEN."},  {0x51, "NFER"},   {0x52, "VF1"},   {0x56, "VF5"},      {0x57, "KEY57"},
      {0x60, "STOP"},  {0x61, "COPY"},   {0x62, "F1"},    {0x6B, "F10"},      {0x6C, "KEY6C"},
      {0x70, "SHIFT"}, {0x74, "CTRL"},   {0x7F, "KEY7F"},
  };
  for (const auto& [key, name] : named) EXPECT_EQ(keyName(key), name) << std::hex << key;
  EXPECT_EQ(keyName(-1), "");
  EXPECT_EQ(keyName(0x80), "");
  for (int key = 0; key < 0x80; ++key) {
    const std::string name = keyName(key);
    EXPECT_EQ(keyNumberOfName(name), key) << name;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(keyNumberOfName(lower), key) << name;
    // A main key named by one character: that character typed unshifted.
    if (key < 0x40 && name.size() == 1) {
      uint8_t found = 0xFF, held = 0xFF;
      ASSERT_TRUE(pc98::keyForCharacter(static_cast<unsigned char>(lower[0]), found, held)) << name;
      EXPECT_EQ(found, key) << name;
      EXPECT_EQ(held, 0) << name;
    }
  }
}

// ESC pressed at tick 0 of an interval is the unit 00 00 00, which the end of
// the data and the zero filler would swallow with every record after it; the
// import puts it a tick later, as the recorder does, wherever that would
// happen, and leaves it alone elsewhere.
TEST_F(TqtoolTest, ImportKeepsAnEscPressAtTickZeroThatWouldBeLost) {
  const std::string head = "time_s,interval,kind,code,key,char,dwell_s,flight_s\n";
  const struct {
    const char* rows;
    Bytes units;
  } cases[] = {
      {"1.00,0,press,1D,A,,,\n0.00,0,press,00,ESC,,,\n", unit(0x1D, 100) + unit(0x00, 1)},
      {"0.00,0,extended,FD:F001:00,ESC,,,\n", unit(0xFD, 0xF001) + unit(0x00, 1)},
      {"0.00,0,press,00,ESC,,,\n0.05,0,press,00,ESC,,,\n", unit(0x00, 1) + unit(0x00, 5)},
      {"0.00,0,press,00,ESC,,,\n0.05,0,press,1D,A,,,\n", unit(0x00, 0) + unit(0x1D, 5)},
      {"0.00,0,event,7C:000000,,,,\n", unit(0x7C, 0) + Bytes(3, '\0')},
  };
  for (const auto& c : cases) {
    std::string units, error;
    ASSERT_TRUE(importTable(head + c.rows, units, error)) << error;
    EXPECT_EQ(units, c.units) << c.rows;
  }
  // Through the program: every record reads back.
  const std::string csv = file("ESC.CSV", head + "1.00,0,press,1D,A,,,\n0.00,0,press,00,ESC,,,\n");
  ASSERT_EQ(tqtool("import " + csv + " " + path("ESC.TQD")), 0);
  std::string out;
  ASSERT_EQ(tqtool("export " + path("ESC.TQD"), &out), 0);
  EXPECT_NE(out.find("0.01,0,press,00,ESC"), std::string::npos) << out;
}

TEST_F(TqtoolTest, ImportNamesTheLineThatIsWrong) {
  const struct {
    const char* csv;
    const char* error;
  } cases[] = {
      {"press_ms,release_ms,key\n0,10,a\n20,10,b\n", "line 3: the release comes before the press"},
      {"0,10,a\n20,30,Foo\n", "line 2: unknown key \"Foo\""},
      {"0,x,a\n", "line 1: bad times \"0\", \"x\""},
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n1.00,0,press,9D,A,,,\n",
       "line 2: code 9D is not a key press"},
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n700.00,0,press,1D,A,,,\n",
       "line 2: time 700.00 s does not lie in interval 0"},
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n1.00,0,event,7C:00,,,,\n",
       "line 2: event 7C needs its 3 following bytes (7C:HHHHHH)"},
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n1.00,0,mark,FF,,,,\n",
       "line 2: a mark needs the code FF:VALUE (four hexadecimal digits)"},
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n1.00,0,tap,1D,,,,\n",
       "line 2: unknown kind \"tap\""},
      // Intervals past 599 are no recording the viewer reads: the import says
      // so rather than write a file that every reader refuses.
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n0.00,600,mark,FF:0258,,,,\n",
       "line 2: the mark FF:0258 starts interval 600; intervals go from 0 to 599"},
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n0.00,0,mark,FF:8000,,,,\n",
       "line 2: the mark FF:8000 starts interval 32768; intervals go from 0 to 599"},
      {"time_s,interval,kind,code,key,char,dwell_s,flight_s\n0.00,599,mark,FF:0257,,,,\n"
       "0.00,600,mark,FF:FFFF,,,,\n",
       "line 3: the recording is longer than 600 intervals (about 109 hours)"},
      {"[\n  {\"time_s\": 1.36, \"interval\": 0, \"kind\": \"press\"}\n]\n",
       "line 1: a JSON table is not read: import takes the CSV of export --format csv, or "
       "press_ms,release_ms,key rows"},
      // Times far out of range, in the plain form, before any arithmetic.
      {"0,10,a\n1e300,1e300,b\n",
       "line 2: the recording is longer than 600 intervals (about 109 hours)"},
      {"-1e308,10,a\n1e308,1e308,b\n",
       "line 1: the recording is longer than 600 intervals (about 109 hours)"},
  };
  for (const auto& c : cases) {
    std::string units, error;
    EXPECT_FALSE(importTable(c.csv, units, error)) << c.csv;
    EXPECT_EQ(error, c.error) << c.csv;
  }
}

TEST_F(TqtoolTest, CommandsSayWhatIsWrongAndLeaveNothingBehind) {
  const std::string good = file("GOOD.TQD", plainFile(handMadeUnits()));
  const std::string bad = file("NOTDATA.TXT", "hello, this is not keystroke data\n");
  const std::string csv = file("BAD.CSV", "0,10,a\n20,30,Foo\n");
  const std::string empty = file("EMPTY.TQD", plainFile(""));
  // A recording whose name a PDF could have: no output replaces its input.
  const std::string pdfNamed = file("REC.PDF", plainFile(handMadeUnits()));
  const std::string table = file("TABLE.CSV", "0,10,a\n20,30,b\n");
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"export " + good + " --output " + good, 2, "is the file exported"},
      {"import " + table + " " + table, 2, "is the table imported"},
      {"report " + good + " " + good, 2, "is the recording; give the report another name"},
      {"render " + pdfNamed + " " + pdfNamed, 2, "is the recording; give the pages another name"},
      {"export " + dir_.string(), 1, "not a plain file"},
      {"", 2, "usage: tqtool COMMAND"},
      {"frob", 2, "unknown command frob"},
      {"export", 2, "give one keystroke data file"},
      {"export " + good + " --format xml", 2, "--format is csv or json"},
      {"stats " + good + " --pause soon", 2, "--pause is a number of seconds"},
      {"stats " + good + " --bogus", 2, "unknown option --bogus"},
      {"import " + csv, 2, "give the table and the output file"},
      {"import " + csv + " " + path("o.tqd") + " --start yesterday", 2, "--start is"},
      {"report " + good, 2, "give the keystroke data file and OUT.pdf"},
      {"render " + good + " " + path("o.txt"), 2, "a .pdf or a .png file"},
      {"render " + good + " " + path("o.pdf") + " --seconds-per-row 0", 2, "0.01 to 327.67"},
      {"record", 2, "give one output file"},
      {"export " + path("MISSING.TQD"), 1, "MISSING.TQD: no such file"},
      {"stats " + bad, 1, "not a keystroke data file"},
      {"import " + csv + " " + path("o.tqd"), 1, "line 2: unknown key \"Foo\""},
      {"report " + bad + " " + path("o.pdf"), 1, "not a keystroke data file"},
      {"render " + bad + " " + path("o.pdf"), 1, "not a keystroke data file"},
      {"render " + empty + " " + path("o.pdf"), 1, "the data area is empty"},
      {"report " + good + " " + path("no/such/dir/o.pdf"), 1, "cannot be written"},
      {"record " + path("o.tqd") + " --device " + path("no-device"), 1, "cannot open the device"},
      {"record " + path("o.tqd") + " --device /dev/null", 1, "is not a keyboard device"},
      // An existing recording is never recorded over unasked; asked, a
      // recording that fails to start leaves it as it was.
      {"record " + good, 2, "GOOD.TQD exists; give --replace to record over it"},
      {"record " + good + " --device " + path("no-device"), 2, "exists; give --replace"},
      {"record " + good + " --replace --device " + path("no-device"), 1, "cannot open the device"},
  };
  const std::vector<std::string> before = names();
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(tqtool(c.args, &out), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(names(), before) << c.args << " left a file behind";
  }
  EXPECT_EQ(read(good), plainFile(handMadeUnits()));
  EXPECT_EQ(read(pdfNamed), plainFile(handMadeUnits()));
  EXPECT_EQ(read(table), "0,10,a\n20,30,b\n");
  for (const char* command : {"record", "export", "import", "stats", "report", "render"}) {
    std::string out;
    EXPECT_EQ(tqtool(std::string(command) + " --help", &out), 0);
    EXPECT_EQ(out.rfind(std::string("usage: tqtool ") + command, 0), 0u) << out;
  }
}

TEST_F(TqtoolTest, RecorderWritesMarksLocksAndAFileTheReaderTakes) {
  TrailerInfo trailer;
  trailer.titleSjis = "T";
  const uint8_t start[6] = {26, 12, 21, 1, 2, 3};
  std::copy(start, start + 6, trailer.startTime);
  Recorder rec;
  std::string error;
  ASSERT_TRUE(rec.start(path("REC.TQD"), trailer, error)) << error;
  EXPECT_TRUE(names().size() == 1 && names()[0] != "REC.TQD") << "written under another name";
  rec.key(0x1D, true, 1000);    // A at 1.00 s
  rec.key(0x1D, true, 1100);    // a repeat: nothing
  rec.key(0x1D, false, 1205);   // released at 1.20 s
  rec.key(0x71, true, 2000);    // CAPS locks
  rec.key(0x71, false, 2100);   // the key's release records nothing
  rec.key(0x71, true, 3000);    // CAPS unlocks: a break
  rec.key(0x22, true, 700000);  // H in interval 1, after a mark
  rec.key(0x22, false, 700050);
  rec.key(0x00, true, 1310720);  // ESC at tick 0 of interval 2: a tick later
  ASSERT_TRUE(rec.finish(error)) << error;
  const Bytes bytes = read(path("REC.TQD"));
  const Bytes want = Bytes(3, '\0') + unit(0x1D, 100) + unit(0x9D, 120) + unit(0x71, 200) +
                     unit(0xF1, 300) + unit(0xFF, 0xFFFF) + unit(0x22, 70000 - 65536) +
                     unit(0xA2, 70005 - 65536) + unit(0xFF, 0xFFFF) + unit(0x00, 1) +
                     Bytes(4, '\0') + "\x03\x02" + Bytes(reinterpret_cast<const char*>(start), 6) +
                     "T" + Bytes(1, '\0') + "\x0C" + Bytes(1, '\0');
  EXPECT_EQ(bytes, want);
  Recording r;
  ASSERT_TRUE(loadRecording(path("REC.TQD"), r, error)) << error;
  EXPECT_EQ(r.summary,
            "QARN v-0.3 26-12-21 01:02:03\t\r\n\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88"
            "\xE3\x83\xAB\xEF\xBC\x9AT");
  EXPECT_EQ(names(), std::vector<std::string>{"REC.TQD"});
}

// A disk that fills while a recording is made (here: a limit on the size of
// files) fails the recording's end, but what was recorded stays, under the
// temporary name the message gives: keys typed cannot be typed again. Other
// commands still leave nothing behind.
TEST_F(TqtoolTest, ARecordingThatCannotBeFinishedKeepsWhatWasRecorded) {
  Recorder rec;
  std::string error;
  ASSERT_TRUE(rec.start(path("REC.TQD"), TrailerInfo{}, error)) << error;
  Bytes want(3, '\0');
  {
    const testsupport::FileSizeLimit full(4096);
    ASSERT_TRUE(full.set());
    for (int i = 1; i <= 2000; ++i) {
      rec.key(0x1D, i % 2 == 1, i * 100);
      want += unit(i % 2 == 1 ? 0x1D : 0x9D, static_cast<uint16_t>(i * 10));
    }
    EXPECT_FALSE(rec.finish(error));
  }
  const std::vector<std::string> left = names();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("REC.TQD.tmp-", 0), 0u) << left[0];
  EXPECT_NE(error.find("what was written is kept in " + path(left[0])), std::string::npos) << error;
  EXPECT_EQ(read(path(left[0])), want.substr(0, 4096));

  // Any other output that cannot be written leaves nothing.
  fs::remove(path(left[0]));
  {
    const testsupport::FileSizeLimit full(4096);
    EXPECT_FALSE(writeWholeFile(path("BIG.TQD"), std::string(8192, 'x'), error));
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// Marks may set an earlier interval again, so that a later press has an
// earlier time: the statistics and the report take such a recording (the
// presses per minute went below the first minute, and tqtool aborted).
TEST_F(TqtoolTest, TimesThatGoBackAreMeasuredWithoutFault) {
  const std::string rec =
      file("BACK.TQD", plainFile(unit(0xFF, 5) + unit(0x1D, 100) + unit(0x9D, 110) + unit(0xFF, 2) +
                                 unit(0x1E, 100) + unit(0x9E, 110) + unit(0x1F, 6100)));
  std::string out;
  EXPECT_EQ(tqtool("stats " + rec, &out), 0) << out;
  EXPECT_NE(out.find("presses: 3\n"), std::string::npos) << out;
  EXPECT_EQ(tqtool("report " + rec + " " + path("back.pdf"), &out), 0) << out;
}

TEST_F(TqtoolTest, DeviceKeysGoThroughTheWindowsMap) {
  // Linux key codes of KEY_A, KEY_LEFTSHIFT, KEY_RO, KEY_PAGEDOWN, KEY_KP7.
  EXPECT_EQ(keyNumberOfLinuxKey(30, false), 0x1D);
  EXPECT_EQ(keyNumberOfLinuxKey(42, false), 0x70);
  EXPECT_EQ(keyNumberOfLinuxKey(89, false), 0x33);
  EXPECT_EQ(keyNumberOfLinuxKey(109, false), 0x36);
  EXPECT_EQ(keyNumberOfLinuxKey(109, true), 0x37);
  EXPECT_EQ(keyNumberOfLinuxKey(71, false), 0x42);
  EXPECT_EQ(keyNumberOfLinuxKey(0x1FF, false), -1);
}

// Bar pixels of the report's PNG plots, by column.
std::vector<int> barColumns(const std::string& png) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::vector<int> columns;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    columns.assign(static_cast<size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(d + y * stride);
      for (int x = 0; x < w; ++x)
        columns[static_cast<size_t>(x)] += (line[x] & 0xFFFFFF) == 0x3366B3;
    }
  }
  cairo_surface_destroy(s);
  return columns;
}

TEST_F(TqtoolTest, ReportHasTheStatisticsAndFourPlotsAsPdfPagesAndPngFiles) {
  // Presses every 0.20 s: every interval falls into the one bin of the log
  // scale from 10^-0.7 to 10^-0.6 s.
  UnitWriter w;
  for (int i = 0; i < 50; ++i) {
    w.at(100 + 20 * i, 0x1D);
    w.at(110 + 20 * i, 0x9D);
  }
  const std::string f = file("EVEN.TQD", plainFile(w.units));
  ASSERT_EQ(tqtool("report " + f + " " + path("r.pdf") + " --png " + path("plots")), 0);
  std::string info;
  ASSERT_EQ(std::system(("pdfinfo " + path("r.pdf") + " >" + path("info.txt")).c_str()), 0);
  info = read(path("info.txt"));
  EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
  for (const char* name : kPlotNames)
    EXPECT_TRUE(fs::exists(dir_ / "plots" / (std::string(name) + ".png")));

  // The interval plot: one bar, where 0.2 s lies on the log axis from 0.01 s
  // to 1 s, which runs from 80 to 812 points of 842 scaled to 1200 pixels:
  // from 1.3 to 1.4 of its 2 decades, less a gap of 2 pixels either side.
  const std::vector<int> columns = barColumns(path("plots/intervals.png"));
  ASSERT_FALSE(columns.empty());
  int first = -1, last = -1;
  for (size_t x = 0; x < columns.size(); ++x) {
    if (columns[x] == 0) continue;
    if (first < 0) first = static_cast<int>(x);
    last = static_cast<int>(x);
  }
  const double s = 1200.0 / 842, left = 80 * s, right = 1200 - 30 * s;
  const double x0 = left + (right - left) * 1.3 / 2, x1 = left + (right - left) * 1.4 / 2;
  EXPECT_NEAR(first, x0 + 2, 2);
  EXPECT_NEAR(last, x1 - 2, 2);
}

std::string gvramOf(const pc98::GraphicsMemory& g) {
  std::string planes;
  for (int k = 0; k < 3; ++k)
    planes.append(reinterpret_cast<const char*>(g.plane[k]), pc98::GraphicsMemory::kVisibleBytes);
  return planes;
}

TEST_F(TqtoolTest, RenderOfAnHourWritesEveryRowAsTheViewerPagesThrough) {
  tqgen::Options o;
  o.lengthTicks = 60 * 60 * 100;
  o.seed = 11;
  const std::vector<uint8_t> bytes = tqgen::generateBytes(o);
  const std::string f = file("HOUR.TQD", Bytes(bytes.begin(), bytes.end()));

  std::vector<std::string> pages;
  RenderHooks hooks;
  hooks.page = [&](const pc98::GraphicsMemory& g, int) { pages.push_back(gvramOf(g)); };
  RenderResult result;
  std::string error;
  ASSERT_EQ(renderRecording(f, path("hour.pdf"), RenderOptions{}, hooks, result, error), 0)
      << error;
  const int rows = static_cast<int>(result.rowStarts.size());
  EXPECT_EQ(result.pages, (rows + 7) / 8);
  ASSERT_EQ(static_cast<int>(pages.size()), result.pages);
  ASSERT_EQ(std::system(("pdfinfo " + path("hour.pdf") + " >" + path("info.txt")).c_str()), 0);
  EXPECT_NE(read(path("info.txt")).find("Pages:           " + std::to_string(result.pages)),
            std::string::npos);

  // Every record falls into a row: the rows run forwards and the last one
  // holds the last record.
  Recording r;
  ASSERT_TRUE(loadRecording(f, r, error)) << error;
  for (size_t i = 1; i < result.rowStarts.size(); ++i)
    ASSERT_GT(result.rowStarts[i], result.rowStarts[i - 1]) << "row " << i;
  int32_t lastTime = 0;
  for (const TqRecord& t : r.records)
    if (t.kind != RecordKind::kMark && t.kind != RecordKind::kSkip) lastTime = t.time;
  EXPECT_GE(lastTime, result.rowStarts.back());
  EXPECT_LT(lastTime, result.rowStarts.back() + 300);
  EXPECT_GT(rows, 1000);  // about an hour of rows of 3 s, empty ones skipped

  // The viewer, headless, paging through with SPACE shows the same pages:
  // the first two and the last one, where the data ends.
  std::string keys = "y{SHOT:p1} {SHOT:p2}";
  for (int i = 2; i < result.pages; ++i) keys += " ";
  keys += "{SHOT:last}q";
  const std::string command = std::string(TAPVUE_BINARY_DIR) + "/tapvue --headless --shots " +
                              dir_.string() + " --keys-text '" + keys + "' " + f +
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()) == -1, false);
  EXPECT_TRUE(read(path("p1.gvram")) == pages[0]) << "page 1 differs from the viewer's screen";
  EXPECT_TRUE(read(path("p2.gvram")) == pages[1]) << "page 2 differs from the viewer's screen";
  EXPECT_TRUE(read(path("last.gvram")) == pages.back()) << "the last page differs";
}

TEST_F(TqtoolTest, RenderNumbersPngPagesAndShowsProgressOnlyOnATerminal) {
  UnitWriter w;
  for (int i = 0; i < 12; ++i) w.at(300 * i + 10, 0x1D);  // one press a row: 12 rows
  const std::string f = file("ROWS.TQD", plainFile(w.units));
  std::string out;
  ASSERT_EQ(tqtool("render " + f + " " + path("rows.png"), &out), 0) << out;
  EXPECT_NE(out.find("12 rows on 2 pages"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir_ / "rows-001.png") && fs::exists(dir_ / "rows-002.png"));
  EXPECT_FALSE(fs::exists(dir_ / "rows.png"));
  ASSERT_EQ(tqtool("render " + f + " " + path("one.png") + " --seconds-per-row 60", &out), 0);
  EXPECT_TRUE(fs::exists(dir_ / "one.png")) << out;
  EXPECT_EQ(out.find('['), std::string::npos) << "a progress bar where there is no terminal";

  // On a terminal (script(1) gives it one) a progress bar runs to its end.
  const std::string command = "script -qec '" + std::string(TAPVUE_BINARY_DIR) + "/tqtool render " +
                              f + " " + path("tty.pdf") + "' /dev/null >" + path("tty.txt");
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string tty = read(path("tty.txt"));
  EXPECT_NE(tty.find("[" + std::string(40, '#') + "] 100%"), std::string::npos) << tty;
  EXPECT_NE(tty.find("%\r\n"), std::string::npos) << "the bar ends its line";
}

// Cairo's and fontconfig's caches go when the tests are done.
class DrawingCaches : public ::testing::Environment {
 public:
  void TearDown() override { releaseDrawingCaches(); }
};
const auto* const kDrawingCaches = ::testing::AddGlobalTestEnvironment(new DrawingCaches);

}  // namespace
}  // namespace tqtool
