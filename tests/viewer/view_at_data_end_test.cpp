// The view at the end of a short recording: a back move that is refused
// there and a forward move after it keep the count of drawn rows sound, so a
// later redraw still shows the data.
#include <gtest/gtest.h>

#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::axisAt;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::ViewerRig;

// Two key presses in the first row: the whole recording is one row.
Recording oneRow() {
  Recording r;
  r.tap(192, 0x1A);
  r.tap(208, 0x27);
  return r;
}

struct RedrawCase {
  const char* name;
  const char* keys;  // after the first page
};

class RefusedBackThenForward : public ::testing::TestWithParam<RedrawCase> {};

TEST_P(RefusedBackThenForward, ARedrawShowsTheRowAgain) {
  ViewerRig rig(oneRow());
  ASSERT_TRUE(rig.run(""));
  ASSERT_EQ(rowLabelSeconds(rig.machine, 25), 0);
  // "b" is refused at the start of the data; "j" then scrolls on.
  ASSERT_TRUE(rig.run(GetParam().keys));
  EXPECT_GE(rig.p.view.topRowDepth, 0);
  EXPECT_LE(rig.p.view.topRowDepth, rig.p.view.rowsPerWindow);
  // CTRL-R redraws the window from its top row: the row at 0 s is back.
  ASSERT_TRUE(rig.run("\x12"));
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 0);
  EXPECT_TRUE(axisAt(rig.machine, 25));
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedBackThenForward,
                         ::testing::Values(RedrawCase{"BackThenRow", "bj"},
                                           RedrawCase{"UpThenTwoRows", "yjj"},
                                           RedrawCase{"BackThenHalf", "bd"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tapvue
