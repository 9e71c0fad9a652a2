// The view: the position pool and lists, paging and scrolling through a
// recording, the end of the data, and reading earlier row starts back.
#include <gtest/gtest.h>

#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::axisAt;
using viewertest::charStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::ViewerRig;

// A key press every second for `seconds` seconds: every row of 3 s holds
// records, so rows follow each other without skips.
Recording steady(int seconds) {
  Recording r;
  for (int s = 0; s < seconds; ++s) r.tap(s * 100 + 50, 0x1D);
  return r;
}

// The seconds shown by the row labels of the current window, top to bottom.
std::vector<int> labels(const ViewerRig& rig) {
  std::vector<int> v;
  for (int i = 0; i < rig.p.view.rowsPerWindow; ++i) {
    v.push_back(rowLabelSeconds(rig.machine, rig.p.view.windowTop + 25 + i * rig.p.view.rowHeight));
  }
  return v;
}

// ---------------------------------------------------------------- the pool

TEST(PositionPool, FreshFileHasOneWindowAndOneRowStart) {
  ViewerRig rig(steady(10));
  const ViewState& v = rig.p.view;
  EXPECT_EQ(v.windowCount, 1);
  EXPECT_EQ(v.currentWindow, 0);
  EXPECT_EQ(v.windowTop, 0);
  EXPECT_EQ(v.windowBottom, 400);
  EXPECT_EQ(v.rowHeight, 50);
  EXPECT_EQ(v.rowsPerWindow, 8);
  EXPECT_EQ(v.topRowDepth, 0);
  EXPECT_EQ(rig.listLength(0), 1);
  EXPECT_EQ(rig.freeNodes(), kPositionPoolSize - 1);
  EXPECT_EQ(positionTime(rig.p, 0), 0);
  EXPECT_EQ(positionTime(rig.p, 1), -1);
}

TEST(PositionPool, ReleasedNodesGoBackAndEveryNodeIsAccountedFor) {
  ViewerRig rig(steady(10));
  for (int i = 0; i < 30; ++i) {
    rig.p.view.rowStartTime = i * 300;
    pushPosition(rig.p);
  }
  EXPECT_EQ(rig.listLength(0), 31);
  EXPECT_EQ(positionTime(rig.p, 0), 29 * 300);  // newest first
  EXPECT_EQ(positionTime(rig.p, 30), 0);
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
  trimPositionLists(rig.p);
  EXPECT_EQ(rig.listLength(0), 20);
  EXPECT_EQ(positionTime(rig.p, 19), 10 * 300);
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
  clearPositions(rig.p);
  EXPECT_EQ(rig.listLength(0), 0);
  EXPECT_EQ(rig.freeNodes(), kPositionPoolSize);
}

TEST(PositionPool, AnEmptyPoolTrimsEveryListAndPushingGoesOn) {
  ViewerRig rig(steady(10));
  for (int i = 1; i < kPositionPoolSize; ++i) {
    rig.p.view.rowStartTime = i;
    pushPosition(rig.p);
  }
  EXPECT_EQ(rig.freeNodes(), 0);
  rig.p.view.rowStartTime = 9999;
  pushPosition(rig.p);
  EXPECT_EQ(rig.listLength(0), 21);
  EXPECT_EQ(positionTime(rig.p, 0), 9999);
  EXPECT_EQ(positionTime(rig.p, 1), kPositionPoolSize - 1);
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
}

TEST(PositionPool, StepBackRowsDropsTheNodesInFrontAndRestores) {
  ViewerRig rig(steady(10));
  for (int i = 1; i <= 5; ++i) {
    rig.p.view.rowStartTime = i * 300;
    rig.p.renderer.modifierState = static_cast<uint16_t>(i);
    pushPosition(rig.p);
  }
  EXPECT_EQ(stepBackRows(rig.p, -1), -1);
  EXPECT_EQ(rig.listLength(0), 6);
  ASSERT_EQ(stepBackRows(rig.p, 2), 0);
  EXPECT_EQ(rig.listLength(0), 4);
  EXPECT_EQ(rig.p.view.rowStartTime, 900);
  EXPECT_EQ(rig.p.renderer.modifierState, 3);
  ASSERT_EQ(seekPosition(rig.p, 3), 0);
  EXPECT_EQ(rig.p.view.rowStartTime, 0);
  EXPECT_EQ(rig.listLength(0), 4);  // seeking drops nothing
  EXPECT_EQ(seekPosition(rig.p, 4), -1);
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
}

// ------------------------------------------------------------ paging moves

TEST(Paging, TheFirstScreenIsDrawnWithoutAKey) {
  ViewerRig rig(steady(60));
  ASSERT_TRUE(rig.run(""));
  // The loop ended: the graphics are hidden, but the picture stays.
  EXPECT_EQ(labels(rig), (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21}));
  EXPECT_EQ(rig.p.view.topRowDepth, 8);
  EXPECT_EQ(rig.listLength(0), 9);
  EXPECT_EQ(rig.host.bells, 0);
}

// Pairs of key sequences that must land on the same picture.
struct SameScreenCase {
  const char* name;
  const char* first;
  const char* second;
};

class SameScreen : public ::testing::TestWithParam<SameScreenCase> {};

TEST_P(SameScreen, ByBothRoads) {
  ViewerRig a(steady(200));
  ViewerRig b(steady(200));
  ASSERT_TRUE(a.run(GetParam().first));
  ASSERT_TRUE(b.run(GetParam().second));
  EXPECT_EQ(labels(a), labels(b));
  EXPECT_TRUE(a.planes() == b.planes());
  EXPECT_EQ(a.p.view.topRowDepth, b.p.view.topRowDepth);
}

INSTANTIATE_TEST_SUITE_P(Moves, SameScreen,
                         ::testing::Values(SameScreenCase{"PageIsEightRows", " ",
                                                          "\r\r\r\r\r\r\r\r"},
                                           SameScreenCase{"PageForwardAndBack", " b", ""},
                                           SameScreenCase{"TwoHalvesAreAPage", "dd", "f"},
                                           SameScreenCase{"RowsBackAfterAPage", "  kkkk", " d"},
                                           SameScreenCase{"HalfBackIsFourRows", "  u", "  yyyy"},
                                           SameScreenCase{"RowForwardAndBack", " ejy", " j"},
                                           SameScreenCase{"JumpIsPaging", "120g", "     "},
                                           SameScreenCase{"RedrawKeepsThePicture", "  \x12", "  "}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Paging, PagesShowContiguousRowsAndRowsScrollByOne) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(" "));
  EXPECT_EQ(labels(rig), (std::vector<int>{24, 27, 30, 33, 36, 39, 42, 45}));
  ViewerRig rig2(steady(200));
  ASSERT_TRUE(rig2.run("\r\r\ry"));
  EXPECT_EQ(labels(rig2), (std::vector<int>{6, 9, 12, 15, 18, 21, 24, 27}));
}

TEST(Paging, UpHalfOfSevenRowsIsThreeRows) {
  ViewerRig rig(steady(200));
  rig.p.view.rowsPerWindow = 7;
  rig.p.windowTable[0].rowsPerWindow = 7;
  ASSERT_TRUE(rig.run(" u"));
  // Two pages of 7 rows, 3 rows back: the top row is row 4.
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 12);
}

TEST(Paging, BackAtTheStartRefusesAsAWhole) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run("jjjb"));
  EXPECT_EQ(rig.host.bells, 1);
  EXPECT_EQ(labels(rig), (std::vector<int>{9, 12, 15, 18, 21, 24, 27, 30}));
}

// --------------------------------------------------------- end of the data

TEST(EndOfData, ForwardMovesRingAndMoveNothingUntilABackMove) {
  ViewerRig rig(steady(30));  // 10 rows of data
  ASSERT_TRUE(rig.run(" "));
  EXPECT_EQ(rig.p.view.endOfData, true);
  const int bellsAtEnd = rig.host.bells;
  EXPECT_GE(bellsAtEnd, 1);
  const auto picture = rig.planes();

  ViewerRig again(steady(30));
  ASSERT_TRUE(again.run("  \r"));
  EXPECT_EQ(again.host.bells, bellsAtEnd + 2);  // refused twice, one bell each
  EXPECT_TRUE(again.planes() == picture);

  ViewerRig back(steady(30));
  ASSERT_TRUE(back.run(" y"));
  EXPECT_EQ(back.p.view.endOfData, false);
  EXPECT_EQ(rowLabelSeconds(back.machine, 25), 21);
}

// ------------------------------------------------------- earlier row starts

TEST(FindRowBack, SkipsEmptyStretchesLikeTheRenderer) {
  // Presses at 1 s and 2 s, then nothing until 30 s.
  Recording r;
  r.tap(100, 0x1D);
  r.tap(200, 0x1E);
  for (int s = 30; s < 80; ++s) r.tap(s * 100, 0x1F);
  ViewerRig rig(r);
  jumpToTime(rig.p, 40);
  ASSERT_EQ(rig.listLength(0), 1);
  // One row back from 40 s is the row 37 s .. 40 s.
  ASSERT_EQ(stepBackRows(rig.p, 1), 0);
  EXPECT_EQ(rig.p.view.rowStartTime, 3700);
  // Back over the gap: the row found begins within one row length after the
  // last record ahead of the gap, not deep in the empty stretch, and its
  // first record is the first one after the gap.
  jumpToTime(rig.p, 30);
  ASSERT_EQ(stepBackRows(rig.p, 1), 0);
  EXPECT_GE(rig.p.view.rowStartTime, 205);
  EXPECT_LE(rig.p.view.rowStartTime, 205 + 300);
  KeyRecord first;
  ASSERT_EQ(readNext(readerOf(rig.p), first), 0);
  EXPECT_EQ(first.time, 3000);
  // One more row back reaches the rows before the gap.
  ASSERT_EQ(stepBackRows(rig.p, 1), 0);
  EXPECT_LE(rig.p.view.rowStartTime, 100);
}

TEST(FindRowBack, ReachesTheFirstRowOfTheData) {
  ViewerRig rig(steady(60));
  jumpToTime(rig.p, 3);
  ASSERT_EQ(stepBackRows(rig.p, 1), 0);
  EXPECT_EQ(rig.p.view.rowStartTime, 0);
  KeyRecord r;
  ASSERT_EQ(readNext(readerOf(rig.p), r), 0);
  EXPECT_EQ(r.code, 0x1D);
  EXPECT_EQ(r.tick, 50);
  EXPECT_EQ(stepBackRows(rig.p, 1), -1);  // nothing before the first row
}

TEST(FindRowBack, FindsTheFirstRowWhenItHoldsOneRecord) {
  Recording r;
  r.record(10, 0x1D);
  r.record(400, 0x1E);
  r.record(700, 0x1F);
  ViewerRig rig(r);
  jumpToTime(rig.p, 6);  // the view starts at 6 s with the record at 7 s
  ASSERT_EQ(stepBackRows(rig.p, 2), 0);
  EXPECT_EQ(rig.p.view.rowStartTime, 0);
  KeyRecord first;
  ASSERT_EQ(readNext(readerOf(rig.p), first), 0);
  EXPECT_EQ(first.tick, 10);
}

}  // namespace
}  // namespace tapvue

namespace tapvue {
namespace {

TEST(PositionPool, PagingPastThePoolTrimsAndBackMovesStillLandRight) {
  ViewerRig rig(steady(1600));
  ASSERT_TRUE(rig.run(std::string(60, ' ')));  // 61 pages, 488 rows
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 60 * 24);
  EXPECT_LE(rig.listLength(0), kPositionPoolSize);
  EXPECT_EQ(rig.listLength(0) + rig.freeNodes(), kPositionPoolSize);
  // One page on (the loop's first), then four back: past the rows still
  // remembered after the trim, read back from the file.
  ASSERT_TRUE(rig.run("bbbb"));
  EXPECT_EQ(labels(rig), (std::vector<int>{1368, 1371, 1374, 1377, 1380, 1383, 1386, 1389}));
  ViewerRig fresh(steady(1600));
  ASSERT_TRUE(fresh.run(std::vector<viewertest::Step>{charStep('1'), charStep('3'), charStep('6'),
                                                      charStep('8'), charStep('g')}));
  EXPECT_TRUE(rig.planes() == fresh.planes());
}

}  // namespace
}  // namespace tapvue
