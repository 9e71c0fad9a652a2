// Window split, merge and layout, and the fine-adjustment cursor: geometry
// read from the table and the planes, messages byte for byte.
#include <gtest/gtest.h>

#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::axisAt;
using viewertest::charStep;
using viewertest::keyStep;
using viewertest::lineStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::sjis;
using viewertest::Step;
using viewertest::ViewerRig;
namespace keynum = pc98::keynum;

// Presses fall half a second into each second and releases 5 ticks later, at 100 ticks a second,
// so each full 3 s row holds three taps, at ticks 50, 150 and 250 of the row. Row starts therefore
// follow each other in steps of exactly 300 ticks, and the n-th row shows label 3 * n. The redraw
// tests below also depend on these tick values.
Recording steady(int seconds) {
  Recording r;
  for (int s = 0; s < seconds; ++s) r.tap(s * 100 + 50, 0x1D);
  return r;
}

Step cursorKey(uint8_t number, uint8_t held = 0) {
  return keyStep(number, held);
}
std::vector<Step> repeat(const Step& s, int n) {
  return std::vector<Step>(static_cast<size_t>(n), s);
}
// Joins key sequences in typing order. The left operand is taken by value, so the copy is extended
// and the caller's sequence stays as it was.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The messages are kept in the source's encoding. What the program prints is Shift JIS, so each
// comparison passes them through sjis() first.
const std::string kNotBottom = "\n一番下の画面でないとこのコマンドは無効です";
const std::string kBadVariables = "\nウインドウ変数の中味がおかしいです";

// ------------------------------------------------------------------ split

TEST(Split, AtRowThreeGivesThreeAndFourRowsBothRedrawn) {
  // Three downs put the cursor on the baseline of row 3, at 25 + 3 * 50 = 175. The upper window
  // then keeps rows 0 to 2 and ends at 3 * 50 + 12 = 162. That leaves 400 - 162 = 238 lines below,
  // room for four whole rows of 50.
  ViewerRig rig(steady(200));
  // The cursor three rows down, then CTRL-W.
  ASSERT_TRUE(rig.run(repeat(cursorKey(keynum::kDown), 3) + std::vector<Step>{charStep('\x17')}));
  // The table entry is read for the upper window, the live view for the lower one, which is the
  // current window after the split.
  const auto& t = rig.p.windowTable;
  EXPECT_EQ(rig.p.view.windowCount, 2);
  EXPECT_EQ(rig.p.view.currentWindow, 1);
  EXPECT_EQ(t[0].windowTop, 0);
  EXPECT_EQ(t[0].windowBottom, 162);
  EXPECT_EQ(t[0].rowsPerWindow, 3);
  EXPECT_EQ(rig.p.view.windowTop, 162);
  EXPECT_EQ(rig.p.view.windowBottom, 400);
  EXPECT_EQ(rig.p.view.rowsPerWindow, 4);
  EXPECT_EQ(rig.p.view.cursorY, 162 + 25);
  // The upper window shows the first three rows, the lower the next four.
  const int y[] = {25, 75, 125, 187, 237, 287, 337};
  const int seconds[] = {0, 3, 6, 9, 12, 15, 18};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(rowLabelSeconds(rig.machine, y[i]), seconds[i]) << "row " << i;
  }
  // 175 and 375 were the baselines of rows 3 and 7 before the split. The lower window's baselines
  // now start at 187, so an axis found here would be left over from the old picture.
  EXPECT_FALSE(axisAt(rig.machine, 175));
  EXPECT_FALSE(axisAt(rig.machine, 375));
  // Each pool node belongs to one window's list or to the free list. A lost node makes the sum too
  // small, one counted in two lists makes it too large.
  EXPECT_EQ(rig.listLength(0) + rig.listLength(1) + rig.freeNodes(), kPositionPoolSize);
}

TEST(Split, WithoutCursorSplitsAfterTheFirstRowAndMergeRestoresTheScreen) {
  ViewerRig plain(steady(200));
  ASSERT_TRUE(plain.run(""));
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run("\x17"));
  // One row stays above: 1 * 50 + 12 = 62. The 338 lines below hold six whole rows.
  EXPECT_EQ(rig.p.windowTable[0].windowBottom, 62);
  EXPECT_EQ(rig.p.view.rowsPerWindow, 6);
  // The cursor onto the top row of the bottom window, then CTRL-W merges.
  ASSERT_TRUE(rig.run(std::vector<Step>{cursorKey(keynum::kUp), charStep('\x17')}));
  EXPECT_EQ(rig.p.view.windowCount, 1);
  EXPECT_EQ(rig.p.view.windowBottom, 400);
  EXPECT_EQ(rig.p.view.rowsPerWindow, 8);
  // Merging must bring back the undivided picture pixel for pixel, so the rows that the lower
  // window had drawn may leave no trace.
  EXPECT_TRUE(rig.planes() == plain.planes());
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
}

TEST(Split, RefusalsAreSilentOrNamed) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(""));
  rig.takeOutput();
  // The last baseline is 375, so 376 lies just below it. This refusal prints nothing, unlike the
  // one for a window that is not the bottom one.
  EXPECT_EQ(splitWindow(rig.p, 376), -1);
  EXPECT_EQ(rig.takeOutput(), "");
  ASSERT_EQ(splitWindow(rig.p, 175), 0);
  // Not the bottom window.
  rig.takeOutput();
  // The split made window 1 current. Window 0 has to be selected again to reach the refusal for a
  // window above the bottom one.
  ASSERT_EQ(selectWindow(rig.p, 0), 0);
  EXPECT_EQ(splitWindow(rig.p, 75), -1);
  EXPECT_EQ(rig.takeOutput(), sjis(kNotBottom));
  EXPECT_EQ(mergeWindow(rig.p), -1);
  EXPECT_EQ(rig.takeOutput(), "");  // the top window has nothing above it
}

TEST(Split, TwentyFirstWindowIsRefused) {
  ViewerRig rig(steady(400));
  ASSERT_TRUE(rig.run(""));
  // Split the bottom window just below its first row, until it has no room.
  for (int i = 1; i < kMaxWindows; ++i) {
    rig.p.view.topRowDepth = 0;
    ASSERT_EQ(splitWindow(rig.p, rig.p.view.windowTop + 25 + rig.p.view.rowHeight), 0) << i;
    // Rows of 10 lines make room for the many splits. The height is set in both the view and the
    // table entry, because a bottom window whose two copies differ is refused as inconsistent.
    rig.p.view.rowHeight = 10;
    rig.p.windowTable[rig.p.view.currentWindow].rowHeight = 10;
  }
  EXPECT_EQ(rig.p.view.windowCount, kMaxWindows);
  rig.takeOutput();
  // This is the same spot relative to the window as in the loop, 25 + 10 = 35, now with the table
  // full.
  EXPECT_EQ(splitWindow(rig.p, rig.p.view.windowTop + 35), -1);
  EXPECT_EQ(rig.takeOutput(), "");
  EXPECT_EQ(rig.p.view.windowCount, kMaxWindows);
}

TEST(Guard, InconsistentWindowVariablesAreNamed) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(""));
  rig.takeOutput();
  // Only the table's copy changes, to 40, while the view still holds 50. checkBottomWindow reports
  // this as -2; splitWindow prints the same message but returns its usual -1 and adds no window.
  rig.p.windowTable[0].rowHeight = 40;
  EXPECT_EQ(checkBottomWindow(rig.p), -2);
  EXPECT_EQ(rig.takeOutput(), sjis(kBadVariables));
  EXPECT_EQ(splitWindow(rig.p, 175), -1);
  EXPECT_EQ(rig.takeOutput(), sjis(kBadVariables));
  EXPECT_EQ(rig.p.view.windowCount, 1);
}

// ------------------------------------------------------------ row count

struct RowsCase {
  const char* answer;
  int rows;
  int rowHeight;
};

// An accepted count divides the 400 lines evenly among the rows: 16 rows give 25 lines each, 4
// rows give 100. Counts out of range, text and an empty line keep 8 rows of 50.
class SetRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(SetRows, AcceptsOnlyCountsThatFit) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(""));
  rig.takeOutput();
  // The finished run has used up its script, so this line is the next input that the prompt reads.
  rig.host.script.push_back(lineStep(GetParam().answer));
  EXPECT_EQ(setRowsPerWindow(rig.p), 0);
  EXPECT_EQ(rig.p.view.rowsPerWindow, GetParam().rows);
  EXPECT_EQ(rig.p.view.rowHeight, GetParam().rowHeight);
  EXPECT_EQ(rig.p.windowTable[0].rowsPerWindow, GetParam().rows);
  const std::string out = rig.takeOutput();
  // Only the start of the output is compared, up to the prompt's "<". The length is taken from the
  // converted text, since Shift JIS and the source text differ in byte count.
  EXPECT_EQ(out.substr(0, sjis("\nウインドウ内8行表示(標準 8 最大 16)<").size()),
            sjis("\nウインドウ内8行表示(標準 8 最大 16)<"));
}

INSTANTIATE_TEST_SUITE_P(Answers, SetRows,
                         ::testing::Values(RowsCase{"16", 16, 25}, RowsCase{"4", 4, 100},
                                           RowsCase{"17", 8, 50}, RowsCase{"0", 8, 50},
                                           RowsCase{"-3", 8, 50}, RowsCase{"abc", 8, 50},
                                           RowsCase{"", 8, 50}));

TEST(OneWindow, GivesTheNodesBackAndDrawsWindowZeroOverTheScreen) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run("\x17"));
  ASSERT_TRUE(rig.run("\x17"));
  ASSERT_EQ(rig.p.view.windowCount, 3);
  oneWindow(rig.p);
  EXPECT_EQ(rig.p.view.windowCount, 1);
  EXPECT_EQ(rig.p.view.currentWindow, 0);
  EXPECT_EQ(rig.p.view.windowTop, 0);
  EXPECT_EQ(rig.p.view.windowBottom, 400);
  EXPECT_EQ(rig.p.view.rowsPerWindow, 8);
  // With windows 1 and 2 gone, window 0's list and the free list must together account for the
  // whole pool.
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(axisAt(rig.machine, 25 + 50 * i)) << i;
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 0);
}

// ------------------------------------------------------------ the cursor

struct MoveCase {
  const char* name;
  int windows;   // 1, or 2 with the cursor in the lower one
  uint8_t held;  // keys held
  int x, row;    // start: column and row of the window
  uint8_t key;   // cursor key as the console gives it
  int wantX, wantRow;
  // 0 means the key was not a cursor key and 1 that the move is done. 'y' and 0x0D are the
  // row-back and row-forward commands, handed back for the command loop to carry out, so the
  // cursor's row stays the same in those cases.
  int result;
};

class MoveCursor : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveCursor, MovesWrapsAndKeepsInsideTheWindow) {
  const MoveCase& c = GetParam();
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(c.windows == 2 ? "\x17" : ""));
  ViewState& v = rig.p.view;
  v.cursorX = static_cast<int16_t>(c.x);
  v.cursorY = static_cast<int16_t>(v.windowTop + 25 + c.row * v.rowHeight);
  // moveCursor is called directly here, with no scripted key to carry the held keys, so the
  // keyboard state is set by hand.
  rig.machine.keyboard.shiftState = c.held;
  EXPECT_EQ(moveCursor(rig.p, c.key), c.result);
  EXPECT_EQ(v.cursorX, c.wantX);
  EXPECT_EQ((v.cursorY - v.windowTop - 25) / v.rowHeight, c.wantRow);
  EXPECT_EQ(v.cursorState, c.result != 0 ? CursorState::kMoved : CursorState::kHidden);
}

// The axis spans columns 36 to 635, so a step past either end continues on the neighbouring row;
// Shift widens the step from 1 to 16. With two windows the lower one has rows 0 to 5, and a plain
// move past its edge stays put, while Shift with down asks for a scroll.
INSTANTIATE_TEST_SUITE_P(
    Table, MoveCursor,
    ::testing::Values(MoveCase{"Right", 1, 0, 100, 2, 0x0C, 101, 2, 1},
                      MoveCase{"ShiftRight", 1, pc98::kShift, 100, 2, 0x0C, 116, 2, 1},
                      MoveCase{"LeftAtRowStartWraps", 1, 0, 36, 2, 0x08, 635, 1, 1},
                      MoveCase{"RightAtRowEndWraps", 1, 0, 635, 2, 0x0C, 36, 3, 1},
                      MoveCase{"UpFromTopScrollsBack", 1, 0, 100, 0, 0x0B, 100, 0, 'y'},
                      MoveCase{"DownFromBottomScrolls", 1, 0, 100, 7, 0x0A, 100, 7, 0x0D},
                      MoveCase{"LeftWrapOffTheTop", 1, 0, 36, 0, 0x08, 635, 0, 'y'},
                      MoveCase{"TwoWindowsStayPut", 2, 0, 100, 4, 0x0A, 100, 5, 1},
                      MoveCase{"TwoWindowsLastRowIsTheLowest", 2, 0, 100, 5, 0x0A, 100, 5, 1},
                      MoveCase{"TwoWindowsUpStays", 2, 0, 100, 0, 0x0B, 100, 0, 1},
                      MoveCase{"TwoWindowsShiftScrolls", 2, pc98::kShift, 100, 5, 0x0A, 100, 5,
                               0x0D},
                      MoveCase{"NotACursorKey", 1, 0, 100, 2, 'x', 100, 2, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// With CTRL the key itself is returned, whether or not there is a window to go to. The cursor
// lands on the top row of the window reached, at 25 or 62 + 25, and keeps its column.
TEST(MoveCursor, CtrlMovesBetweenWindowsAndRingsPastTheLast) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run("\x17"));  // windows 0-62 and 62-400; the lower is current
  rig.p.view.cursorX = 200;
  rig.machine.keyboard.shiftState = pc98::kCtrl;
  EXPECT_EQ(moveCursor(rig.p, 0x0B), 0x0B);
  EXPECT_EQ(rig.p.view.currentWindow, 0);
  EXPECT_EQ(rig.p.view.cursorY, 25);
  EXPECT_EQ(rig.p.view.cursorX, 200);
  const int bells = rig.host.bells;
  EXPECT_EQ(moveCursor(rig.p, 0x0B), 0x0B);
  EXPECT_EQ(rig.host.bells, bells + 1);
  EXPECT_EQ(rig.p.view.currentWindow, 0);
  EXPECT_EQ(moveCursor(rig.p, 0x0A), 0x0A);
  EXPECT_EQ(rig.p.view.currentWindow, 1);
  EXPECT_EQ(rig.p.view.cursorY, 62 + 25);
}

TEST(MoveCursor, DownPastTheBottomRowScrollsOneRow) {
  ViewerRig rig(steady(200));
  // Seven downs reach the last row at 25 + 7 * 50 = 375. The eighth scrolls instead, so the top
  // label moves from 0 to 3.
  ASSERT_TRUE(rig.run(repeat(cursorKey(keynum::kDown), 8)));
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 3);
  EXPECT_EQ(rig.p.view.cursorY, 375);
}

TEST(MoveCursor, TheSpriteIsDrawnAfterTheMoveAndGoneAfterTheNextCommand) {
  ViewerRig rig(steady(200));
  ViewerRig plain(steady(200));
  ASSERT_TRUE(plain.run(""));
  ASSERT_TRUE(rig.run(std::vector<Step>{cursorKey(keynum::kRight)}));
  EXPECT_EQ(rig.p.view.cursorState, CursorState::kShown);
  EXPECT_FALSE(rig.planes() == plain.planes());
  // Its tip is green over what was there.
  EXPECT_NE(rig.machine.graphics.colourAt(37, 25) & 4, plain.machine.graphics.colourAt(37, 25) & 4);
}

// ------------------------------------------------------ redraw at cursor

// The cursor in row 3, `column` pixels right of the axis start.
std::vector<Step> cursorAt(int row, int column) {
  // Shifted steps cover 16 pixels each and single steps the rest: 304 takes 19 shifted steps and
  // no single one.
  std::vector<Step> keys = repeat(cursorKey(keynum::kDown), row);
  keys = keys + repeat(cursorKey(keynum::kRight, pc98::kShift), column / 16);
  keys = keys + repeat(cursorKey(keynum::kRight), column % 16);
  return keys;
}

TEST(RedrawAtCursor, StartsTheTopRowAtTheCursorsTime) {
  ViewerRig rig(steady(200));
  // Column 340: 304 pixels of 600 are 152 ticks into row 3 (9.00 s).
  ASSERT_TRUE(rig.run(cursorAt(3, 304) + std::vector<Step>{charStep('r')}));
  // The position list runs newest first, so the top row's start lies topRowDepth nodes in from the
  // front. Two pixels make one tick, hence 900 + 304 / 2 = 1052, and the label shows whole
  // seconds, 10.
  EXPECT_EQ(positionTime(rig.p, rig.p.view.topRowDepth), 900 + 152);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 10);
  EXPECT_EQ(rig.p.view.cursorX, 36);
  EXPECT_EQ(rig.p.view.cursorY, 25);
}

TEST(RedrawAtCursor, WithShiftPutsTheNextRecordAtTheLeftEdge) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(cursorAt(3, 304) + std::vector<Step>{charStep('R')}));
  // The first record at or after 10.52 s is the release at 10.55 s.
  EXPECT_EQ(positionTime(rig.p, rig.p.view.topRowDepth), 1055);
}

TEST(RedrawAtCursor, WithoutCursorIsAPlainRedrawOrTheFirstRecordFirst) {
  ViewerRig plain(steady(200));
  ASSERT_TRUE(plain.run(""));
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run("r"));
  EXPECT_TRUE(rig.planes() == plain.planes());
  ViewerRig shifted(steady(200));
  ASSERT_TRUE(shifted.run("R"));
  // Without a cursor the search begins at the top row's start, 0, and the first press at tick 50
  // becomes the left edge.
  EXPECT_EQ(positionTime(shifted.p, shifted.p.view.topRowDepth), 50);
}

}  // namespace
}  // namespace tapvue
