// A repeated search after a time jump: it continues at the place the jump
// reached, in either direction, without passing over the record next to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::charStep;
using viewertest::keyStep;
using viewertest::letterKey;
using viewertest::Recording;
using viewertest::Step;
using viewertest::ViewerRig;
namespace keynum = pc98::keynum;

const uint8_t A = letterKey('a'), C = letterKey('c');

int topRowStart(ViewerRig& rig) {
  return positionTime(rig.p, rig.p.view.topRowDepth);
}

struct ResumeCase {
  const char* name;
  // The presses of A besides the one at 2.00 s that sets the pattern.
  std::vector<int32_t> presses;
  uint8_t returnHeld;  // SHIFT on RETURN searches upwards
  int wantTop;         // the top row's start after the repeated search
};

class RepeatAfterJump : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(RepeatAfterJump, StartsNextToTheJumpsPlace) {
  const ResumeCase& c = GetParam();
  Recording r;
  std::vector<std::pair<int32_t, uint8_t>> records = {{200, A}, {100, C}, {1000, C}, {1100, C}};
  for (int32_t t : c.presses) records.push_back({t, A});
  std::sort(records.begin(), records.end());
  for (const auto& [t, code] : records) r.record(t, code);  // presses only
  ViewerRig rig(r);
  // "a" sets the pattern (hit at 2.00 s); "9g" jumps to 9.00 s, where the
  // first record drawn is the one at 10.00 s.
  const std::vector<Step> keys = {charStep('/'), charStep('a'), keyStep(keynum::kReturn),
                                  charStep('9'), charStep('g')};
  ASSERT_TRUE(rig.run(keys));
  ASSERT_EQ(topRowStart(rig), 900);
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('/'), keyStep(keynum::kReturn, c.returnHeld)}));
  EXPECT_EQ(topRowStart(rig), c.wantTop);
}

INSTANTIATE_TEST_SUITE_P(Table, RepeatAfterJump,
                         ::testing::Values(
                             // The press just before the place the jump reached is the first
                             // record an upward search looks at.
                             ResumeCase{
                                 "UpwardsFindsTheRecordJustBefore", {850}, pc98::kShift, 850},
                             // Without it, upwards goes on to the press at 2.00 s.
                             ResumeCase{"UpwardsGoesOnFurtherBack", {}, pc98::kShift, 200},
                             // Downwards the record the jump stands on is looked at first.
                             ResumeCase{"DownwardsFindsTheRecordItStandsOn", {1000}, 0, 1000},
                             ResumeCase{"DownwardsGoesOnFurther", {1200}, 0, 1200}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tapvue
