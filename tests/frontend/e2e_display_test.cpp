// End to end through build/tapvue --headless: the first screen of the demo
// recording against what its records say it shows, worked out here from the
// file's bytes with a reader of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string describe(const std::vector<LaidRow>& rows) {
  std::string out;
  for (const LaidRow& r : rows) {
    out += "start " + std::to_string(r.startTime) + " skipped " + std::to_string(r.skipped) +
           " axis to " + std::to_string(r.axisEnd) + ", " + std::to_string(r.ticks.size()) +
           " ticks, " + std::to_string(r.eventColumns.size()) + " events\n";
  }
  return out;
}

class DemoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::string error;
    ASSERT_TRUE(parseRecording(readFile(demo), recording, error)) << error;
    fs::copy_file(demo, dir / "TQ.TQD");
  }

  const std::string demo = std::string(TAPVUE_SOURCE_DIR) + "/samples/demo.tqd";
  TempDir dir;
  Recording recording;
};

TEST_F(DemoTest, FirstScreenShowsTheRowsItsRecordsMake) {
  std::vector<LaidRow> rows = layRows(recording, 8);
  ASSERT_EQ(rows.size(), 8u) << describe(rows);

  RunResult r = runHeadless(dir.path(), "y{SHOT:first}q", {});
  ASSERT_EQ(r.status, 0) << r.stdErr;
  Planes planes(dir / "first.gvram");
  ASSERT_TRUE(planes.valid());
  EXPECT_EQ(compareRows(planes, rows, 25), "") << describe(rows);

  // Nothing but the eight rows: no axis on any other line.
  for (int y = 0; y < 400; ++y) {
    if ((y - 25) % 50 == 0) continue;
    EXPECT_LT(planes.count(y, 36, 635, 7), 300) << "line " << y;
  }
}

// Every page of the demo, paged with SPACE to its end: skipped rows with their
// labels, the event marks, and the last page where the data ends.
TEST_F(DemoTest, EveryPageShowsTheRowsItsRecordsMake) {
  std::vector<LaidRow> all = layRows(recording, 100000);
  ASSERT_GT(all.size(), 8u);
  bool skips = false;
  bool events = false;
  for (const LaidRow& row : all) {
    skips = skips || row.skipped > 0;
    events = events || !row.eventColumns.empty();
  }
  ASSERT_TRUE(skips && events) << "the demo no longer has skipped rows and events to check";

  const size_t pages = (all.size() + 7) / 8;
  std::string keys = "y";
  for (size_t page = 0; page < pages; ++page) {
    if (page > 0) keys += " ";
    keys += "{SHOT:page" + std::to_string(page) + "}";
  }
  keys += "q";
  RunResult r = runHeadless(dir.path(), keys, {});
  ASSERT_EQ(r.status, 0) << r.stdErr;
  for (size_t page = 0; page < pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    Planes planes(dir / ("page" + std::to_string(page) + ".gvram"));
    ASSERT_TRUE(planes.valid());
    std::vector<LaidRow> rows(all.begin() + static_cast<long>(8 * page),
                              all.begin() + static_cast<long>(std::min(all.size(), 8 * page + 8)));
    EXPECT_EQ(compareRows(planes, rows, 25), "") << describe(rows);
    // Below the last row of the data nothing is drawn.
    for (size_t row = rows.size(); row < 8; ++row) {
      int y = 25 + 50 * static_cast<int>(row);
      EXPECT_EQ(planes.count(y, 0, 639, 7), 0) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace e2e
