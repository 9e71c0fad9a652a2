// End to end through build/tapvue --headless: a run with no recording, the key
// script's refusals, the summaries of both file kinds byte for byte on the
// console log, the file-name patterns on a real tree, and the answers at the
// file question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kQuestion = "[y/n/q]<";

// A trailer file: the zero magic, the record units, then the trailer with its
// version, start time (unless the version's high byte is 1) and title.
struct TrailerFile {
  std::string units;  // the data area, whole 3-byte units
  uint16_t version = 0x0203;
  std::string startTime = std::string("\x5D\x04\x04\x0A\x14\x1E", 6);  // 93-04-04 10:20:30
  std::string title;                                                   // without the NUL

  std::string bytes() const {
    std::string out(3, '\0');
    out += units;
    out += std::string(4, '\0');  // skip count
    out += static_cast<char>(version & 0xFF);
    out += static_cast<char>(version >> 8);
    std::string rest;
    if ((version >> 8) != 1) rest += startTime;
    rest += title;
    rest += '\0';
    out += rest;
    size_t length = 2 + rest.size() + 2;
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    return out;
  }
};

// The names the file loop offered, in the order asked: each summary begins
// on a new line with the path and a tab.
std::vector<std::string> offeredNames(const std::string& consoleLog) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = consoleLog.find('\n', at)) != std::string::npos) {
    ++at;
    size_t tab = consoleLog.find('\t', at);
    size_t nextLine = consoleLog.find('\n', at);
    if (tab != std::string::npos && tab < nextLine && tab > at) {
      names.push_back(consoleLog.substr(at, tab - at));
    }
  }
  return names;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class EntryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(fs::exists(tapvuePath())) << tapvuePath() << " is not built";
  }
  std::string log() const { return consoleText(readFile(dir / "console.log")); }
  void copySample(const std::string& name, const std::string& as) {
    fs::copy_file(std::string(TAPVUE_SOURCE_DIR) + "/samples/" + name, dir / as);
  }

  TempDir dir;
};

TEST_F(EntryTest, NoRecordingPrintsTheHintAndTakesThePictures) {
  RunResult r = runHeadless(dir.path(), "{SHOT:s}", {});
  // TQ.TQD is not there: the screen shows only the hint, and standard error
  // says which pattern found nothing.
  EXPECT_EQ(r.status, 1) << r.stdErr;
  EXPECT_EQ(r.stdErr, "tapvue: the pattern \"TQ.TQD\" names no file\n");
  EXPECT_EQ(shown(log()), shown(sjis("\t\t使用方法は 「？」 キーで。\n")));

  Planes planes(dir / "s.gvram");
  EXPECT_EQ(planes.size(), 96000u);
  EXPECT_TRUE(planes.blank());
  std::vector<std::string> lines = readLines(dir / "s.txt");
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "                使用方法は 「？」 キーで。");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;

  // The PNG is 640 x 400: its IHDR chunk follows the 8-byte signature.
  std::string png = readFile(dir / "s.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 640u);
  EXPECT_EQ(be32(20), 400u);
}

TEST_F(EntryTest, MalformedKeyScriptIsRefusedBeforeAnythingRuns) {
  copySample("demo.tqd", "TQ.TQD");
  struct Case {
    std::string script;
    std::string place;  // where the message says the fault is
  };
  const Case cases[] = {
      {"y{FOO}", "line 1, column 2"},      {"{SHOT:}", "line 1, column 1"},
      {"ab{TICKS:x}", "line 1, column 3"}, {"{CTRL+}", "line 1, column 1"},
      {"y\nq{Q}", "line 2, column 2"},     {"y漢", "line 1, column 2"},
      {"{SHOT:.x}", "line 1, column 1"},   {"{RET\n}", "line 1, column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove(dir / "console.log");
    RunResult r = runHeadless(dir.path(), c.script + "{SHOT:never}", {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.stdErr.find(c.place), std::string::npos) << r.stdErr;
    // Nothing ran: no summary was written and no picture taken.
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(fs::exists(dir / "never.gvram"));
    EXPECT_FALSE(fs::exists(dir / "end.gvram"));
  }
}

TEST_F(EntryTest, UsedUpScriptEndsAWaitingRunWithStatusThree) {
  copySample("demo.tqd", "TQ.TQD");
  RunResult r = runHeadless(dir.path(), "", {});
  EXPECT_EQ(r.status, 3) << r.stdErr;
  EXPECT_NE(r.stdErr, "");
  EXPECT_TRUE(fs::exists(dir / "end.gvram"));
  EXPECT_EQ(log().substr(log().size() - kQuestion.size()), kQuestion);
}

// The summaries of the file kinds, each answered with "n": the whole console
// log is the summary and the question.
TEST_F(EntryTest, SummariesComeOutByteForByte) {
  const std::string noTitle = "";
  TrailerFile file26;  // the 26-byte file: a press and release of the A key, title AB
  file26.units = unit(0x1D, 100) + unit(0x9D, 120);
  file26.title = "AB";
  TrailerFile modified = file26;
  modified.version = 0x0200;
  TrailerFile morbell = file26;
  morbell.version = 0x01FF;
  morbell.title = sjis("題");
  TrailerFile nulTitle = file26;
  nulTitle.title = "";
  TrailerFile tavix = file26;
  tavix.version = 0x0412;
  TrailerFile unknownKind = file26;
  unknownKind.version = 0x0512;
  std::string header = std::string("ZTQ\x01\x02\x03\x5D\x0C\x1F\x17\x3B\x09", 12) +
                       unit(0xFF, 0xFFFF) + unit(0x1D, 100) + unit(0x9D, 120);
  std::string headerLater = std::string("ZTQ\0\0\0\x01\x02\x03\x04\x05\x06", 12) +
                            unit(0x12, 0x3456) + unit(0xFF, 0xFFFF) + unit(0x1D, 100);

  struct Case {
    std::string name;
    std::string bytes;
    std::string summary;  // UTF-8, between "\n<name>\t" and the question
  };
  const Case cases[] = {
      {"t26.tqd", file26.bytes(), "QARN v-0.3 93-04-04 10:20:30\t\nタイトル：AB"},
      {"mod.tqd", modified.bytes(), "（改造版） 93-04-04 10:20:30\t\nタイトル：AB"},
      {"mb.tqd", morbell.bytes(), "MORBELL v-15.15\nタイトル：題"},
      {"nul.tqd", nulTitle.bytes(), "QARN v-0.3 93-04-04 10:20:30\t\nタイトル："},
      {"tavix.tqd", tavix.bytes(), "Tavix v-1.2 93-04-04 10:20:30\t\nタイトル：AB"},
      {"kind5.tqd", unknownKind.bytes(), ""},
      {"hdr.tqd", header, "\n QARN 版 v-0.0 作業開始時刻：93-12-31 23:59:09"},
      {"hdr2.tqd", headerLater, "\n QARN 版 v-0.0 作業開始時刻：01-02-03 04:05:06"},
  };
  ASSERT_EQ(file26.bytes().size(), 26u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(dir / c.name, c.bytes));
    fs::remove(dir / "console.log");
    RunResult r = runHeadless(dir.path(), "n", {c.name});
    EXPECT_EQ(r.status, 0) << r.stdErr;
    std::string want = sjis("\n" + c.name + "\t" + c.summary) + kQuestion;
    EXPECT_EQ(shown(log()), shown(want));
  }
}

TEST_F(EntryTest, EmptyDataAreaIsReportedAndSkipped) {
  TrailerFile zeros;
  zeros.units = std::string(3 * 40, '\0');
  ASSERT_TRUE(writeFile(dir / "z.tqd", zeros.bytes()));
  // A trailer-less file of zeros: the first three bytes say trailer file and
  // the data area is empty too.
  ASSERT_TRUE(writeFile(dir / "z2.tqd", std::string(3 * 20 + 2, '\0')));
  struct Case {
    std::string name;
    std::string summary;
  };
  const Case cases[] = {
      {"z.tqd", "QARN v-0.3 93-04-04 10:20:30\t\nタイトル："},
      {"z2.tqd", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "console.log");
    RunResult r = runHeadless(dir.path(), "y{SHOT:after}", {c.name});
    // The file is not displayed: the run ends without waiting for a key.
    EXPECT_EQ(r.status, 0) << r.stdErr;
    std::string want =
        sjis("\n" + c.name + "\t" + c.summary) + kQuestion + sjis("この打鍵データ部は空です。");
    EXPECT_EQ(shown(log()), shown(want));
    EXPECT_TRUE(Planes(dir / "after.gvram").blank());
  }
}

// The data bounds the summaries set: the 26-byte file and a recorder-header
// file whose terminator is the first unit at offset 12 both show the A key
// pressed at tick 100 and released at tick 120 in the first row; a wrong data
// start would read the terminator as a mark (a later interval, a skip) or
// lose the press.
TEST_F(EntryTest, DataBoundsOfBothKindsShowTheRecords) {
  TrailerFile file26;
  file26.units = unit(0x1D, 100) + unit(0x9D, 120);
  file26.title = "AB";
  std::string header = std::string("ZTQ\0\0\0\x5D\x04\x04\x0A\x14\x1E", 12) + unit(0xFF, 0xFFFF) +
                       unit(0x1D, 100) + unit(0x9D, 120);
  const std::pair<std::string, std::string> files[] = {{"t26.tqd", file26.bytes()},
                                                       {"hdr.tqd", header}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writeFile(dir / name, bytes));
    RunResult r = runHeadless(dir.path(), "y{SHOT:view}q", {name});
    EXPECT_EQ(r.status, 0) << r.stdErr;
    Planes planes(dir / "view.gvram");
    ASSERT_TRUE(planes.valid());
    const int y = 25;
    for (int line = y - 9; line <= y - 1; ++line) EXPECT_EQ(planes.colour(236, line), 6) << line;
    for (int line = y + 1; line <= y + 10; ++line) EXPECT_EQ(planes.colour(276, line), 6) << line;
    EXPECT_EQ(readCells(planes, 232, y - 25, 1, 7, 0), "a");
    EXPECT_EQ(rowLabel(planes, y), "   0");
    // The only marks of the picture: the first row's, with nothing skipped.
    EXPECT_EQ(planes.columns(y - 5, 36, 639, 6), std::vector<int>{236});
    EXPECT_EQ(planes.columns(y + 5, 36, 639, 6), std::vector<int>{276});
    EXPECT_EQ(planes.count(y, 36, 635, 7), 598);  // the axis, but for the two tick feet
    EXPECT_EQ(planes.count(y + 50, 0, 639, 7), 0);
  }
}

// Patterns on a tree of files; every file answered with "n".
TEST_F(EntryTest, PatternsPickTheFilesTheyShould) {
  const std::string demo = std::string(TAPVUE_SOURCE_DIR) + "/samples/demo.tqd";
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "sub2");
  fs::create_directories(dir / "logs");
  for (const char* name : {"a.tqd", "DATA.TQD", "tq.tqd", "noext", "c.txt", "sub/x.tqd",
                           "sub/tq.tqd", "sub2/tq.tqd", "logs/l1.tqd", "logs/L2.TQD"}) {
    fs::copy_file(demo, dir / name);
  }
  ASSERT_TRUE(writeFile(dir / "notes.txt", "not a recording at all\n"));
  ASSERT_TRUE(writeFile(dir / "sub/junk", "junk"));

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;  // sorted
  };
  const Case cases[] = {
      {{"*.tqd"}, {"DATA.TQD", "a.tqd", "tq.tqd"}},
      {{"sub/*.tqd"}, {"sub/tq.tqd", "sub/x.tqd"}},
      {{"sub\\*.tqd"}, {"sub\\tq.tqd", "sub\\x.tqd"}},
      {{"sub\\"}, {"sub\\tq.tqd", "sub\\x.tqd"}},
      {{"*\\tq.tqd"}, {"sub2\\tq.tqd", "sub\\tq.tqd"}},
      {{"*/tq.tqd"}, {"sub/tq.tqd", "sub2/tq.tqd"}},
      {{"*"}, {"noext"}},
      {{"*.*"}, {"DATA.TQD", "a.tqd", "c.txt", "noext", "tq.tqd"}},
      {{"logs"}, {"logs\\L2.TQD", "logs\\l1.tqd"}},
      {{"d*.tqd"}, {"DATA.TQD"}},
      {{"d*"}, {}},
      {{"tq?.tqd"}, {}},
      {{"data.tqd"}, {"data.tqd"}},
      {{"x.tqd", "a.tqd"}, {"a.tqd"}},
      {{"-a", "-x", "notes.txt"}, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += "'" + a + "' ";
    SCOPED_TRACE(trace);
    fs::remove(dir / "console.log");
    RunResult r = runHeadless(dir.path(), std::string(20, 'n'), c.args);
    // A pattern that offers no file fails, and says so.
    EXPECT_EQ(r.status, c.names.empty() ? 1 : 0) << r.stdErr;
    EXPECT_EQ(r.stdErr.find("tapvue: the pattern \"" + c.args.back() + "\" names "),
              c.names.empty() ? 0 : std::string::npos)
        << r.stdErr;
    std::string text = log();
    std::vector<std::string> names = offeredNames(text);
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = c.names;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << shown(text);
    EXPECT_EQ(occurrences(text, kQuestion), want.size());
  }
}

// Patterns and paths past the limits of the expansion are refused with a
// message rather than overrunning anything; a path too long is passed over
// and the search goes on.
TEST_F(EntryTest, PatternsPastTheLimitsAreRefusedClearly) {
  const std::string demo = std::string(TAPVUE_SOURCE_DIR) + "/samples/demo.tqd";
  const std::string longName(78, 'e');
  fs::create_directories(dir / longName);
  fs::create_directories(dir / "sub");
  fs::copy_file(demo, dir / (longName + "/x.tqd"));
  fs::copy_file(demo, dir / "sub/x.tqd");
  struct Case {
    std::string pattern;
    size_t questions;
  };
  const Case cases[] = {
      {"*/*/*/*/*/*/x.tqd", 0},              // six levels
      {std::string(90, 'd') + "/*.tqd", 0},  // longer than a pattern may be
      {"*/x.tqd", 1},                        // the long path is passed over
      {std::string(200, 'f') + "\\*.*", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    fs::remove(dir / "console.log");
    RunResult r = runHeadless(dir.path(), "nnnn", {c.pattern});
    EXPECT_GE(r.status, 0) << "killed by signal " << -r.status;
    EXPECT_NE(r.status, 3) << "the run waited for a key";
    std::string text = log();
    EXPECT_EQ(occurrences(text, kQuestion), c.questions) << shown(text);
    // Something was said about what was refused.
    EXPECT_GT(text.size(), c.questions ? 100u : 10u) << shown(text);
    if (c.questions) {
      EXPECT_EQ(offeredNames(text), std::vector<std::string>{"sub/x.tqd"});
    }
  }
}

// A run whose pattern offers no file says on standard error which pattern
// found nothing and why, and ends with status 1 (it used to end silently
// with 0); the screen keeps the program's own texts. Every other ending keeps
// its status and says nothing more.
TEST_F(EntryTest, APatternThatOffersNoFileSaysWhy) {
  copySample("demo.tqd", "a.tqd");
  ASSERT_TRUE(writeFile(dir / "notes.txt", "not a recording at all\n"));
  const std::string hint =
      "tapvue: \"*\" matches only names without an extension, \"*.*\" all names\n";
  struct Case {
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string stdErr;
  };
  const Case cases[] = {
      {{"*.tqx"}, "", 1, "tapvue: the pattern \"*.tqx\" names no file\n" + hint},
      {{"*"}, "", 1, "tapvue: the pattern \"*\" names no file\n" + hint},
      {{"missing.tqd"}, "", 1, "tapvue: the pattern \"missing.tqd\" names no file\n"},
      {{"nosuchdir/*.tqd"},
       "",
       1,
       "tapvue: the pattern \"nosuchdir/*.tqd\" names no file\n" + hint},
      {{"*.txt"},
       "",
       1,
       "tapvue: the pattern \"*.txt\" names 1 file, and no keystroke data file among them (-a "
       "offers every file the pattern names)\n" +
           hint},
      {{"*.*"}, "n", 0, ""},  // a.tqd was offered and skipped
      {{"a.tqd"}, "q", 0, ""},
      {{"-a", "notes.txt"}, "n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    fs::remove(dir / "console.log");
    RunResult r = runHeadless(dir.path(), c.keys, c.args);
    EXPECT_EQ(r.status, c.status) << r.stdErr;
    EXPECT_EQ(r.stdErr, c.stdErr);
    if (c.status == 1) {
      EXPECT_EQ(log(), "") << shown(log());
    }
  }
}

// A file too large for the 32-bit offsets of the format is said to be so
// (it used to be reported as an empty data area, after a long search), and
// the loop goes on with the next file.
TEST_F(EntryTest, AFileTooLargeForTheFormatIsSaidToBe) {
  TrailerFile big;
  big.units = unit(0x1D, 100) + unit(0x9D, 120);
  const std::string bytes = big.bytes();
  ASSERT_TRUE(writeFile(dir / "big.tqd", bytes.substr(0, 9)));
  fs::resize_file(dir / "big.tqd", (int64_t{5} << 29) - 20);  // 2.5 GiB, most of it a hole
  {
    std::ofstream out(dir / "big.tqd", std::ios::binary | std::ios::app);
    out << bytes.substr(9);
  }
  copySample("demo.tqd", "c.tqd");
  RunResult r = runHeadless(dir.path(), "n", {"*.tqd"});
  EXPECT_EQ(r.status, 0) << r.stdErr;
  EXPECT_EQ(r.stdErr, "");
  const std::string text = log();
  EXPECT_NE(text.find(sjis("\nbig.tqd\ttoo large for a keystroke data file")), std::string::npos)
      << shown(text);
  EXPECT_EQ(text.find(sjis("この打鍵データ部は空です。")), std::string::npos) << shown(text);
  EXPECT_EQ(occurrences(text, kQuestion), 1u) << "c.tqd is still asked about";
}

TEST_F(EntryTest, ForcedDisplayOfADamagedFile) {
  copySample("damaged.tq0", "tq0.01");
  // Without -a the file is passed over in silence.
  RunResult plain = runHeadless(dir.path(), "y", {"tq0.01"});
  EXPECT_EQ(log(), "");
  // Standard error tells why nothing was shown.
  EXPECT_EQ(plain.status, 1) << plain.stdErr;
  EXPECT_EQ(plain.stdErr,
            "tapvue: the pattern \"tq0.01\" names 1 file, and no keystroke data file among them "
            "(-a offers every file the pattern names)\n");

  fs::remove(dir / "console.log");
  RunResult forced = runHeadless(dir.path(), "y{SHOT:view}q", {"-a", "tq0.01"});
  EXPECT_EQ(forced.status, 0) << forced.stdErr;
  std::string text = log();
  std::string want = sjis("\ntq0.01\t----打鍵データではありません----表示を試みますか") + kQuestion;
  EXPECT_EQ(shown(text.substr(0, want.size())), shown(want));
  // It is displayed: the first row has its axis.
  Planes planes(dir / "view.gvram");
  ASSERT_TRUE(planes.valid());
  EXPECT_GT(planes.count(25, 36, 635, 7), 300);
}

TEST_F(EntryTest, AnswersAtTheQuestion) {
  for (const char* name : {"a.tqd", "b.tqd", "c.tqd"}) copySample("demo.tqd", name);
  struct Case {
    std::string keys;
    int status;
    size_t questions;  // how many files were asked about
  };
  const Case cases[] = {
      {"Q", 0, 1},        {"q", 0, 1},
      {"{CTRL+c}", 0, 1}, {"n{ESC}x", 0, 3},      // any other key skips
      {"nQ", 0, 2},       {"y{SHOT:v}qQ", 0, 2},  // the viewing ended by "q", then Q at the next
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    fs::remove(dir / "console.log");
    RunResult r = runHeadless(dir.path(), c.keys, {"*.tqd"});
    EXPECT_EQ(r.status, c.status) << r.stdErr;
    std::string text = log();
    EXPECT_EQ(occurrences(text, kQuestion), c.questions) << shown(text);
    if (c.keys.back() == 'Q' || c.keys.back() == 'q' || c.keys.back() == '}') {
      // It ended at once, before anything more was written.
      EXPECT_EQ(text.substr(text.size() - kQuestion.size()), kQuestion) << shown(text);
    }
  }
}

}  // namespace
}  // namespace e2e
