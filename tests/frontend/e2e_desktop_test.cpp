// End to end through build/tapvue --headless: what the desktop adds around the
// emulated screen. A click places the cursor where the cursor keys put it (the
// same planes and the same status text by both roads) and the status strip's
// time agrees with the row label read back from the planes; the marker counts
// the key presses between; the wheel moves rows as RETURN and "k" do; a
// dropped file is viewed next, an open cut-and-write output completed first as
// "q" completes it; STOP ends the viewing as CTRL-C does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"

namespace e2e {
namespace {

// Presses of a (1Dh) at 0.25 s and s (1Eh) at 0.75 s, then nine seconds
// without keys, so that the second row skips three rows and starts at 12 s:
// d (1Fh) at 12.34 s, f (20h) at 12.90 s and g (21h) at 14.00 s, each released
// 0.05 s later.
std::string gappedRecording() {
  std::string units;
  for (auto [key, tick] :
       {std::pair{0x1D, 25}, {0x1E, 75}, {0x1F, 1234}, {0x20, 1290}, {0x21, 1400}}) {
    units += unit(static_cast<uint8_t>(key), static_cast<uint16_t>(tick));
    units += unit(static_cast<uint8_t>(key | 0x80), static_cast<uint16_t>(tick + 5));
  }
  return trailerFile(units);
}

class DesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(writeFile(dir / "gap.tqd", gappedRecording()));
  }
  // Views gap.tqd with the keys, then ends the viewing and the run.
  RunResult view(const std::string& keys, const std::string& file = "gap.tqd") {
    RunResult r = runHeadless(dir.path(), "y" + keys + "{CTRL+c}q", {file});
    EXPECT_EQ(r.status, 0) << r.stdErr;
    return r;
  }
  std::string planes(const std::string& name) { return readFile(dir / (name + ".gvram")); }
  std::vector<std::string> status(const std::string& name) {
    return readLines(dir / (name + ".status.txt"));
  }
  TempDir dir;
};

TEST_F(DesktopTest, ClickPlacesTheCursorAsTheCursorKeysDoAtTheTimeTheRowShows) {
  // The tick of f: second row (baseline 75), 90 ticks into a row that starts
  // at 12 s, column 36 + 180.
  view("{CLICK:216,70}{SHOT:click}");
  // The same place by the cursor keys: a row down, 180 columns right.
  view(
      "{DOWN}{SHIFT+RIGHT}{SHIFT+RIGHT}{SHIFT+RIGHT}{SHIFT+RIGHT}{SHIFT+RIGHT}{SHIFT+RIGHT}"
      "{SHIFT+RIGHT}{SHIFT+RIGHT}{SHIFT+RIGHT}{SHIFT+RIGHT}{SHIFT+RIGHT}{RIGHT}{RIGHT}{RIGHT}"
      "{RIGHT}{SHOT:keys}");
  ASSERT_EQ(planes("click").size(), 96000u);
  EXPECT_EQ(planes("click"), planes("keys"));
  EXPECT_EQ(status("click"), status("keys"));

  // The row label on the screen says 12 s; the strip says 12.90 s, the time
  // of f, and the time of day 10:20:30 later.
  const Planes shot(dir / "click.gvram");
  EXPECT_EQ(rowLabelSeconds(shot, 75), 12);
  const std::vector<std::string> lines = status("click");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("gap.tqd"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("cursor 0:00:12.90 (10:20:42.90)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("window 1/1  3.00 s/row"), std::string::npos) << lines[0];
  // The cursor sprite stands at the click, its tip on the baseline: the
  // green plane there is turned over against the view without a cursor.
  view("{SHOT:plain}");
  const Planes plain(dir / "plain.gvram");
  EXPECT_EQ(shot.colour(216, 75), plain.colour(216, 75) ^ 4);
  EXPECT_EQ(shot.colour(215, 75), plain.colour(215, 75));
}

TEST_F(DesktopTest, MarkerCountsThePressesUpToTheCursor) {
  // Marker on a (0.25 s) by a right click, cursor on f (12.90 s): a, s and d
  // are pressed in between, f itself is not.
  view("{RCLICK:86,20}{CLICK:216,75}{SHOT:m}");
  std::vector<std::string> lines = status("m");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("marker 0:00:00.25  \u0394 +12.65 s, 3 keys"), std::string::npos)
      << lines[1];
  // The marker key at the cursor, the cursor then back on a: the other way.
  view("{CLICK:216,75}{MARK}{CLICK:86,25}{SHOT:n}");
  lines = status("n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("marker 0:00:12.90  \u0394 -12.65 s, 3 keys"), std::string::npos)
      << lines[1];
  // Setting the marker is no command: the cursor shown stays offered, and
  // the next cursor key moves it without leaving the old sprite behind.
  view("{RIGHT}{MARK}{RIGHT}{SHOT:marked}");
  view("{RIGHT}{RIGHT}{SHOT:unmarked}");
  ASSERT_EQ(planes("marked").size(), 96000u);
  EXPECT_EQ(planes("marked"), planes("unmarked"));
}

TEST_F(DesktopTest, WheelMovesRowsAsReturnAndKDo) {
  ASSERT_EQ(generate(dir / "long.tqd", {"--length", "5m", "--seed", "7"}), "");
  view("{WHEEL:3}{SHOT:wheel}", "long.tqd");
  view("jjj{SHOT:keys}", "long.tqd");
  ASSERT_EQ(planes("wheel").size(), 96000u);
  EXPECT_EQ(planes("wheel"), planes("keys"));
  view("jjjj{WHEEL:-2}{SHOT:back}", "long.tqd");
  view("jj{SHOT:ahead}", "long.tqd");
  EXPECT_EQ(planes("back"), planes("ahead"));
  EXPECT_NE(planes("back"), planes("wheel"));
}

TEST_F(DesktopTest, DroppedFileIsViewedNext) {
  ASSERT_EQ(generate(dir / "other.tqd", {"--length", "1m", "--seed", "3"}), "");
  // The drop ends the viewing of gap.tqd; other.tqd is asked about and shown.
  RunResult r = runHeadless(dir.path(), "y{DROP:other.tqd}y{SHOT:dropped}{CTRL+c}q", {"gap.tqd"});
  EXPECT_EQ(r.status, 0) << r.stdErr;
  const std::string log = consoleText(readFile(dir / "console.log"));
  EXPECT_NE(log.find("\nother.tqd\t"), std::string::npos) << shown(log);
  view("{SHOT:direct}", "other.tqd");
  ASSERT_EQ(planes("direct").size(), 96000u);
  EXPECT_EQ(planes("dropped"), planes("direct"));
  EXPECT_NE(status("dropped")[0].find("other.tqd"), std::string::npos);
}

// A drop while a cut-and-write output is open completes that output as "q"
// does: its records, then the trailer with gap.tqd's version and start time
// and the title as proposed or as typed at the title edit; then the dropped
// file is asked about and viewed.
TEST_F(DesktopTest, DropCompletesAnOpenOutputAndViewsTheDroppedFile) {
  ASSERT_EQ(generate(dir / "other.tqd", {"--length", "1m", "--seed", "3"}), "");
  view("{SHOT:direct}", "other.tqd");
  ASSERT_EQ(planes("direct").size(), 96000u);

  // "c" on s (0.75 s, first row, column 36 + 150), "w" on f (12.90 s,
  // second row): s pressed and released, d pressed and released, f pressed,
  // each 0.75 s earlier; f's release at 12.95 s lies after the end.
  const std::string cut = "y{CLICK:186,20}{ESC}c{CLICK:216,75}{ESC}w{RET}";
  std::string records(3, '\0');
  for (auto [code, tick] :
       {std::pair{0x1E, 0}, {0x9E, 5}, {0x1F, 1159}, {0x9F, 1164}, {0x20, 1215}})
    records += unit(static_cast<uint8_t>(code), static_cast<uint16_t>(tick));
  auto expected = [&](const std::string& title) {
    std::string out = records + std::string(4, '\0') + "\x03\x02";
    out += std::string("\x5D\x04\x04\x0A\x14\x1E", 6);
    out += title;
    out += '\0';
    // The trailer's length: version, start time, title with its NUL and the
    // length itself.
    out += static_cast<char>(2 + 6 + title.size() + 1 + 2);
    out += '\0';
    return out;
  };
  const std::string titlePrompt = sjis("タイトル (最大 400 文字) <");
  struct Case {
    const char* ending;  // what ends the viewing, then the title edit's keys
    const char* title;   // the title the output gets
    bool dropped;
  };
  for (const Case& c : {Case{"q{RET}", "e2e", false}, Case{"{DROP:other.tqd}{RET}", "e2e", true},
                        Case{"{DROP:other.tqd}{BS}{BS}{BS}drop{RET}{RET}", "drop", true}}) {
    SCOPED_TRACE(c.ending);
    std::filesystem::remove(dir / "gap.tqA");
    const std::string after = c.dropped ? "y{SHOT:dropped}{CTRL+c}q" : "";
    const RunResult r = runHeadless(dir.path(), cut + c.ending + after, {"gap.tqd"});
    EXPECT_EQ(r.status, 0) << r.stdErr;
    const std::string got = readFile(dir / "gap.tqA");
    EXPECT_EQ(shown(got), shown(expected(c.title)));
    if (!c.dropped) continue;
    // The title is asked for before the dropped file's summary, which is
    // then viewed as when it is named.
    const std::string log = consoleText(readFile(dir / "console.log"));
    const size_t asked = log.find(titlePrompt);
    ASSERT_NE(asked, std::string::npos) << shown(log);
    EXPECT_NE(log.find("\nother.tqd\t", asked), std::string::npos) << shown(log);
    EXPECT_EQ(planes("dropped"), planes("direct"));
    EXPECT_NE(status("dropped")[0].find("other.tqd"), std::string::npos);
  }
}

TEST_F(DesktopTest, AMessageTheTextScreenLosesAtOnceStaysInTheStripUntilTheNextKey) {
  // Each message is written and the text screen cleared before any key is
  // read: the console keeps its bytes and the screen its blank text, and the
  // strip's second line holds the message until the next key is typed.
  struct Case {
    const char* what;
    std::string keys;  // after "y", up to the picture "kept"
    std::string message;
    std::string end = "q";  // ends the viewing
  };
  const Case cases[] = {
      {"tape play below 3 s", "{ESC}g", "対応するビデオ記録が有りませんので無視します"},
      {"tape key broken off", "{ESC}4{TICKS:5}{CTRL+c}", "テープデッキは正常ですか？"},
      {"output name cancelled", "{ESC}w{CTRL+c}", "出力を中止しました。"},
      // The second stretch asks for no name: nothing but the word is shown.
      {"second stretch written", "{ESC}w{RET}{ESC}w", "write", "q{RET}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> args = {"--headless",
                                           "--keys-text",
                                           "y" + c.keys + "{SHOT:kept}j{SHOT:gone}" + c.end,
                                           "--shots",
                                           dir.path(),
                                           "--console-log",
                                           dir / "console.log",
                                           "--aux",
                                           "pty",
                                           "--",
                                           "gap.tqd"};
    const RunResult r = runIn(dir.path(), tapvuePath(), args);
    EXPECT_EQ(r.status, 0) << r.stdErr;
    EXPECT_NE(consoleText(readFile(dir / "console.log")).find(sjis(c.message)), std::string::npos);
    EXPECT_EQ(readFile(dir / "kept.txt").find(c.message), std::string::npos)
        << "the text screen keeps the message";
    const std::vector<std::string> kept = status("kept");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].rfind(c.message, 0), 0u) << kept[1];
    const std::vector<std::string> gone = status("gone");
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[1].find(c.message), std::string::npos) << gone[1];
    EXPECT_NE(gone[1].find("no marker"), std::string::npos) << gone[1];
  }
}

TEST_F(DesktopTest, StopEndsTheViewingAsCtrlCDoes) {
  // With STOP the program ends by itself: no key left over, status 0, and
  // the text screen cleared as the end of a viewing clears it.
  RunResult r = runHeadless(dir.path(), "y{STOP}", {"gap.tqd"});
  EXPECT_EQ(r.status, 0) << r.stdErr;
  r = runHeadless(dir.path(), "y?{STOP}{STOP}", {"gap.tqd"});
  EXPECT_EQ(r.status, 0) << r.stdErr;
}

TEST_F(DesktopTest, VersionAndSeveralNamesAreToldOnTheHostsSide) {
  RunResult r = runIn(dir.path(), tapvuePath(), {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.stdOut.find("1993 4/4 v-5.9"), std::string::npos) << r.stdOut;
  EXPECT_NE(r.stdOut.find("build "), std::string::npos) << r.stdOut;
  // As a shell expands "*.tqd": the note names the one used, which is viewed.
  ASSERT_TRUE(writeFile(dir / "also.tqd", gappedRecording()));
  r = runHeadless(dir.path(), "q", {"also.tqd", "gap.tqd"});
  EXPECT_EQ(r.status, 0) << r.stdErr;
  EXPECT_NE(r.stdErr.find("2 file names given; only the last one, gap.tqd, is used"),
            std::string::npos)
      << r.stdErr;
  const std::string log = consoleText(readFile(dir / "console.log"));
  EXPECT_NE(log.find("gap.tqd"), std::string::npos);
  EXPECT_EQ(log.find("also.tqd"), std::string::npos);
  // One name, and options: no note.
  r = runHeadless(dir.path(), "q", {"-a", "gap.tqd"});
  EXPECT_EQ(r.stdErr, "");
}

}  // namespace
}  // namespace e2e
