// What the screen shows after the commands that used to leave it wrong: a
// row back from the first row of the data, the cursor kept to the rows of its
// window and never shown twice, a one-row window's half-window moves, and
// the windows under the prompts and the progress line drawn again. Most
// checks take two roads to one picture and compare the whole screen.
#include <gtest/gtest.h>

#include "display/graphics_primitives.h"
#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::atPoll;
using viewertest::charStep;
using viewertest::keyStep;
using viewertest::letterKey;
using viewertest::lineStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::sjis;
using viewertest::Step;
using viewertest::typed;
using viewertest::ViewerRig;
namespace keynum = pc98::keynum;

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Step> repeat(const Step& s, int n) {
  return std::vector<Step>(static_cast<size_t>(n), s);
}
const Step kUp = keyStep(keynum::kUp), kDown = keyStep(keynum::kDown);
const Step kLeft = keyStep(keynum::kLeft), kRight = keyStep(keynum::kRight);
const Step kCtrlUp = keyStep(keynum::kUp, pc98::kCtrl);
const Step kReturn = keyStep(keynum::kReturn);

// A press of A every second from 0.50 s on.
Recording steady(int seconds) {
  Recording r;
  for (int s = 0; s < seconds; ++s) r.tap(s * 100 + 50, letterKey('a'));
  return r;
}

// Runs the steps on a fresh viewing of the recording and gives its screen.
ViewerRig::Planes screenAfter(const Recording& r, const std::vector<Step>& steps) {
  ViewerRig rig(r);
  EXPECT_TRUE(rig.run(steps));
  return rig.planes();
}

// The lines [first, last) of the screen, all three planes.
ViewerRig::Planes band(const ViewerRig::Planes& planes, int first, int last) {
  ViewerRig::Planes out;
  for (int k = 0; k < 3; ++k) {
    const auto from = planes.begin() + k * 32000;
    out.insert(out.end(), from + first * 80, from + last * 80);
  }
  return out;
}

// ------------------------------------------------- a row back from the start

struct RowBackCase {
  const char* name;
  int32_t shift;  // ticks before the first record
  char hitKey;    // the key pressed at the hit
};

class RowBackFromAHit : public ::testing::TestWithParam<RowBackCase> {};

// Records at 0.20 s (q), 0.50 s (w), 1.07 s (e) and 2.99 s (r), then A every
// second from 4.50 s, all `shift` ticks later.
Recording earlyKeys(int32_t shift) {
  Recording r;
  r.tap(shift + 20, letterKey('q'));
  r.tap(shift + 50, letterKey('w'));
  r.tap(shift + 107, letterKey('e'));
  r.tap(shift + 299, letterKey('r'));
  for (int s = 4; s < 40; ++s) r.tap(shift + s * 100 + 50, letterKey('a'));
  return r;
}

TEST_P(RowBackFromAHit, ShowsTheScreenPagingFromTheStartGives) {
  const RowBackCase& c = GetParam();
  const Recording r = earlyKeys(c.shift);
  const ViewerRig::Planes paged = screenAfter(r, {});
  ViewerRig rig(r);
  const std::vector<Step> keys = {charStep('/'), charStep(c.hitKey), kReturn, charStep('y')};
  ASSERT_TRUE(rig.run(keys));
  // The top row is the one paging from the start draws: from time 0 on,
  // after the empty rows before the first record that drawing skips, never
  // before the recording.
  EXPECT_EQ(positionTime(rig.p, rig.p.view.topRowDepth), c.shift / 300 * 300);
  EXPECT_TRUE(rig.planes() == paged);
  const int first = c.shift / 300 * 3;
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), first);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 75), first + 3);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 125), first + 6);
}

INSTANTIATE_TEST_SUITE_P(Table, RowBackFromAHit,
                         ::testing::Values(RowBackCase{"HitAtHalfASecond", 0, 'w'},
                                           RowBackCase{"HitAt1s07", 0, 'e'},
                                           RowBackCase{"HitAt2s99", 0, 'r'},
                                           // The first row paging shows is 9 s, after
                                           // three skipped rows.
                                           RowBackCase{"FirstRecordAfterTenSeconds", 1000, 'e'}),
                         [](const auto& param) { return std::string(param.param.name); });

// ------------------------------------------------ the cursor in its window

// A split at the last row leaves a bottom window without rows; so does a
// split of two rows of 200 lines (option "n" with 2) at the second row.
struct EmptyWindowCase {
  const char* name;
  std::vector<Step> split;
};

class CursorInAWindowWithoutRows : public ::testing::TestWithParam<EmptyWindowCase> {};

TEST_P(CursorInAWindowWithoutRows, IsNeverDrawnAndStillMerges) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(GetParam().split));
  ASSERT_EQ(rig.p.view.windowCount, 2);
  ASSERT_EQ(rig.p.view.rowsPerWindow, 0);
  const auto picture = rig.planes();
  const int top = rig.p.view.windowTop;
  for (const Step& s : {kLeft, kRight, kUp, kDown, kLeft}) {
    ASSERT_TRUE(rig.run(std::vector<Step>{s}));
    EXPECT_EQ(rig.p.view.cursorY, top + 25);
    EXPECT_TRUE(rig.planes() == picture) << "a cursor sprite was drawn";
  }
  // The hidden cursor stands on the window's top row: CTRL-W merges.
  ASSERT_TRUE(rig.run(std::vector<Step>{kLeft, charStep('\x17')}));
  EXPECT_EQ(rig.p.view.windowCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CursorInAWindowWithoutRows,
    ::testing::Values(EmptyWindowCase{"SplitAtTheLastRow",
                                      repeat(kDown, 7) + std::vector<Step>{charStep('\x17')}},
                      EmptyWindowCase{"SplitOfTallRows",
                                      std::vector<Step>{charStep('\x1b'), charStep('n'),
                                                        lineStep("2"), kDown, charStep('\x17')}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CursorInItsWindow, TheSpriteOnTheLastRowStopsAtTheWindowsEnd) {
  ViewerRig rig(steady(200));
  // Rows of 25 lines, split at row 10: window 0 ends at line 256, and its
  // last row's baseline is line 250.
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('\x1b'), charStep('n'), lineStep("16")} +
                      repeat(kDown, 10) + std::vector<Step>{charStep('\x17'), kCtrlUp} +
                      repeat(kDown, 9)));
  ASSERT_EQ(rig.p.windowTable[0].windowBottom, 256);
  ASSERT_EQ(rig.p.view.cursorY, 250);
  ASSERT_EQ(rig.p.view.cursorState, CursorState::kShown);
  // Erasing the sprite changes the upper window only.
  const auto shown = rig.planes();
  hideCursorSprite(rig.p.gmem, rig.p.machine);
  EXPECT_FALSE(band(rig.planes(), 250, 256) == band(shown, 250, 256));
  EXPECT_TRUE(band(rig.planes(), 256, 400) == band(shown, 256, 400))
      << "the sprite reached the window below";
}

TEST(CursorInItsWindow, RowsThatFillTheScreenKeepItAboveTheLastLine) {
  ViewerRig rig(steady(200));
  // Sixteen rows of 25 lines: the last baseline would be line 400, below the
  // screen. Down from the row above it scrolls instead.
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('\x1b'), charStep('n'), lineStep("16")} +
                      repeat(kDown, 15)));
  EXPECT_EQ(rig.p.view.cursorY, 375);
  EXPECT_EQ(positionTime(rig.p, rig.p.view.topRowDepth), 300);
  EXPECT_GE(rig.p.gmem.cursorOffset, 0) << "the cursor is not shown";
}

TEST(CursorInItsWindow, AfterAMergeStandsOnTheNearestRow) {
  ViewerRig rig(steady(200));
  // A split at row 4: the lower window starts at line 212, its top row at
  // 237. The cursor onto that row again, then CTRL-W merges.
  ASSERT_TRUE(rig.run(repeat(kDown, 4) + std::vector<Step>{charStep('\x17'), kUp}));
  ASSERT_EQ(rig.p.view.cursorY, 237);
  ASSERT_TRUE(rig.run(std::vector<Step>{kUp, charStep('\x17')}));
  ASSERT_EQ(rig.p.view.windowCount, 1);
  // Rows at 225 and 275: 225 is the nearer.
  EXPECT_EQ(rig.p.view.cursorY, 225);
  ASSERT_TRUE(rig.run(std::vector<Step>{kUp}));
  EXPECT_EQ(rig.p.view.cursorY, 175);
}

// --------------------------------------------- half a window of one row

TEST(OneRowWindow, HalfWindowMovesRedrawTheRow) {
  const std::vector<Step> oneRowAndRuler = {charStep('\x1b'), charStep('n'), lineStep("1"),
                                            charStep('t')};
  const Recording r = steady(60);
  const auto ruler = screenAfter(r, oneRowAndRuler);
  const auto redrawn = screenAfter(r, oneRowAndRuler + typed("r"));
  ASSERT_FALSE(redrawn == ruler);
  EXPECT_TRUE(screenAfter(r, oneRowAndRuler + typed("d")) == redrawn);
  EXPECT_TRUE(screenAfter(r, oneRowAndRuler + typed("u")) == redrawn);
}

// ---------------------------------------------------------- one cursor only

// A command that does not redraw, after the cursor was moved: the screen is
// the one the command gives without a cursor, with the cursor moved to the
// same place afterwards.
struct GhostCase {
  const char* name;
  int seconds;             // the recording's length
  std::vector<Step> path;  // where the cursor goes first
  std::vector<Step> command;
};

class OneCursorOnly : public ::testing::TestWithParam<GhostCase> {};

TEST_P(OneCursorOnly, AfterACommandThatDoesNotRedraw) {
  const GhostCase& c = GetParam();
  const Recording r = steady(c.seconds);
  const auto moved =
      screenAfter(r, c.path + std::vector<Step>{kRight} + c.command + std::vector<Step>{kRight});
  const auto truth = screenAfter(r, c.command + c.path + std::vector<Step>{kRight, kRight});
  EXPECT_TRUE(moved == truth);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneCursorOnly,
    ::testing::Values(GhostCase{"UnboundKey", 200, {}, typed("x")},
                      // The first page reaches the end of a 10 s recording.
                      GhostCase{"RefusedMoveAtTheEnd", 10, {}, typed("j")},
                      GhostCase{"HelpScreen", 200, {}, typed("? ")},
                      GhostCase{"OptionMenuLeftAlone", 200, {}, typed("\x1bq")},
                      GhostCase{"Ruler", 200, {}, typed("t")},
                      // The echo of the digits clears the line the cursor is on.
                      GhostCase{"DigitsOnTheBottomRow", 200, repeat(kDown, 7), typed("5j")}),
    [](const auto& param) { return std::string(param.param.name); });

// ------------------------------------ windows under the prompts and progress

// A hit or a jump in the upper of two windows: the screen is the one CTRL-R
// gives after it, whatever the prompt or the progress line cleared.
struct UnderTextCase {
  const char* name;
  std::vector<Step> command;
};

class WindowsUnderText : public ::testing::TestWithParam<UnderTextCase> {};

TEST_P(WindowsUnderText, AreDrawnAgain) {
  const UnderTextCase& c = GetParam();
  // Long enough for the progress line to appear.
  Recording r = steady(12000);
  r.tap(1200010, letterKey('s'));
  // Split after the first row, then into the upper window.
  const std::vector<Step> steps = std::vector<Step>{charStep('\x17'), kCtrlUp} + c.command;
  ViewerRig rig(r);
  ASSERT_TRUE(rig.run(steps));
  ASSERT_EQ(rig.p.view.currentWindow, 0);
  const std::string progress = sjis("ただ今、ファイルの");
  EXPECT_NE(rig.takeOutput().find(progress), std::string::npos);
  EXPECT_TRUE(rig.planes() == screenAfter(r, steps + typed("\x12")));
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsUnderText,
                         ::testing::Values(UnderTextCase{"Search", typed("/s\r")},
                                           UnderTextCase{"Jump", typed("11000g")}),
                         [](const auto& param) { return std::string(param.param.name); });

// Runs the steps and stops at the next wait for a key, before the viewing
// ends (which would ask for the output's title); false if the loop ended.
bool runWithoutEnding(ViewerRig& rig, const std::vector<Step>& steps) {
  for (const Step& s : steps) rig.host.script.push_back(s);
  try {
    commandLoop(rig.p);
  } catch (const pc98::HostExit&) {
    return true;
  }
  return false;
}

TEST(WindowsUnderText, TheOutputNamePromptIsDrawnOver) {
  const Recording r = steady(200);
  // "c" at the top row, two rows on, "w" there, the proposed name.
  const std::vector<Step> steps = typed(
      "\x1b"
      "cjj\x1bw\r");
  ViewerRig rig(r);
  ASSERT_TRUE(runWithoutEnding(rig, steps));
  ASSERT_NE(rig.p.cut.outputHandle, 0);
  EXPECT_TRUE(viewertest::axisAt(rig.machine, 375));
  ViewerRig twin(r);
  ASSERT_TRUE(runWithoutEnding(twin, steps + typed("\x12")));
  EXPECT_TRUE(rig.planes() == twin.planes());
}

// The prompts of the option menu and the time scale, and the echo of digits
// a command did not use: once they are answered, the windows they covered
// are the ones CTRL-R draws.
struct PromptCase {
  const char* name;
  std::vector<Step> steps;
};

class WindowsUnderAPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(WindowsUnderAPrompt, AreDrawnAgainOnceItIsAnswered) {
  const PromptCase& c = GetParam();
  const Recording r = steady(200);
  ViewerRig rig(r);
  ASSERT_TRUE(rig.run(c.steps));
  const ViewerRig::Planes redrawn = screenAfter(r, c.steps + typed("\x12"));
  // The lines under the prompt hold rows, so a blank band cannot pass.
  ASSERT_NE(band(redrawn, 300, 400), ViewerRig::Planes(3 * 100 * 80, 0));
  EXPECT_TRUE(rig.planes() == redrawn);
}

// Rows of 30 lines; windows 0-37 (1 row), 37-314 (9 rows, the last one
// under the lines a 100-line prompt clears) and 314-400 (2 rows).
const std::vector<Step> kThreeWindows = typed("\x1bn") +
                                        std::vector<Step>{lineStep("13"), charStep('\x17')} +
                                        repeat(kDown, 9) + typed("\x17");
const std::vector<Step> kToTheTop = {kCtrlUp, kCtrlUp};

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsUnderAPrompt,
    ::testing::Values(
        PromptCase{"SearchLeadInOneWindow",
                   typed("\x1b=") +
                       std::vector<Step>{lineStep("2"), lineStep("50"), atPoll(charStep('x'))}},
        PromptCase{"SearchLeadInTheTopWindow",
                   kThreeWindows + kToTheTop + typed("\x1b=") +
                       std::vector<Step>{lineStep("2"), lineStep("50"), atPoll(charStep('x'))}},
        PromptCase{"RowCountInALowBottomWindow",
                   kThreeWindows + typed("\x1bn") + std::vector<Step>{lineStep("1")}},
        // Refused there, with its message; the windows below stay blank no more.
        PromptCase{"RowCountInTheTopWindow", kThreeWindows + kToTheTop + typed("\x1bn")},
        PromptCase{"ScaleAboveALowBottomWindow",
                   kThreeWindows + kToTheTop + typed("T\r") + std::vector<Step>{lineStep("1.5")}},
        PromptCase{"DigitsBeforeAMoveInTheTopWindow", kThreeWindows + kToTheTop + typed("12j")}),
    [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------- no serial line

TEST(TapeCommands, WithoutASerialLineSaySoAndWaitForAKey) {
  const std::string message = sjis("\nシリアル回線が有りません。--aux で指定して下さい");
  for (const char* keys : {"\x1b"
                           "5",
                           "\x1b"
                           "g",
                           "\x1b"
                           "G"}) {
    ViewerRig rig(steady(20));
    ASSERT_TRUE(rig.run(""));
    rig.takeOutput();
    // The key after the message only lets it be read: "q" ends nothing.
    ASSERT_TRUE(rig.run(std::string(keys) + "q")) << keys;
    const std::string out = rig.takeOutput();
    EXPECT_NE(out.find(message), std::string::npos) << keys;
    EXPECT_EQ(out.find(sjis("テープデッキは正常ですか？")), std::string::npos) << keys;
  }
}

}  // namespace
}  // namespace tapvue
