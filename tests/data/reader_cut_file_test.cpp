// The reader over a file mapped in windows that another program cuts short
// while it is viewed: the walks end where the file now ends, with the records
// before it as they were, the person is told, and nothing crashes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "data_fixture.h"

namespace tapvue::testing {
namespace {

class ReaderCutFile : public DataTest {
 protected:
  // Key records with ticks 0, 1, 2... from offset 3 on.
  static Bytes keys(int count) {
    Bytes units;
    for (int i = 0; i < count; ++i) {
      const Bytes u = unit(static_cast<uint8_t>(0x10 + i % 0x40), static_cast<uint16_t>(i));
      units.insert(units.end(), u.begin(), u.end());
    }
    return plainTrailerFile(units);
  }
  void cutTo(int64_t size) { ASSERT_EQ(::truncate((root() / "TEST.TQD").c_str(), size), 0); }
};

constexpr const char* kSaid =
    "tapvue: the file was cut short by another program: read as it now is\n";

TEST_F(ReaderCutFile, AWalkForwardsEndsWhereTheFileNowEnds) {
  // Cut at two pages: the unit across the cut and every unit after it are
  // gone. With the fast passes the first look past the cut is a pass's.
  constexpr int64_t kCut = 2 * 4096;
  constexpr int kWhole = static_cast<int>((kCut - 3) / 3);  // units below the cut
  for (const bool passes : {false, true}) {
    SCOPED_TRACE(passes ? "with the fast passes" : "record by record");
    p().reader.mapFile = true;
    openData(keys(6000));
    KeyRecord r;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(readNext(rd(), r), 0);
    cutTo(kCut);
    ::testing::internal::CaptureStderr();
    int read = 100;
    for (;;) {
      if (passes) {
        const int n = skipRecordsForwards(rd(), r, kNoKeyPoll, -1, 0xFFFF);
        read += n;
        if (n > 0) {
          ASSERT_EQ(r.tick, read - 1);
        }
      }
      if (readNext(rd(), r) != 0) break;
      ASSERT_EQ(r.tick, read) << "every record before the cut as it was";
      ASSERT_EQ(r.code, 0x10 + read % 0x40);
      ++read;
    }
    EXPECT_EQ(read, kWhole);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kSaid);
    // From then on the file is read as it is, without a word more.
    ::testing::internal::CaptureStderr();
    seekTo(p().reader, 3, 0);
    int again = 0;
    while (readNext(rd(), r) == 0) ++again;
    EXPECT_EQ(again, kWhole);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(ReaderCutFile, TheWalksBackwardsAndTheEndTimeFindTheDataGone) {
  p().reader.mapFile = true;
  openData(keys(6000));
  cutTo(4096);
  ::testing::internal::CaptureStderr();
  // The last record of the data as opened lies past the cut: as with blocks
  // read from a file that short, there is no end to read back from.
  EXPECT_EQ(findEndTime(rd()), 0);
  KeyRecord r;
  seekTo(p().reader, p().file.dataEnd + 3, 0);
  EXPECT_EQ(readPrevious(rd(), r), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kSaid);
  // Read backwards from below the cut, the records are there.
  seekTo(p().reader, 3 + 3 * 1000, 0);
  ASSERT_EQ(readPrevious(rd(), r), 0);
  EXPECT_EQ(r.tick, 998);
}

TEST_F(ReaderCutFile, AFileMappedAfreshAfterACutIsMappedAgain) {
  p().reader.mapFile = true;
  openData(keys(6000));
  cutTo(4096);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(findEndTime(rd()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kSaid);
  EXPECT_FALSE(p().reader.blocks.mapWindows);
  // The next file opened is mapped again, and a cut is told again.
  openData(keys(6000));
  EXPECT_TRUE(p().reader.blocks.mapWindows);
  EXPECT_EQ(findEndTime(rd()), 5999);
  EXPECT_FALSE(p().reader.blocks.view.empty());
  cutTo(4096);
  ::testing::internal::CaptureStderr();
  KeyRecord r;
  seekTo(p().reader, 3 + 3 * 5000, 0);
  EXPECT_EQ(readNext(rd(), r), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kSaid);
}

}  // namespace
}  // namespace tapvue::testing
