// LIO lines: the pixels of a line in every direction, end points, colours,
// erasing, clipping; GSCREEN and the interrupt vector model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "pc98/graphics_memory.h"

namespace pc98 {
namespace {

using Pixel = std::pair<int, int>;

// Every pixel that is not black, in raster order.
std::vector<Pixel> litPixels(const GraphicsMemory& g) {
  std::vector<Pixel> out;
  for (int y = 0; y < GraphicsMemory::kHeight; ++y) {
    for (int x = 0; x < GraphicsMemory::kWidth; ++x) {
      if (g.colourAt(x, y) != 0) out.emplace_back(x, y);
    }
  }
  return out;
}

class GlineTest : public ::testing::Test {
 protected:
  std::vector<Pixel> draw(int x1, int y1, int x2, int y2, int colour = 7) {
    *memory = GraphicsMemory{};
    lio.gline(x1, y1, x2, y2, colour, 0, 0, 0);
    return litPixels(*memory);
  }

  std::unique_ptr<GraphicsMemory> memory = std::make_unique<GraphicsMemory>();
  Lio lio{*memory};
};

TEST_F(GlineTest, KnownPixels) {
  EXPECT_EQ(draw(10, 20, 14, 22),
            (std::vector<Pixel>{{10, 20}, {11, 21}, {12, 21}, {13, 22}, {14, 22}}));
  EXPECT_EQ(draw(5, 5, 5, 8), (std::vector<Pixel>{{5, 5}, {5, 6}, {5, 7}, {5, 8}}));
  EXPECT_EQ(draw(3, 9, 6, 9), (std::vector<Pixel>{{3, 9}, {4, 9}, {5, 9}, {6, 9}}));
  EXPECT_EQ(draw(7, 7, 7, 7), (std::vector<Pixel>{{7, 7}}));
  EXPECT_EQ(draw(0, 0, 3, 3), (std::vector<Pixel>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

struct Line {
  const char* name;
  int x1, y1, x2, y2;
};

class GlineDirectionTest : public GlineTest, public ::testing::WithParamInterface<Line> {};

// In every direction: both end points, one pixel per step of the longer axis,
// each next to the one before, and the same pixels when the ends are swapped.
TEST_P(GlineDirectionTest, IsAConnectedLineThatIgnoresItsDirection) {
  const Line& l = GetParam();
  const std::vector<Pixel> forward = draw(l.x1, l.y1, l.x2, l.y2);
  const std::vector<Pixel> backward = draw(l.x2, l.y2, l.x1, l.y1);
  EXPECT_EQ(forward, backward);

  const int major = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
  ASSERT_EQ(forward.size(), static_cast<size_t>(major + 1));
  const std::set<Pixel> set(forward.begin(), forward.end());
  EXPECT_TRUE(set.count({l.x1, l.y1}));
  EXPECT_TRUE(set.count({l.x2, l.y2}));

  // Walk from the first end: each step moves one along the longer axis and
  // at most one along the other, and the pixels stay within half a pixel of
  // the true line.
  const bool xMajor = std::abs(l.x2 - l.x1) >= std::abs(l.y2 - l.y1);
  std::vector<Pixel> walk(forward);
  std::sort(walk.begin(), walk.end(), [&](const Pixel& a, const Pixel& b) {
    return xMajor ? a.first < b.first : a.second < b.second;
  });
  for (size_t i = 1; i < walk.size(); ++i) {
    EXPECT_LE(std::abs(walk[i].first - walk[i - 1].first), 1);
    EXPECT_LE(std::abs(walk[i].second - walk[i - 1].second), 1);
  }
  const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
  for (const Pixel& p : forward) {
    // Distance along the minor axis from the ideal line.
    const double off = xMajor ? p.second - (l.y1 + dy * (p.first - l.x1) / dx)
                              : p.first - (l.x1 + dx * (p.second - l.y1) / dy);
    EXPECT_LE(std::abs(off), 0.5 + 1e-9) << p.first << "," << p.second;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Directions, GlineDirectionTest,
    ::testing::Values(
        Line{"East", 100, 100, 180, 100}, Line{"West", 180, 100, 100, 100},
        Line{"South", 100, 100, 100, 180}, Line{"NorthUpwardTick", 60, 300, 60, 280},
        Line{"EastNorthEast", 100, 100, 190, 63}, Line{"NorthNorthEast", 100, 100, 137, 9},
        Line{"NorthNorthWest", 100, 100, 77, 11}, Line{"WestNorthWest", 100, 100, 13, 71},
        Line{"WestSouthWest", 100, 100, 17, 133}, Line{"SouthSouthWest", 100, 100, 81, 199},
        Line{"SouthSouthEast", 100, 100, 121, 197}, Line{"EastSouthEast", 100, 100, 191, 141},
        Line{"Diagonal", 0, 399, 399, 0}, Line{"HalfSlope", 10, 10, 30, 20},
        Line{"WholeScreenDiagonal", 0, 0, 639, 399}, Line{"WholeWidth", 0, 399, 639, 399},
        Line{"WholeHeight", 639, 0, 639, 399}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(GlineTest, ColoursAndErasing) {
  for (int colour = 1; colour < 8; ++colour) {
    draw(20, 30, 200, 90, colour);
    for (const Pixel& p : litPixels(*memory))
      ASSERT_EQ(memory->colourAt(p.first, p.second), colour);
  }
  *memory = GraphicsMemory{};
  lio.gline(0, 50, 639, 50, 5, 0, 0, 0);
  EXPECT_EQ(memory->plane[GraphicsMemory::kBlue][50 * 80], 0xFF);
  EXPECT_EQ(memory->plane[GraphicsMemory::kRed][50 * 80], 0x00);
  EXPECT_EQ(memory->plane[GraphicsMemory::kGreen][50 * 80], 0xFF);
  // Colour 0 over it, given the other way round, leaves black.
  lio.gline(639, 50, 0, 50, 0, 0, 0, 0);
  EXPECT_TRUE(litPixels(*memory).empty());
  // Only the palette's low three bits count.
  draw(1, 1, 1, 1, 0x0E);
  EXPECT_EQ(memory->colourAt(1, 1), 6);
}

TEST_F(GlineTest, ErasingOnlyTouchesTheLine) {
  *memory = GraphicsMemory{};
  lio.gline(10, 10, 10, 40, 6, 0, 0, 0);
  lio.gline(11, 10, 11, 40, 3, 0, 0, 0);
  lio.gline(10, 40, 10, 10, 0, 0, 0, 0);
  const std::vector<Pixel> left = litPixels(*memory);
  ASSERT_EQ(left.size(), 31u);
  for (const Pixel& p : left) EXPECT_EQ(p.first, 11);
}

struct Shift {
  const char* name;
  int dx, dy;
};

class GlineClipTest : public GlineTest, public ::testing::WithParamInterface<Shift> {};

// A line moved partly off the screen shows exactly the moved pixels of the
// whole line that fall on the screen.
TEST_P(GlineClipTest, ClippingKeepsThePixelsInPlace) {
  const Shift& s = GetParam();
  const Line lines[] = {{"", 100, 50, 500, 350}, {"", 500, 60, 120, 330}, {"", 300, 10, 330, 390},
                        {"", 10, 200, 630, 210}, {"", 320, 30, 320, 370}, {"", 40, 123, 600, 123}};
  for (const Line& l : lines) {
    std::vector<Pixel> want;
    for (const Pixel& p : draw(l.x1, l.y1, l.x2, l.y2)) {
      const int x = p.first + s.dx, y = p.second + s.dy;
      if (x >= 0 && x < 640 && y >= 0 && y < 400) want.emplace_back(x, y);
    }
    std::sort(want.begin(), want.end(), [](const Pixel& a, const Pixel& b) {
      return std::tie(a.second, a.first) < std::tie(b.second, b.first);
    });
    EXPECT_EQ(draw(l.x1 + s.dx, l.y1 + s.dy, l.x2 + s.dx, l.y2 + s.dy), want)
        << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
    EXPECT_EQ(draw(l.x2 + s.dx, l.y2 + s.dy, l.x1 + s.dx, l.y1 + s.dy), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, GlineClipTest,
                         ::testing::Values(Shift{"Left", -300, 0}, Shift{"Right", 300, 0},
                                           Shift{"Top", 0, -200}, Shift{"Bottom", 0, 200},
                                           Shift{"TopLeft", -250, -150},
                                           Shift{"BottomRight", 260, 170},
                                           Shift{"TopRight", 280, -190}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(GlineTest, FarOffTheScreen) {
  EXPECT_TRUE(draw(-100, -100, -1, -1).empty());
  EXPECT_TRUE(draw(640, 0, 900, 399).empty());
  EXPECT_TRUE(draw(0, 400, 639, 32767).empty());
  EXPECT_TRUE(draw(-32768, -32768, -32768, 32767).empty());
  // The extreme 16-bit coordinates still draw their visible part right.
  const std::vector<Pixel> row = draw(-32768, 10, 32767, 10);
  ASSERT_EQ(row.size(), 640u);
  for (const Pixel& p : row) EXPECT_EQ(p.second, 10);
  const std::vector<Pixel> column = draw(5, 32767, 5, -32768);
  ASSERT_EQ(column.size(), 400u);
  // A line leaving the screen through a corner keeps its slope.
  const std::vector<Pixel> diagonal = draw(-1000, -1000, 1000, 1000);
  ASSERT_EQ(diagonal.size(), 400u);
  for (const Pixel& p : diagonal) EXPECT_EQ(p.first, p.second);
}

TEST_F(GlineTest, BytesPastTheVisibleLinesStayUntouched) {
  draw(0, 399, 639, 420);
  draw(0, 0, 639, 2000);
  for (int k = 0; k < 3; ++k) {
    for (int o = GraphicsMemory::kVisibleBytes; o < GraphicsMemory::kPlaneBytes; ++o) {
      ASSERT_EQ(memory->plane[k][o], 0) << o;
    }
  }
}

TEST_F(GlineTest, OtherDrawCodesDrawNothing) {
  *memory = GraphicsMemory{};
  lio.gline(0, 0, 100, 100, 7, 1, 0, 0);
  lio.gline(0, 0, 100, 100, 7, 2, 0, 0);
  EXPECT_TRUE(litPixels(*memory).empty());
}

TEST(Gscreen, ModeThreeShowsTheGraphicsAndKeepsThem) {
  auto memory = std::make_unique<GraphicsMemory>();
  Lio lio(*memory);
  memory->setPixel(3, 3, 5);
  lio.ginit();
  EXPECT_FALSE(memory->shown);
  lio.gscreen(3, 1, 0, 1);
  EXPECT_TRUE(memory->shown);
  EXPECT_EQ(memory->colourAt(3, 3), 5);
  // Again for a second file: the same state.
  lio.ginit();
  lio.gscreen(3, 1, 0, 1);
  EXPECT_TRUE(memory->shown);
  EXPECT_EQ(memory->colourAt(3, 3), 5);
  EXPECT_EQ(lio.initCount(), 2);
  // A mode this machine lacks changes nothing.
  memory->shown = false;
  lio.gscreen(9, 1, 0, 1);
  EXPECT_FALSE(memory->shown);
}

TEST(InterruptVectorModel, DistinctValuesAndEntries) {
  const InterruptVectors v;
  std::set<uint32_t> values(std::begin(v.vector), std::end(v.vector));
  EXPECT_EQ(values.size(), 256u);
  std::set<uint16_t> offsets;
  for (int k = 0; k <= 16; ++k) offsets.insert(InterruptVectors::lioRomEntryOffset(k));
  EXPECT_EQ(offsets.size(), 17u);
  EXPECT_EQ(offsets.count(0), 0u);
  // None of the LIO vectors points into the LIO ROM before the set-up.
  for (int k = 0; k < 16; ++k) EXPECT_NE(v.vector[0xA0 + k] >> 16, 0xF990u);
  EXPECT_NE(v.vector[0xCE] >> 16, 0xF990u);
  EXPECT_EQ(InterruptVectors::lioRomEntryOffset(-1), 0);
  EXPECT_EQ(InterruptVectors::lioRomEntryOffset(17), 0);
}

}  // namespace
}  // namespace pc98
