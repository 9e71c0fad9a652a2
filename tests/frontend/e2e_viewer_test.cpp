// End to end through build/tapvue --headless: the viewer's moves, checked by
// landing on the same picture by two roads and by reading the row labels back
// from the planes; the help screen, the display filter, the search with its
// messages and its progress display, and the window split read from the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Key numbers of the letters a to z on the PC-9801 keyboard.
constexpr uint8_t kLetterKeys[26] = {0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17,
                                     0x23, 0x24, 0x25, 0x2F, 0x2E, 0x18, 0x19, 0x10, 0x13,
                                     0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29};

// Steady typing: the letters a to z over and over, one press every 0.5 s
// (at 0.25 s, 0.75 s, ...) released 0.1 s later, for five minutes. No row is
// skipped or cut, so rows start every 3 s and the k-th letter is pressed at
// 25 + 50 k ticks.
std::string steadyRecording() {
  std::string units;
  for (int k = 0; k < 600; ++k) {
    uint8_t key = kLetterKeys[k % 26];
    units += unit(key, static_cast<uint16_t>(25 + 50 * k));
    units += unit(static_cast<uint8_t>(key | 0x80), static_cast<uint16_t>(35 + 50 * k));
  }
  return trailerFile(units);
}
constexpr int32_t kSteadyEnd = 35 + 50 * 599;

class ViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(writeFile(dir / "steady.tqd", steadyRecording()));
    std::string error;
    ASSERT_TRUE(parseRecording(readFile(dir / "steady.tqd"), steady, error)) << error;
  }

  // Views the file with the keys, ending the viewing with CTRL-C (which ends
  // it in kana mode too) and the run with "q" at any further question.
  RunResult view(const std::string& keys, const std::string& file = "steady.tqd") {
    RunResult r = runHeadless(dir.path(), "y" + keys + "{CTRL+c}q", {file});
    EXPECT_EQ(r.status, 0) << r.stdErr;
    return r;
  }
  std::string picture(const std::string& name) { return readFile(dir / (name + ".gvram")); }
  std::string log() { return consoleText(readFile(dir / "console.log")); }
  std::string generated(const std::string& name, const std::vector<std::string>& options) {
    std::string error = generate(dir / name, options);
    EXPECT_EQ(error, "");
    return name;
  }

  TempDir dir;
  Recording steady;
};

std::vector<int> labelsOf(const Planes& planes, int firstBaseline, int rows, int rowHeight = 50) {
  std::vector<int> out;
  for (int i = 0; i < rows; ++i) {
    out.push_back(rowLabelSeconds(planes, firstBaseline + rowHeight * i));
  }
  return out;
}

std::vector<int> every3s(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + 3 * i);
  return out;
}

// Lines of the picture that hold a row axis: white over most of the row.
std::vector<int> axisLines(const Planes& planes) {
  std::vector<int> out;
  for (int y = 0; y < 400; ++y) {
    if (planes.count(y, 36, 635, 7) > 400) out.push_back(y);
  }
  return out;
}

TEST_F(ViewerTest, MovesLandOnTheSamePictureByTwoRoads) {
  const std::string typed = generated("typed.tqd", {"--length", "5m", "--seed", "11"});
  struct Case {
    std::string file;
    std::string road;
    std::string other;
  };
  const Case cases[] = {
      {typed, "f", "jjjjjjjj"},
      {typed, " ", "{RET}{RET}eeeejj"},
      {typed, "fb", ""},
      {typed, "ffb", "f"},
      {typed, "dd", "f"},
      {typed, "fu", "d"},
      {typed, "{ROLLUP}", "d"},
      {typed, "f{ROLLDOWN}", "d"},
      {typed, "fjjjkkk", "f"},
      {typed, "jjjjjjjjkkkkkkkk", ""},
      {typed, "fyyyy", "d"},
      {typed, "{KANA}f", "f"},         // kana twins: the F key gives ﾊ
      {typed, "{KANA}j{KANA}", "j"},   // ﾏ
      {typed, "{KANA}e{KANA}", "j"},   // ｲ
      {typed, "{KANA}fu{KANA}", "d"},  // ﾊ, ﾅ
      {typed, "{KANA}d{KANA}", "d"},   // ｼ
      {typed, "{KANA}fb{KANA}", ""},   // ﾊ, ｺ
      {typed, "{KANA}jk{KANA}", ""},   // ﾏ, ﾉ
      {typed, "{KANA}jy{KANA}", ""},   // ﾏ, ﾝ
      {typed, "{KANA}q{KANA}", ""},    // ﾀ does not end the viewing
      {typed, "{CAPS}jdf{CAPS}", ""},  // capitals other than R, G and T do nothing
      {typed, "b", ""},                // refused at the start of the data
      {typed, "-{RET}", ""},           // the filter unchanged, the window redrawn
      {typed, "ttf", "jjjjjj"},        // two rulers pushed the rows down two
      {"steady.tqd", "ttf", "jjjjjj"},
      {typed, "123f", "f"},  // a number before a command other than g
      {"steady.tqd", "120g", "fffff"},
      {"steady.tqd", "ffffgf", "f"},
      {"steady.tqd", "/ab{ESC}", ""},
      {"steady.tqd", "{CTRL+r}", ""},
      {"steady.tqd", "r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": '" + c.road + "' and '" + c.other + "'");
    view(c.road + "{SHOT:road}", c.file);
    view(c.other + "{SHOT:other}", c.file);
    std::string road = picture("road");
    ASSERT_EQ(road.size(), 96000u);
    EXPECT_TRUE(road == picture("other"));
    EXPECT_FALSE(Planes(dir / "road.gvram").blank());
  }
}

TEST_F(ViewerTest, RowLabelsAfterMovesAndJumps) {
  struct Case {
    std::string keys;
    std::vector<int> seconds;  // the row labels from the top, -1 for no row
  };
  const Case cases[] = {
      {"", every3s(0, 8)},
      {"d", every3s(12, 8)},
      {"{ROLLUP}", every3s(12, 8)},
      {"fu", every3s(12, 8)},
      {"jjj", every3s(9, 8)},
      {"120g", every3s(120, 8)},
      {"g", every3s(0, 8)},
      {"120gb", every3s(96, 8)},
      // "G" with 8 rows of 3 s: the window ends at the end of the data, its top
      // row 24 s before it.
      {"G", every3s((kSteadyEnd - 2400) / 100, 8)},
      {"10G", every3s((kSteadyEnd - 1000 - 2400) / 100, 8)},
      {"99999G", every3s(0, 8)},
      // Past the end: one tick before it, one row, then the end of the data.
      {"99999g", {(kSteadyEnd - 1) / 100, -1, -1, -1, -1, -1, -1, -1}},
      // The row after "G" holds the last record and reaches the end of the
      // data; a further page is refused; "y" moves a row back again.
      {"Gf", {kSteadyEnd / 100, -1, -1, -1, -1, -1, -1, -1}},
      {"Gff", {kSteadyEnd / 100, -1, -1, -1, -1, -1, -1, -1}},
      {"Gffy", {(kSteadyEnd - 300) / 100, kSteadyEnd / 100, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.keys + "'");
    view(c.keys + "{SHOT:after}");
    Planes planes(dir / "after.gvram");
    ASSERT_TRUE(planes.valid());
    EXPECT_EQ(labelsOf(planes, 25, 8), c.seconds);
  }
}

// Jumps on a generated recording with marks, checked row by row against the
// records: the window starts at the requested time with the first record after
// it.
TEST_F(ViewerTest, JumpsShowTheRecordsAfterTheTime) {
  const std::string name = generated("long.tqd", {"--length", "25m", "--seed", "5"});
  Recording recording;
  std::string error;
  ASSERT_TRUE(parseRecording(readFile(dir / name), recording, error)) << error;
  const int32_t end = endTimeOf(recording);
  ASSERT_GT(end, 65536 * 2) << "the recording should span several intervals";
  struct Case {
    std::string keys;
    int32_t start;
  };
  const Case cases[] = {
      {"G", end - 2400}, {"120g", 12000},       {"700g", 70000},
      {"1000g", 100000}, {"700gG", end - 2400}, {"60G", end - 6000 - 2400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.keys + "'");
    view(c.keys + "{SHOT:jump}", name);
    Planes planes(dir / "jump.gvram");
    ASSERT_TRUE(planes.valid());
    std::vector<LaidRow> rows = layRowsFrom(recording, 8, c.start, false);
    EXPECT_EQ(compareRows(planes, rows, 25), "");
  }
}

// A recorder may leave any bytes in the units after a 7Dh event; read as
// records of their own they would be keys (ESC among them) at times of their
// own. "G" draws the last window of the records with those units taken with
// their events (labels read back from the screen), paging back and forth
// comes back to the same picture, and a search for ESC, which is never typed
// here, finds nothing in either direction.
TEST_F(ViewerTest, TheUnitsOfAnEventAreNoRecordsForJumpsAndSearches) {
  const std::string name =
      generated("events.tqd", {"--length", "1h", "--seed", "1", "--any-event-bytes"});
  Recording recording;
  std::string error;
  ASSERT_TRUE(parseRecording(readFile(dir / name), recording, error)) << error;
  // The file holds ESC look-alikes, but no ESC record.
  int lookalikes = 0;
  for (int32_t at = recording.dataStart; at + 3 <= recording.dataEnd; at += 3)
    lookalikes += recording.bytes[static_cast<size_t>(at)] == 0;
  ASSERT_GT(lookalikes, 0);
  {
    RecordWalk walk(recording);
    WalkRecord r;
    while (walk.next(r)) {
      ASSERT_NE(r.code, 0) << "at " << r.offset;
      walk.passEventUnits(r);
    }
  }
  const int32_t end = endTimeOf(recording);
  ASSERT_GT(end, 65536 * 2) << "the recording should span several intervals";

  view("G{SHOT:end}bf{SHOT:again}", name);
  Planes planes(dir / "end.gvram");
  ASSERT_TRUE(planes.valid());
  EXPECT_EQ(compareRows(planes, layRowsFrom(recording, 8, end - 2400, false), 25), "");
  EXPECT_EQ(rowLabel(planes, 25), expectedRowLabel(end - 2400));
  EXPECT_TRUE(picture("again") == picture("end"));

  view("/\\e{RET}{SHOT:down}xG/\\e{SHIFT+RET}{SHOT:up}x", name);
  const std::string notFound = sjis("目的の打鍵データは見つかりませんでした。");
  for (const char* shot : {"down", "up"}) {
    SCOPED_TRACE(shot);
    const std::vector<std::string> lines = readLines(dir / (std::string(shot) + ".txt"));
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines[1], "目的の打鍵データは見つかりませんでした。");
  }
  const std::string text = log();
  const size_t first = text.find(notFound);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find(notFound, first + 1), std::string::npos);
}

TEST_F(ViewerTest, HelpScreenShowsItsLines) {
  const std::vector<std::string> help = {
      "tapvue のコマンド一覧           （表示ファイル:steady.tqd）",
      "終了：                    STOPキー、CTRL-C、ｑ",
      "ヘルプ：                  ？",
      "タイムスケール表示／変更：ｔ/Ｔ",
      "表示内容の制御：          －ａ５ｈ８ｓｒｃｋｐ",
      "書き直し：                ｒスＲ(SHIFT+ は事象を先頭にする)",
      " (CTRL+ は全ウインドウ，CAPS+, カナ+ は打鍵キー・表示文字対応表の変更）",
      "ウインドウ設定／解除：    CTRL-ｗ（カーソル位置でウインドウを分割）",
      "その他の操作：            ESC",
      " -------------表示位置の変更----------------",
      "ページ単位の移動：       スペースキー、ｆ/ｂ",
      "半ページ単位の移動：     Roll-Up,ｄ/Roll-Down,ｕ",
      "行単位の移動：           リターンキー、ｅ，ｊ/ｙ，ｋ",
      "絶対時刻指定：           数字ｇ/Ｇ（数字は秒単位、省略時は先頭と末尾）",
      "打鍵パタン指定：         ／ 打鍵パタン＋リターンキー",
      "サーチの対象は、CAPS,SHIFT,CTRL,ｶﾅ,GRPH を除くキーメークパターン",
      "  ★ ¥b=BS, ¥d=DEL, ¥n=RET, ¥s=STOP, ¥c=COPY ¥¥=¥ で指定します",
      "  ★ リターンキー打鍵のときSHIFTキーを押すと上向きに探します",
      "微調整：                カーソルキー　プラス　ｒ/Rコマンド",
      "　カーソルはSHIFTキーを押すと高速に、CTRLキーを押すとウインド間を移動します。",
      "        1993 4/4 v-5.9",
      "何かキーを押して下さい。",
      "",
      "",
      "",
  };
  view("{SHOT:first}?{SHOT:help}{SPACE}{SHOT:back}");
  std::vector<std::string> lines = readLines(dir / "help.txt");
  ASSERT_EQ(lines.size(), help.size());
  size_t wrong = 0;
  std::string first;
  for (size_t i = 0; i < help.size(); ++i) {
    if (lines[i] != help[i] && wrong++ == 0) {
      first = "line " + std::to_string(i + 1) + ": '" + lines[i] + "', expected '" + help[i] + "'";
    }
  }
  EXPECT_EQ(wrong, 0u) << "first difference at " << first;
  // The graphics are kept as they were and come back with the key.
  EXPECT_TRUE(picture("back") == picture("first"));
  EXPECT_EQ(readLines(dir / "back.txt"), std::vector<std::string>(25, ""));

  // HELP (through its key definition) and the kana twin show the same.
  const std::string helpText = readFile(dir / "help.txt");
  for (const std::string keys : {"{HELP}", "{KANA}･{KANA}"}) {
    SCOPED_TRACE(keys);
    view(keys + "{SHOT:help}");
    EXPECT_TRUE(readFile(dir / "help.txt") == helpText);
  }
}

// The special-key state screen ("r" of the menu) takes a lone press typed
// right after it: CTRL pressed once sets the state, so the letters of the
// window show in magenta; pressed twice the state is as it was.
TEST_F(ViewerTest, TheSpecialKeyScreenTakesALonePressTypedAfterIt) {
  view("{SHOT:first}{ESC}r{CTRL}{SHOT:screen}{RET}{SHOT:set}");
  const std::vector<std::string> screen = readLines(dir / "screen.txt");
  ASSERT_EQ(screen.size(), 25u);
  EXPECT_EQ(screen[24], "CTRL");
  const Planes first(dir / "first.gvram");
  const Planes set(dir / "set.gvram");
  ASSERT_TRUE(first.valid() && set.valid());
  // The labels of the top row, white before and magenta after.
  EXPECT_GT(first.count(10, 36, 635, 7), 0);
  EXPECT_EQ(first.count(10, 36, 635, 3), 0);
  EXPECT_GT(set.count(10, 36, 635, 3), 0);
  EXPECT_EQ(set.count(10, 36, 635, 7), 0);
  view("{SHOT:first}{ESC}r{CTRL}{CTRL}{RET}{SHOT:twice}");
  EXPECT_TRUE(picture("twice") == picture("first"));
}

TEST_F(ViewerTest, FilterHidesAndShowsReleases) {
  view("{SHOT:first}-k{RET}{SHOT:hidden}-a{RET}{SHOT:shown}");
  std::string text = log();
  EXPECT_NE(text.find("\ntqsw=8h5srckp [a8h5rckp]k"), std::string::npos) << shown(text);
  EXPECT_NE(text.find("\ntqsw=8h5srcp [a8h5rckp]a"), std::string::npos) << shown(text);

  std::vector<LaidRow> rows = layRows(steady, 8);
  Planes hidden(dir / "hidden.gvram");
  ASSERT_TRUE(hidden.valid());
  for (int i = 0; i < 8; ++i) {
    const int y = 25 + 50 * i;
    std::vector<int> ups;
    for (const RowTick& t : rows[static_cast<size_t>(i)].ticks) {
      if (t.up) ups.push_back(t.x);
    }
    EXPECT_EQ(hidden.columns(y - 5, 36, 639, 6), ups) << "row " << i;
    for (int line = y + 1; line <= y + 10; ++line) {
      EXPECT_EQ(hidden.count(line, 36, 639, 6), 0) << "a down tick left on line " << line;
    }
  }
  EXPECT_EQ(rowLabel(hidden, 25), "   0");
  EXPECT_TRUE(picture("shown") == picture("first"));
}

TEST_F(ViewerTest, FilterCarriesOverToTheNextFile) {
  fs::rename(dir / "steady.tqd", dir / "a.tqd");
  ASSERT_TRUE(writeFile(dir / "b.tqd", steadyRecording()));
  RunResult r = runHeadless(dir.path(), "y-k{RET}qy{SHOT:second}q", {"*.tqd"});
  EXPECT_EQ(r.status, 0) << r.stdErr;
  Planes second(dir / "second.gvram");
  ASSERT_TRUE(second.valid());
  EXPECT_EQ(second.count(20, 36, 639, 6), 6);  // the presses of the first row are shown
  for (int i = 0; i < 8; ++i) EXPECT_EQ(second.count(25 + 50 * i + 5, 36, 639, 6), 0) << i;
}

TEST_F(ViewerTest, SearchFindsThePlaceInBothDirections) {
  // The k-th letter is pressed at 25 + 50 k: x (k = 23 + 26 n) then y.
  const int32_t x1 = 25 + 50 * 23;
  const int32_t x2 = 25 + 50 * 49;
  const int32_t before120 = 25 + 50 * (23 + 26 * 8);
  struct Case {
    std::string keys;
    int32_t hit;
  };
  const Case cases[] = {
      {"/xy{RET}", x1},
      {"/xy{RET}/{RET}", x2},
      {"/xy{RET}/{RET}/{SHIFT+RET}", x1},
      {"120g/xy{SHIFT+RET}", before120},
      {"120g/xy{RET}", before120 + 26 * 50},
      {"/xz{BS}y{RET}", x1},    // BS takes back the last key
      {"/qq{DEL}xy{RET}", x1},  // DEL starts the pattern again
      {"/x\\?z{RET}", x1},      // the escape for any key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    view(c.keys + "{SHOT:hit}");
    Planes planes(dir / "hit.gvram");
    ASSERT_TRUE(planes.valid());
    EXPECT_EQ(rowLabelSeconds(planes, 25), c.hit / 100);
    EXPECT_EQ(compareRows(planes, layRowsFrom(steady, 8, c.hit, true), 25), "");
  }
}

// Releases, SHIFT and other modifier presses between the keys of the pattern
// do not matter; another key press does.
TEST_F(ViewerTest, SearchLooksOnlyAtKeyPresses) {
  const uint8_t a = kLetterKeys[0], b = kLetterKeys[1], c = kLetterKeys[2], z = kLetterKeys[25];
  std::string units = unit(a, 50) + unit(c, 60) + unit(a | 0x80, 70) + unit(c | 0x80, 80) +
                      unit(a, 1000) + unit(0x70, 1010) + unit(a | 0x80, 1020) + unit(b, 1030) +
                      unit(0xF0, 1040) + unit(b | 0x80, 1050) + unit(a, 2000) + unit(z, 2010) +
                      unit(b, 2020) + unit(a, 9000);
  ASSERT_TRUE(writeFile(dir / "s.tqd", trailerFile(units)));
  struct Case {
    std::string keys;
    int seconds;
  };
  const Case cases[] = {{"/ab{RET}", 10}, {"/a\\?b{RET}", 20}, {"/\\?b{RET}", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys);
    view(k.keys + "{SHOT:hit}", "s.tqd");
    EXPECT_EQ(rowLabelSeconds(Planes(dir / "hit.gvram"), 25), k.seconds);
  }
}

TEST_F(ViewerTest, SearchNotFoundSaysSoAndKeepsTheView) {
  view("{SHOT:first}/qq{RET}{SHOT:message}{SPACE}{SHOT:after}");
  std::string text = log();
  std::string message =
      sjis("\x1b[0;0H\n\a目的の打鍵データは見つかりませんでした。\n\n何かキーを押して下さい。");
  EXPECT_NE(text.find(message), std::string::npos) << shown(text);
  std::vector<std::string> lines = readLines(dir / "message.txt");
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[1], "目的の打鍵データは見つかりませんでした。");
  EXPECT_EQ(lines[3], "何かキーを押して下さい。");
  EXPECT_TRUE(picture("after") == picture("first"));
}

// A long search over a generated recording of hours: the progress display,
// then a key that stops the search.
TEST_F(ViewerTest, LongSearchShowsItsProgressAndStopsAtAKey) {
  const std::string name = generated("hours.tqd", {"--length", "3h", "--seed", "3"});
  Recording recording;
  std::string error;
  ASSERT_TRUE(parseRecording(readFile(dir / name), recording, error)) << error;
  // A pattern that begins with the escape for any key is never found; the key
  // x comes 600 ticks into the search.
  view("{SHOT:first}/\\?{RET}{TICKS:600}x{SHOT:stopped}{SPACE}{SHOT:after}", name);
  std::string text = log();

  const std::string head = sjis("\x1b[25;0H\nただ今、ファイルの");
  const std::string middle = sjis("番地をアクセスしています。（全体で");
  const std::string tail = sjis("） \n");
  size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << shown(text);
  size_t offsetEnd = text.find(middle, at);
  ASSERT_NE(offsetEnd, std::string::npos);
  size_t totalEnd = text.find(tail, offsetEnd);
  ASSERT_NE(totalEnd, std::string::npos);
  const std::string offsetHex = text.substr(at + head.size(), offsetEnd - at - head.size());
  const std::string totalHex =
      text.substr(offsetEnd + middle.size(), totalEnd - offsetEnd - middle.size());
  const long offset = std::stol(offsetHex, nullptr, 16);
  EXPECT_EQ(std::stol(totalHex, nullptr, 16), recording.dataEnd);
  EXPECT_GT(offset, recording.dataStart);
  EXPECT_LT(offset, recording.dataEnd);
  const std::string percent = std::to_string(offset * 100 / recording.dataEnd) + "% ";
  EXPECT_EQ(text.substr(totalEnd + tail.size(), percent.size()), percent);

  std::string stopped = sjis("\x1b[0;0H\n\a検索を中止します\n\n何かキーを押して下さい。");
  EXPECT_NE(text.find(stopped, totalEnd), std::string::npos) << shown(text);
  EXPECT_EQ(text.find(sjis("目的の打鍵データは見つかりませんでした。")), std::string::npos);
  std::vector<std::string> lines = readLines(dir / "stopped.txt");
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[1], "検索を中止します");
  EXPECT_TRUE(picture("after") == picture("first"));
}

std::string repeat(const std::string& keys, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += keys;
  return out;
}

// Joins the pieces of a script (appending, which keeps g++ 12's string
// warnings quiet where a chain of + does not).
std::string join(std::initializer_list<std::string> pieces) {
  std::string out;
  for (const std::string& piece : pieces) out.append(piece);
  return out;
}

// Cursor 300 pixels left of where it stands: 18 steps of 16 and 12 of 1.
const std::string kLeft300 = repeat("{SHIFT+LEFT}", 18) + repeat("{LEFT}", 12);
const std::string kRight300 = repeat("{SHIFT+RIGHT}", 18) + repeat("{RIGHT}", 12);

TEST_F(ViewerTest, RulerShowsTheScaleAboveTheRows) {
  view("t{SHOT:ruler}");
  Planes planes(dir / "ruler.gvram");
  ASSERT_TRUE(planes.valid());
  // The rows moved down by one: the first seven rows under the ruler.
  std::vector<LaidRow> rows = layRows(steady, 7);
  EXPECT_EQ(compareRows(planes, rows, 75), "");
  // Seconds 0 to 3 over 600 pixels, the line to 636 (the second ticks reach
  // into the last line of the digits' cells).
  const int y = 25;
  EXPECT_EQ(readCells(planes, 32, y - 25, 1, 7, 0, 15), "0");
  EXPECT_EQ(readCells(planes, 232, y - 25, 1, 7, 0, 15), "1");
  EXPECT_EQ(readCells(planes, 432, y - 25, 1, 7, 0, 15), "2");
  EXPECT_EQ(readCells(planes, 632, y - 25, 1, 7, 0, 15), "3");
  EXPECT_EQ(readCells(planes, 0, y - 8, 3, 7, 0), "   ");
  EXPECT_EQ(planes.count(y, 36, 636, 7), 601);
  EXPECT_EQ(planes.colour(637, y), 0);
  // Ticks every 0.1 s (20 pixels) in white, the half seconds in cyan, the
  // seconds in white down to the line.
  std::vector<int> white;
  for (int c = 36; c <= 636; c += 20) {
    if ((c - 36) % 200 != 100) white.push_back(c);
  }
  EXPECT_EQ(planes.columns(y - 3, 0, 639, 7), white);
  EXPECT_EQ(planes.columns(y - 3, 0, 639, 5), std::vector<int>({136, 336, 536}));
  EXPECT_EQ(planes.columns(y - 9, 0, 639, 7), std::vector<int>({36, 236, 436, 636}));
}

TEST_F(ViewerTest, ScaleChangeRedrawsWithTheNewScale) {
  view("{SHOT:first}T{RET}3{RET}{SHOT:same}");
  EXPECT_TRUE(picture("same") == picture("first"));

  // The right edge 300 pixels to the left, 1.5 s a row.
  view("T" + kLeft300 + "{RET}1.5{RET}{SHOT:scaled}");
  Planes planes(dir / "scaled.gvram");
  ASSERT_TRUE(planes.valid());
  EXPECT_EQ(compareRows(planes, layRows(steady, 8, 150, 300), 25), "");
  EXPECT_NE(log().find("\ntime scale change\a\n"), std::string::npos);
  EXPECT_NE(log().find(sjis("\n１行の秒数(3.00 sec)<")), std::string::npos);

  // An answer that is not a time keeps the ticks; the width still changes.
  view("T" + kLeft300 + "{RET}0{RET}{SHOT:width}");
  EXPECT_EQ(compareRows(Planes(dir / "width.gvram"), layRows(steady, 8, 300, 300), 25), "");
}

TEST_F(ViewerTest, RedrawAtTheCursor) {
  // The cursor in row 3 at column 336: 1.50 s into the row starting at 9 s.
  const std::string cursor = "{DOWN}{DOWN}{DOWN}" + kRight300;
  struct Case {
    std::string keys;
    int32_t start;  // of the new top row
  };
  const Case cases[] = {
      {cursor + "r", 1050},
      {cursor + "R", 1075},  // the first press after the cursor at the left edge
      {"r", 0},              // no cursor: a plain redraw
      {"R", 25},             // no cursor: the top row's first record at the edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    view(c.keys + "{SHOT:redrawn}");
    Planes planes(dir / "redrawn.gvram");
    ASSERT_TRUE(planes.valid());
    EXPECT_EQ(compareRows(planes, layRowsFrom(steady, 8, c.start, true), 25), "");
  }
}

TEST_F(ViewerTest, CursorPastTheWindowEdgeScrolls) {
  struct Case {
    std::string keys;
    int firstLabel;
  };
  const Case cases[] = {
      {repeat("{DOWN}", 7), 0},
      {repeat("{DOWN}", 8), 3},  // one row forward, the cursor stays on the bottom row
      {repeat("{DOWN}", 10), 9},
      {"{UP}", 0},  // back from the first row: refused
      {repeat("{DOWN}", 10) + repeat("{UP}", 8), 6},
      {"{LEFT}", 0},  // wraps to the end of the row above: the top edge
      {repeat("{DOWN}", 7) + kRight300 + kRight300, 3},  // wraps into the row below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    view(c.keys + "{SHOT:moved}");
    Planes planes(dir / "moved.gvram");
    ASSERT_TRUE(planes.valid());
    EXPECT_EQ(rowLabelSeconds(planes, 25), c.firstLabel);
  }
}

// Answers and patterns the viewer does not expect: each is taken without a
// crash or a hang, and the viewer goes on showing the recording.
TEST_F(ViewerTest, OddInputIsTakenSafely) {
  const std::string cases[] = {
      "/{RET}{SPACE}",                                // a repeated search before any pattern
      join({"/", repeat("a", 120), "{RET}{SPACE}"}),  // more keys than a pattern holds
      "/x\\{RET}{SPACE}",                             // a pattern ending in the escape key
      "/\\{RET}{SPACE}",                              // the escape key alone
      join({"T{RET}", repeat("1", 30), "{RET}"}),     // a long answer to the seconds prompt
      "T{RET}abc{RET}",                               // no number at all
      "99999999999g",                                 // a number past 32 bits
      "4294967296g",
      "21474837g",
      "21474837G",
      "99999999999G",
      repeat("{CTRL+w}", 25),                      // more windows than there may be
      join({repeat("f", 200), repeat("b", 200)}),  // past the end and back past the start
      join({"G", repeat("{SHIFT+SPACE}", 3)}),     // continuous scroll at the end
  };
  for (const std::string& keys : cases) {
    SCOPED_TRACE(keys);
    RunResult r = view(join({keys, "{SHOT:after}j{SHOT:later}"}));
    EXPECT_EQ(r.status, 0) << r.stdErr;
    Planes after(dir / "later.gvram");
    ASSERT_TRUE(after.valid());
    EXPECT_FALSE(after.blank());
  }
}

TEST_F(ViewerTest, SplitAndMergeReadFromThePlanes) {
  std::vector<LaidRow> rows = layRows(steady, 8);
  struct Case {
    std::string keys;
    int upperRows;  // rows kept in the upper window
  };
  const Case cases[] = {
      {"{DOWN}{DOWN}{DOWN}{CTRL+w}", 3},  // at the cursor's row
      {"{CTRL+w}", 1},                    // no cursor: after the first row
      {"jj{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{CTRL+w}", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    view("{SHOT:first}" + c.keys + "{SHOT:split}{DOWN}{UP}{CTRL+w}{SHOT:merged}");
    Planes planes(dir / "split.gvram");
    ASSERT_TRUE(planes.valid());
    // The upper window keeps a quarter row below its last row; the lower one
    // takes the rest of the screen in whole rows.
    const int split = 50 * c.upperRows + 12;
    const int lowerRows = (400 - split) / 50;
    std::vector<int> axes;
    for (int i = 0; i < c.upperRows; ++i) axes.push_back(25 + 50 * i);
    for (int i = 0; i < lowerRows; ++i) axes.push_back(split + 25 + 50 * i);
    EXPECT_EQ(axisLines(planes), axes);

    const int skipped = c.keys.rfind("jj", 0) == 0 ? 2 : 0;
    std::vector<LaidRow> all = layRows(steady, 8 + skipped + 8);
    std::vector<LaidRow> upper(all.begin() + skipped, all.begin() + skipped + c.upperRows);
    std::vector<LaidRow> lower(all.begin() + skipped + c.upperRows,
                               all.begin() + skipped + c.upperRows + lowerRows);
    EXPECT_EQ(compareRows(planes, upper, 25), "");
    EXPECT_EQ(compareRows(planes, lower, split + 25, 50, split), "");

    // Merged again from the lower window's top row: one window, drawn in
    // full from the upper window's top row.
    Planes merged(dir / "merged.gvram");
    EXPECT_EQ(axisLines(merged), std::vector<int>({25, 75, 125, 175, 225, 275, 325, 375}));
    std::vector<LaidRow> whole(all.begin() + skipped, all.begin() + skipped + 8);
    EXPECT_EQ(compareRows(merged, whole, 25), "");
  }
}

TEST_F(ViewerTest, AnEditorThatCannotStartSaysSo) {
  EnvironmentValue editor("TAPVUE_EDITOR", "no-such-editor-here *.tqc");
  RunResult r = view("{ESC}m{SHOT:said}x{SHOT:after}");
  std::string text;
  for (const std::string& line : readLines(dir / "said.txt")) text += line;
  EXPECT_NE(text.find("エディタ no-such-editor-here *.tqc を起動できません。"), std::string::npos)
      << text;
  EXPECT_NE(text.find("何かキーを押して下さい。"), std::string::npos) << text;
  // The key clears it and the timeline is back.
  EXPECT_FALSE(Planes(dir / "after.gvram").blank());
  EXPECT_EQ(readLines(dir / "after.txt"), std::vector<std::string>(25, "")) << r.stdErr;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A command interpreter that cannot be started: the text screen says so and
// that nothing ran, and the message stays until a key is typed (it used to
// show only the start message, cleared at once).
TEST_F(ViewerTest, AShellThatCannotStartSaysNothingRan) {
  EnvironmentValue comspec("COMSPEC", "/nonexistent/command.com");
  RunResult r = view("{ESC}S{SHOT:said}x{SHOT:after}");
  std::vector<std::string> lines = readLines(dir / "said.txt");
  std::string text;
  for (const std::string& line : lines) text += line;  // the message may run over a line
  EXPECT_NE(text.find("コマンドインタプリタ /nonexistent/command.com を起動できません。"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("何も実行していません。何かキーを押して下さい。"), std::string::npos) << text;
  // The key clears it and the timeline is back.
  EXPECT_FALSE(Planes(dir / "after.gvram").blank());
  EXPECT_EQ(readLines(dir / "after.txt"), std::vector<std::string>(25, "")) << r.stdErr;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Another program cuts the file short while it is viewed (here the child
// command interpreter): the search after it reads up to where the file now
// ends and finds nothing, "G" no longer finds the end and stays at the start,
// the program says why on standard error and in the status strip, and ends
// normally.
TEST_F(ViewerTest, AFileCutShortWhileViewedIsReadAsItNowIs) {
  const std::string file = generated("cut.tqd", {"--length", "10h", "--marks", "next"});
  ASSERT_GT(fs::file_size(dir / file), 500000u);
  const std::string shell = dir / "shell";
  ASSERT_TRUE(writeFile(shell, "#!/bin/sh\ntruncate -s 100000 cut.tqd\n"));
  fs::permissions(shell, fs::perms::owner_all);
  EnvironmentValue comspec("COMSPEC", shell.c_str());
  const RunResult r =
      view("{ESC}S{SHOT:back}x/{F10}{F9}{RET}{SHOT:searched}xg{SHOT:start}G{SHOT:end}", file);
  EXPECT_EQ(fs::file_size(dir / file), 100000u);
  EXPECT_EQ(r.stdErr, "tapvue: the file was cut short by another program: read as it now is\n");
  std::string text;
  for (const std::string& line : readLines(dir / "searched.txt")) text += line;
  EXPECT_NE(text.find("目的の打鍵データは見つかりませんでした。"), std::string::npos) << text;
  EXPECT_NE(readFile(dir / "searched.status.txt")
                .find("the file was cut short by another program: read as it now is"),
            std::string::npos);
  EXPECT_FALSE(Planes(dir / "end.gvram").blank());
  EXPECT_EQ(picture("end"), picture("start"));
}

}  // namespace
}  // namespace e2e
