// The continuous scroll of SHIFT + SPACE, stopped by a key, and windows at
// the edges of their sizes: one row, and none left after a split.
#include <gtest/gtest.h>

#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::charStep;
using viewertest::keyStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::Step;
using viewertest::ViewerRig;
namespace keynum = pc98::keynum;

Recording steady(int seconds) {
  Recording r;
  for (int s = 0; s < seconds; ++s) r.tap(s * 100 + 50, 0x1D);
  return r;
}

// Runs SHIFT + SPACE with a key typed at the given key poll, then "q".
void scrollUntilPoll(ViewerRig& rig, int poll) {
  Step shifted = charStep(' ');
  shifted.held = pc98::kShift;
  rig.host.script.push_back(shifted);
  rig.host.script.push_back(charStep('z'));  // the key that stops it
  rig.host.script.push_back(charStep('q'));
  rig.host.deliverAtPoll = rig.host.keyPolls + poll;
  commandLoop(rig.p);
}

TEST(ContinuousScroll, TwoRowsAStepUntilAKeyAndTheKeyIsDropped) {
  ViewerRig rig(steady(600));
  scrollUntilPoll(rig, 5);
  EXPECT_TRUE(rig.host.script.empty());
  const int top = rowLabelSeconds(rig.machine, 25);
  ASSERT_GT(top, 0);
  EXPECT_EQ(top % 6, 0);  // whole steps of two rows of 3 s
  // The same picture by rows one at a time.
  ViewerRig rows(steady(600));
  ASSERT_TRUE(rows.run(std::string(static_cast<size_t>(top / 3), '\r')));
  EXPECT_TRUE(rig.planes() == rows.planes());
}

TEST(ContinuousScroll, StopsAtTheEndOfTheData) {
  ViewerRig rig(steady(60));
  Step shifted = charStep(' ');
  shifted.held = pc98::kShift;
  ASSERT_TRUE(rig.run(std::vector<Step>{shifted}));
  EXPECT_EQ(rig.p.view.endOfData, true);
}

TEST(ContinuousScroll, AOneRowWindowScrollsInsideItself) {
  ViewerRig rig(steady(600));
  // Split after the first row: window 0 is lines 0 to 62 with one row.
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('\x17'), keyStep(keynum::kUp, pc98::kCtrl)}));
  ASSERT_EQ(rig.p.view.currentWindow, 0);
  ASSERT_EQ(rig.p.view.rowsPerWindow, 1);
  auto lower = [&] {
    std::vector<int> v;
    for (int y = 62; y < 400; ++y)
      for (int x = 0; x < 640; ++x) v.push_back(rig.machine.graphics.colourAt(x, y));
    return v;
  };
  const auto before = lower();
  scrollUntilPoll(rig, 4);
  EXPECT_TRUE(lower() == before);
  EXPECT_GT(rowLabelSeconds(rig.machine, 25), 0);
  // Nothing was drawn between the row and the window's bottom edge.
  for (int y = 0; y < 62; ++y) {
    if (y >= 25 - 25 && y <= 25 + 15) continue;  // the row's own band
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(rig.machine.graphics.colourAt(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(rig.p.view.topRowDepth, 1);
}

TEST(Windows, ASplitAtTheLastRowLeavesAnEmptyWindowThatMergesBack) {
  ViewerRig plain(steady(200));
  ASSERT_TRUE(plain.run(""));
  ViewerRig rig(steady(200));
  std::vector<Step> keys(7, keyStep(keynum::kDown));
  keys.push_back(charStep('\x17'));
  ASSERT_TRUE(rig.run(keys));
  EXPECT_EQ(rig.p.view.windowCount, 2);
  EXPECT_EQ(rig.p.view.rowsPerWindow, 0);
  // Movement in a window without rows does nothing and breaks nothing.
  ASSERT_TRUE(rig.run(" bdu\rytrR"));
  EXPECT_EQ(rig.p.view.windowCount, 2);
  ASSERT_TRUE(rig.run(std::vector<Step>{keyStep(keynum::kUp), charStep('\x17')}));
  EXPECT_EQ(rig.p.view.windowCount, 1);
  EXPECT_EQ(rig.p.view.rowsPerWindow, 8);
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
}

TEST(Windows, SplittingBeforeAnythingWasDrawnKeepsARowStartInBoth) {
  ViewerRig rig(Recording{});  // an empty data area
  ASSERT_TRUE(rig.run("\x17"));
  EXPECT_EQ(rig.p.view.windowCount, 2);
  EXPECT_GE(rig.listLength(0), 1);
  EXPECT_GE(rig.listLength(1), 1);
  ASSERT_TRUE(rig.run("\x12 b"));
  EXPECT_EQ(rig.listLength(0) + rig.listLength(1) + rig.freeNodes(), kPositionPoolSize);
}

TEST(Windows, EscapeOpensTheOptionMenuAndItsQuitChangesNothing) {
  ViewerRig plain(steady(60));
  ASSERT_TRUE(plain.run(""));
  ViewerRig rig(steady(60));
  rig.takeOutput();
  ASSERT_TRUE(rig.run("\x1bq"));
  EXPECT_TRUE(rig.planes() == plain.planes());
  EXPECT_NE(rig.takeOutput().find(viewertest::sjis("オプションコマンド一覧")), std::string::npos);
}

}  // namespace
}  // namespace tapvue

namespace tapvue {
namespace {

// Nothing may show below the last row of a window whose height is not a
// whole number of rows, whichever way it scrolled.
TEST(Windows, NothingIsLeftBelowTheLastRowAfterScrollingDown) {
  for (const char* keys : {"t", "y", "u"}) {
    ViewerRig rig(steady(200));
    std::vector<Step> steps(3, keyStep(keynum::kDown));
    steps.push_back(charStep('\x17'));  // windows 0-162 (3 rows), 162-400 (4 rows)
    steps.push_back(charStep(' '));
    for (Step s : viewertest::typed(keys)) steps.push_back(s);
    steps.push_back(keyStep(keynum::kUp, pc98::kCtrl));
    for (Step s : viewertest::typed(keys)) steps.push_back(s);
    ASSERT_TRUE(rig.run(steps)) << keys;
    for (int y : {150, 161, 362, 399}) {
      for (int x = 0; x < 640; ++x) {
        ASSERT_EQ(rig.machine.graphics.colourAt(x, y), 0) << keys << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tapvue

namespace tapvue {
namespace {

TEST(EndOfData, TheFlagBelongsToTheWholeView) {
  ViewerRig rig(steady(60));
  ASSERT_TRUE(rig.run("\x17"));  // windows 0-62 and 62-400
  ASSERT_TRUE(rig.run(std::string("   ")));
  ASSERT_EQ(rig.p.view.endOfData, true);
  const auto picture = rig.planes();
  ASSERT_TRUE(rig.run(std::vector<Step>{keyStep(keynum::kUp, pc98::kCtrl)}));
  ASSERT_EQ(rig.p.view.currentWindow, 0);
  const int bells = rig.host.bells;
  ASSERT_TRUE(rig.run("j"));
  // The loop's own first page and the "j": both refused in the upper window,
  // which only loses the cursor shown there.
  EXPECT_EQ(rig.host.bells, bells + 2);
  EXPECT_TRUE(rig.planes() == picture);
  // A move back clears it.
  ASSERT_TRUE(rig.run("k"));
  EXPECT_EQ(rig.p.view.endOfData, false);
}

TEST(RedrawAtCursor, RightOfTheLastRecordRedrawsFromTheCursorAndReachesTheEnd) {
  ViewerRig rig(steady(10));  // the last record at 9.55 s, in row 3
  std::vector<Step> keys(3, keyStep(keynum::kDown));
  keys.insert(keys.end(), 37, keyStep(keynum::kRight, pc98::kShift));  // 592 pixels: 2.96 s
  keys.push_back(charStep('r'));
  ASSERT_TRUE(rig.run(keys));
  EXPECT_EQ(positionTime(rig.p, 0), 900 + 296);
  EXPECT_EQ(rig.p.view.endOfData, true);
  EXPECT_FALSE(viewertest::axisAt(rig.machine, 25));  // nothing after the cursor
}

TEST(CommandLoop, RollUpRollDownAndHelpWorkThroughTheirDefinitions) {
  ViewerRig rig(steady(200));
  const uint8_t d[] = "d", u[] = "u", q[] = "?";
  keyDefSet(rig.p.machine, 0x15, d);
  keyDefSet(rig.p.machine, 0x16, u);
  keyDefSet(rig.p.machine, 0x1E, q);
  ASSERT_TRUE(rig.run(std::vector<Step>{keyStep(keynum::kRollUp)}));
  EXPECT_EQ(viewertest::rowLabelSeconds(rig.machine, 25), 12);
  ASSERT_TRUE(rig.run(std::vector<Step>{keyStep(keynum::kRollDown)}));
  EXPECT_EQ(viewertest::rowLabelSeconds(rig.machine, 25), 24);
  rig.takeOutput();
  ASSERT_TRUE(rig.run(std::vector<Step>{keyStep(keynum::kHelp), charStep('x')}));
  EXPECT_NE(rig.takeOutput().find(viewertest::sjis("tapvue のコマンド一覧")), std::string::npos);
}

}  // namespace
}  // namespace tapvue

namespace tapvue {
namespace {

TEST(RedrawAtCursor, BeforeAStretchWithoutRecords) {
  Recording r;
  r.tap(100, 0x1D);
  r.tap(10000, 0x1E);
  std::vector<Step> keys(18, keyStep(keynum::kRight, pc98::kShift));  // 288 pixels
  keys.insert(keys.end(), 12, keyStep(keynum::kRight));               // 300: 1.50 s
  ViewerRig plain(r);
  std::vector<Step> withR = keys;
  withR.push_back(charStep('r'));
  ASSERT_TRUE(plain.run(withR));
  // The top row starts at the cursor's 1.50 s; drawing it skips the empty
  // rows up to the record at 100 s, so that it begins at 97.50 s.
  EXPECT_EQ(positionTime(plain.p, plain.p.view.topRowDepth), 9750);
  EXPECT_EQ(rowLabelSeconds(plain.machine, 25), 97);
  // After a jump into the stretch the row's first record lies far ahead of
  // the cursor: the top row then goes on by whole rows to the one holding it.
  ViewerRig jumped(r);
  std::vector<Step> jump = {charStep('5'), charStep('0'), charStep('g')};
  jump.insert(jump.end(), withR.begin(), withR.end());
  ASSERT_TRUE(jumped.run(jump));
  EXPECT_EQ(positionTime(jumped.p, jumped.p.view.topRowDepth), 5150 + 16 * 300);
  ViewerRig shifted(r);
  keys.push_back(charStep('R'));
  ASSERT_TRUE(shifted.run(keys));
  EXPECT_EQ(positionTime(shifted.p, shifted.p.view.topRowDepth), 10000);
}

}  // namespace
}  // namespace tapvue
