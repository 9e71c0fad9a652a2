// The command loop: the key table with its kana twins, the echoed numeric
// prefix, the display filter prompt and the help screen, byte for byte.
#include <gtest/gtest.h>

#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::charStep;
using viewertest::keyStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::sjis;
using viewertest::Step;
using viewertest::typed;
using viewertest::ViewerRig;

// Feeds scripted keys to the viewer and checks what they leave behind: console bytes, pixels,
// bells and filter flags. Tests of movement go through ViewerRig::run and compare top row labels
// or whole pictures, often against a second rig given the plain keys. Tests of a single prompt
// push their steps into the host script and call the function directly, after a takeOutput that
// discards earlier bytes so that the exact comparison sees only the new ones. The recordings all
// come from this helper: one tap per second at the half second, in ticks of 10 ms, so positions
// can be worked out by hand.
Recording steady(int seconds) {
  Recording r;
  for (int s = 0; s < seconds; ++s) r.tap(s * 100 + 50, 0x1D);
  return r;
}

// A kana-mode key: the key typed with the kana lock on.
Step kana(char letter) {
  Step s = charStep(letter);
  s.held = pc98::kKana;
  return s;
}

TEST(CommandLoop, LeavingHidesTheGraphicsAndClearsTheText) {
  ViewerRig rig(steady(10));
  ASSERT_TRUE(rig.run(""));
  EXPECT_FALSE(rig.machine.graphics.shown);
  const std::string out = rig.takeOutput();
  // A shorter output would make size() - 4 wrap around and substr throw, so the test has to stop
  // here.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[2J");
}

// The emptied script is the proof: had the kana q ended the loop, the CTRL-C step would still be
// waiting in it.
TEST(CommandLoop, CtrlCEndsTheLoopButKanaQDoesNot) {
  ViewerRig rig(steady(10));
  rig.host.script.push_back(kana('q'));
  rig.host.script.push_back(charStep('\x03'));
  commandLoop(rig.p);
  EXPECT_TRUE(rig.host.script.empty());
}

// Kana-mode twins move like their letters.
struct TwinCase {
  char letter;
  const char* plain;
};

class KanaTwin : public ::testing::TestWithParam<TwinCase> {};

TEST_P(KanaTwin, MovesLikeTheLetter) {
  ViewerRig a(steady(200));
  ViewerRig b(steady(200));
  // Both views first move forward, so that the backward keys y, k, u and b have somewhere to go.
  // At the start of the data a twin that did nothing could pass unnoticed.
  ASSERT_TRUE(a.run("  "));
  ASSERT_TRUE(b.run("  "));
  std::vector<Step> twin = {kana(GetParam().letter)};
  ASSERT_TRUE(a.run(twin));
  ASSERT_TRUE(b.run(GetParam().plain));
  EXPECT_EQ(rowLabelSeconds(a.machine, 25), rowLabelSeconds(b.machine, 25));
  EXPECT_TRUE(a.planes() == b.planes());
}

// The kana of a key is the one the same key gives in kana mode: e (ｲ), j
// (ﾏ), y (ﾝ), k (ﾉ), d (ｼ), u (ﾅ), b (ｺ), f (ﾊ).
INSTANTIATE_TEST_SUITE_P(Keys, KanaTwin,
                         ::testing::Values(TwinCase{'e', "e"}, TwinCase{'j', "j"},
                                           TwinCase{'y', "y"}, TwinCase{'k', "k"},
                                           TwinCase{'d', "d"}, TwinCase{'u', "u"},
                                           TwinCase{'b', "b"}, TwinCase{'f', "f"}));

TEST(CommandLoop, UpperCaseLettersOtherThanRGTAreNotBound) {
  ViewerRig rig(steady(200));
  // The order matters. Taken as lower case, E J Y K and D U would cancel out, but the closing F
  // would still leave the top row a page on, at 24 s instead of 0.
  ASSERT_TRUE(rig.run("EJYKDUBF"));
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 0);
  EXPECT_EQ(rig.host.bells, 0);
}

TEST(ReadCommandKey, EchoesTheDigitsAndTheKeyOnThePromptLine) {
  ViewerRig rig(steady(200));
  rig.takeOutput();
  rig.host.script.push_back(charStep('1'));
  rig.host.script.push_back(charStep('2'));
  rig.host.script.push_back(charStep('0'));
  rig.host.script.push_back(charStep('g'));
  int32_t prefix = 0;
  EXPECT_EQ(readCommandKey(rig.p, prefix), 'g');
  EXPECT_EQ(prefix, 120);
  EXPECT_EQ(rig.takeOutput(), "\x1b[25;0H120g");
  // The next key clears the echo and resets the prefix.
  rig.host.script.push_back(charStep('j'));
  // The variable still holds 120 from the first call, so the zero below shows that readCommandKey
  // resets it itself.
  EXPECT_EQ(readCommandKey(rig.p, prefix), 'j');
  EXPECT_EQ(prefix, 0);
}

// Taken as a repeat count, 99 rows of 3 s would be 297 s, past the 200 s recorded. Ignored, the
// prefix leaves a move of one row.
TEST(ReadCommandKey, APrefixBeforeAnotherCommandIsIgnored) {
  ViewerRig a(steady(200));
  ViewerRig b(steady(200));
  ASSERT_TRUE(a.run("99j"));
  ASSERT_TRUE(b.run("j"));
  EXPECT_EQ(rowLabelSeconds(a.machine, 25), rowLabelSeconds(b.machine, 25));
}

// ---------------------------------------------------------- display filter

struct FilterCase {
  // Becomes the suffix of the test's name, so googletest accepts only letters, digits and
  // underscores, with no duplicates in the table.
  const char* name;
  // A set bit hides a kind: 0 shows everything, and 0x01FE, bits 1 to 8, hides all eight.
  uint16_t before;
  // Serves as input and as expected echo, so keys that toggle nothing must appear in the output
  // too.
  const char* keys;
  const char* prompt;  // the letters the prompt lists
  uint16_t after;
};

class EditFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(EditFilter, ListsTheKindsShownAndTogglesThem) {
  const FilterCase& c = GetParam();
  ViewerRig rig(steady(10));
  rig.p.reader.filterFlags = c.before;
  rig.takeOutput();
  for (Step s : typed(c.keys)) rig.host.script.push_back(s);
  rig.host.script.push_back(charStep('\r'));
  editFilter(rig.p);
  EXPECT_EQ(rig.p.reader.filterFlags, c.after);
  // The list reflects the flags on entry, before any toggle: HideReleases still lists k although k
  // ends up hidden. The closing return is not echoed.
  EXPECT_EQ(rig.takeOutput(), std::string("\ntqsw=") + c.prompt + " [a8h5rckp]" + c.keys);
  EXPECT_TRUE(rig.machine.graphics.shown);
}

// Each letter flips one bit: k is 0x0002, so "rr" ends where it began and the eight different
// letters add up to 0x01FE. The letter a is no toggle but clears all the bits, which shows every
// kind.
INSTANTIATE_TEST_SUITE_P(
    Table, EditFilter,
    ::testing::Values(FilterCase{"NothingHidden", 0, "", "8h5srckp", 0},
                      FilterCase{"EverythingHidden", 0x01FE, "", "", 0x01FE},
                      FilterCase{"HideReleases", 0, "k", "8h5srckp", 0x0002},
                      FilterCase{"ShowAllAgain", 0x01FE, "a", "", 0},
                      FilterCase{"ToggleTwice", 0, "rr", "8h5srckp", 0},
                      FilterCase{"EveryLetter", 0, "8h5rsckp", "8h5srckp", 0x01FE},
                      FilterCase{"OtherKeysDoNothing", 0x0004, "xz", "h5srckp", 0x0004}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EditFilter, HiddenReleasesVanishFromTheRedrawnWindowAndTheSettingStays) {
  ViewerRig rig(steady(30));
  ASSERT_TRUE(rig.run(""));
  // A release lies 10 pixels right of its press, below the axis.
  const int releaseX = 36 + 110;
  // A row spreads 300 ticks over 600 pixels, 2 pixels a tick. The first press, at tick 50, lies
  // 100 pixels from the left edge at x = 36, and its release at tick 55 lies 110 from it.
  EXPECT_NE(rig.machine.graphics.colourAt(releaseX, 25 + 5), 0);
  // Every run begins with a page of its own, so the top row is now the one at 24 s. The same pixel
  // still serves, because rows start on whole seconds and the taps repeat each second.
  ASSERT_TRUE(rig.run("-k\r"));
  EXPECT_EQ(rig.machine.graphics.colourAt(releaseX, 25 + 5), 0);
  // The next file keeps the filter.
  rig.setUpFile();
  ASSERT_TRUE(rig.run(""));
  EXPECT_EQ(rig.machine.graphics.colourAt(releaseX, 25 + 5), 0);
  // Bringing the mark back shows that the filter, not the new file, had kept it away.
  ASSERT_TRUE(rig.run("-a\r"));
  EXPECT_NE(rig.machine.graphics.colourAt(releaseX, 25 + 5), 0);
}

// -------------------------------------------------------------- help screen

TEST(ShowHelp, PrintsEveryLineAndWaitsForAKey) {
  ViewerRig rig(steady(10));
  rig.takeOutput();
  // The key is queued beforehand because showHelp waits for one, and it comes back as the return
  // value.
  rig.host.script.push_back(charStep('x'));
  EXPECT_EQ(showHelp(rig.p), 'x');
  const std::string expected = sjis(
      "\x1b[0;0H"
      "tapvue のコマンド一覧\t\t（表示ファイル:A:\\REC.TQD）\n"
      "終了：                    STOPキー、CTRL-C、ｑ\n"
      "ヘルプ：                  ？\n"
      "タイムスケール表示／変更：ｔ/Ｔ\n"
      "表示内容の制御：          －\x1b[33mａ５ｈ８ｓｒｃｋｐ \x1b[m\n"
      "書き直し：                ｒスＲ(\x1b[33mSHIFT\x1b[m+ は事象を先頭にする)\n"
      " (\x1b[33mCTRL\x1b[m+ は全ウインドウ，\x1b[33mCAPS\x1b[m+, \x1b[33mカナ\x1b[m+ "
      "は打鍵キー・表示文字対応表の変更）\n"
      "ウインドウ設定／解除：    CTRL-ｗ（カーソル位置でウインドウを分割）\n"
      "その他の操作：            ESC\n"
      "\x1b[33m -------------表示位置の変更----------------\x1b[m\n"
      "ページ単位の移動：       スペースキー、ｆ/ｂ\n"
      "半ページ単位の移動：     Roll-Up,ｄ/Roll-Down,ｕ\n"
      "行単位の移動：           リターンキー、ｅ，ｊ/ｙ，ｋ\n"
      "絶対時刻指定：           数字ｇ/Ｇ（数字は秒単位、省略時は先頭と末尾）\n"
      "打鍵パタン指定：         ／ 打鍵パタン＋リターンキー\n"
      "サーチの対象は、CAPS,SHIFT,CTRL,ｶﾅ,GRPH を除くキーメークパターン\n"
      "  ★ \\b=BS, \\d=DEL, \\n=RET, \\s=STOP, \\c=COPY \\\\=\\ で指定します\n"
      "  ★ リターンキー打鍵のとき\x1b[33mSHIFT\x1b[mキーを押すと上向きに探します\n"
      "微調整：                カーソルキー\u3000プラス\u3000ｒ/Rコマンド\n"
      "\u3000カーソルは\x1b[33mSHIFT\x1b[mキーを押すと高速に、\x1b[33mCTRL\x1b["
      "mキーを押すとウインド間を"
      "移動します。\n"
      "\t\x1b[33m1993 4/4 v-5.9\x1b[m\n"
      "何かキーを押して下さい。\x1b[25;0H");
  EXPECT_EQ(rig.takeOutput(), expected);
  EXPECT_TRUE(rig.machine.graphics.shown);
}

TEST(ShowHelp, HelpAndItsKanaTwinLeaveThePictureAlone) {
  ViewerRig plain(steady(60));
  ASSERT_TRUE(plain.run(""));
  ViewerRig rig(steady(60));
  // The middle dot (A5h) is SHIFT and the "/" key in kana mode.
  Step dot = charStep('/');
  dot.held = pc98::kKana | pc98::kShift;
  // Each x is used up by the help screen's wait for a key. All four steps go into one run, since a
  // second run would page forward and the picture would no longer match the plain one.
  std::vector<Step> keys = {charStep('?'), charStep('x'), dot, charStep('x')};
  ASSERT_TRUE(rig.run(keys));
  EXPECT_TRUE(rig.planes() == plain.planes());
}

}  // namespace
}  // namespace tapvue
