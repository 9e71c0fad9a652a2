// The scroll region, its block-move scrolling and clearing, and the cursor
// sprite with its exact save and restore, checked on the planes.
#include "display/graphics_primitives.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "program.h"

namespace tapvue {
namespace {

using pc98::GraphicsMemory;

// Every line of every plane filled with a pattern of its own (including the
// bytes past line 399), so that a moved or a lost line is recognised.
class GraphicsPrimitives : public ::testing::Test {
 protected:
  // The first two bytes name the line; no line is black.
  static uint8_t pattern(int k, int line, int column) {
    if (column == 0) return static_cast<uint8_t>(line);
    if (column == 1) return static_cast<uint8_t>((line >> 8) + 16 * k + 1);
    return static_cast<uint8_t>(line * 3 + column * 5 + k * 77);
  }

  void SetUp() override {
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < GraphicsMemory::kPlaneBytes; ++i) {
        machine.graphics.plane[k][i] = pattern(k, i / 80, i % 80);
      }
    }
    std::memcpy(before, machine.graphics.plane, sizeof before);
  }

  // What line `line` of the screen holds now: the original line number it
  // came from, -1 for black in all planes, -2 for anything else.
  int lineSource(int line) const {
    bool black = true;
    for (int k = 0; k < 3; ++k) {
      for (int b = 0; b < 80; ++b) black = black && machine.graphics.plane[k][line * 80 + b] == 0;
    }
    if (black) return -1;
    for (int source = 0; source * 80 < GraphicsMemory::kPlaneBytes; ++source) {
      bool same = true;
      for (int k = 0; k < 3 && same; ++k) {
        same = std::memcmp(&machine.graphics.plane[k][line * 80], &before[k][source * 80], 80) == 0;
      }
      if (same) return source;
    }
    return -2;
  }

  // Lines [from, to) hold lines [source, source + to - from) of the start.
  void expectMoved(int from, int to, int source) {
    for (int line = from; line < to; ++line) {
      ASSERT_EQ(lineSource(line), source + line - from) << "line " << line;
    }
  }
  void expectBlack(int from, int to) {
    for (int line = from; line < to; ++line) ASSERT_EQ(lineSource(line), -1) << "line " << line;
  }
  // Everything from `from` to the plane's end is as it was.
  void expectUntouchedFrom(int from) {
    for (int k = 0; k < 3; ++k) {
      for (int i = from * 80; i < GraphicsMemory::kPlaneBytes; ++i) {
        ASSERT_EQ(machine.graphics.plane[k][i], before[k][i]) << "plane " << k << " byte " << i;
      }
    }
  }
  bool unchanged() const { return std::memcmp(before, machine.graphics.plane, sizeof before) == 0; }

  pc98::Machine machine;
  Program program{machine};
  uint8_t before[3][GraphicsMemory::kPlaneBytes];
};

TEST_F(GraphicsPrimitives, TheRegionIsTakenInEitherOrderAndKeptToTheScreen) {
  struct Case {
    int a, b, start, end;
  };
  const Case cases[] = {{100, 300, 100, 300}, {300, 100, 100, 300},  {0, 400, 0, 400},
                        {-50, 120, 0, 120},   {350, 9999, 350, 400}, {200, 200, 200, 200}};
  for (const Case& c : cases) {
    setScrollRegion(program.gmem, c.a, c.b);
    EXPECT_EQ(program.gmem.scrollStart, c.start * 80) << c.a << ", " << c.b;
    EXPECT_EQ(program.gmem.scrollEnd, c.end * 80) << c.a << ", " << c.b;
  }
}

TEST_F(GraphicsPrimitives, TheRegionStartsAsTheWholeScreen) {
  scrollRegionUp(program.gmem, program.machine, 50);
  expectMoved(0, 350, 50);
  expectBlack(350, 400);
  expectUntouchedFrom(400);
}

TEST_F(GraphicsPrimitives, ScrollingUpAWindowMovesOnlyItsLines) {
  setScrollRegion(program.gmem, 300, 100);
  scrollRegionUp(program.gmem, program.machine, 50);
  expectMoved(0, 100, 0);
  expectMoved(100, 250, 150);
  expectBlack(250, 300);
  expectUntouchedFrom(300);
}

TEST_F(GraphicsPrimitives, ScrollingDownAWindowMovesOnlyItsLines) {
  setScrollRegion(program.gmem, 100, 300);
  scrollRegionDown(program.gmem, program.machine, 50);
  expectMoved(0, 100, 0);
  expectBlack(100, 150);
  expectMoved(150, 300, 100);
  expectUntouchedFrom(300);
}

TEST_F(GraphicsPrimitives, ScrollingByTheRegionsHeightOrMoreBlackensOnlyTheRegion) {
  struct Case {
    bool up;
    int n;
  };
  const Case cases[] = {{true, 100},  {true, 150},  {true, 5000},    {true, INT_MAX},
                        {false, 100}, {false, 400}, {false, INT_MAX}};
  for (const Case& c : cases) {
    SetUp();
    setScrollRegion(program.gmem, 100, 200);
    if (c.up) {
      scrollRegionUp(program.gmem, program.machine, c.n);
    } else {
      scrollRegionDown(program.gmem, program.machine, c.n);
    }
    expectMoved(0, 100, 0);
    expectBlack(100, 200);
    expectUntouchedFrom(200);
  }
}

TEST_F(GraphicsPrimitives, ScrollingByNothingOrLessChangesNothing) {
  setScrollRegion(program.gmem, 100, 200);
  for (int n : {0, -1, -1000}) {
    scrollRegionUp(program.gmem, program.machine, n);
    scrollRegionDown(program.gmem, program.machine, n);
    EXPECT_TRUE(unchanged()) << n;
  }
  setScrollRegion(program.gmem, 150, 150);  // an empty region
  scrollRegionUp(program.gmem, program.machine, 10);
  scrollRegionDown(program.gmem, program.machine, 10);
  EXPECT_TRUE(unchanged());
}

TEST_F(GraphicsPrimitives, ClearLinesPicksTheTopOrBottomOfTheRegionOrScreen) {
  struct Case {
    int n, where, from, to;
  };
  // The region is lines 100 to 300.
  const Case cases[] = {
      {100, 3, 300, 400},  // the bottom of the screen, whatever the region
      {50, 3, 350, 400},    {30, 2, 0, 30},        {40, 0, 100, 140},      {40, 1, 260, 300},
      {200, 1, 100, 300},   {500, 3, 0, 400},      {500, 2, 0, 400},       {300, 1, 0, 300},
      {400, 0, 100, 400},   {20, 4 + 3, 380, 400}, {INT_MAX, 0, 100, 400}, {INT_MAX, 1, 0, 300},
      {INT_MAX, 2, 0, 400}, {INT_MAX, 3, 0, 400},
  };
  for (const Case& c : cases) {
    SetUp();
    setScrollRegion(program.gmem, 100, 300);
    clearLines(program.gmem, program.machine, c.n, c.where);
    expectMoved(0, c.from, 0);
    expectBlack(c.from, c.to);
    expectUntouchedFrom(c.to);
  }
}

TEST_F(GraphicsPrimitives, ClearingNoLinesChangesNothing) {
  for (int where = 0; where < 4; ++where) {
    clearLines(program.gmem, program.machine, 0, where);
    clearLines(program.gmem, program.machine, -5, where);
  }
  EXPECT_TRUE(unchanged());
}

// The sprite's lines as given, 16 pixels each.
constexpr uint16_t kSprite[16] = {0x8000, 0xE000, 0xF800, 0xFE00, 0xFF80, 0xFFE0, 0xFFF8, 0xFFFC,
                                  0xFC00, 0xEF00, 0xEF00, 0xC780, 0xC780, 0x83C0, 0x03E0, 0x0180};

TEST_F(GraphicsPrimitives, TheSpriteFlipsTheGreenBitOfItsPixelsOnly) {
  showCursorSprite(program.gmem, program.machine, 13, 40);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int o = y * 80 + x / 8, bit = 7 - x % 8;
      int original = 0;
      for (int k = 0; k < 3; ++k) original |= ((before[k][o] >> bit) & 1) << k;
      const int sx = x - 13, sy = y - 40;
      const bool inSprite =
          sx >= 0 && sx < 16 && sy >= 0 && sy < 16 && ((kSprite[sy] >> (15 - sx)) & 1);
      ASSERT_EQ(machine.graphics.colourAt(x, y), inSprite ? original ^ 4 : original)
          << x << ", " << y;
    }
  }
  // At x = 13 the sprite's three bytes per line are columns 8 to 31.
  for (int line = 40; line < 56; ++line) {
    for (int b = 0; b < 80; ++b) {
      if (b >= 1 && b <= 3) continue;
      EXPECT_EQ(machine.graphics.plane[2][line * 80 + b], before[2][line * 80 + b]);
    }
  }
}

TEST_F(GraphicsPrimitives, WhiteUnderTheSpriteTurnsMagenta) {
  for (int k = 0; k < 3; ++k) std::memset(machine.graphics.plane[k], 0xFF, 32000);
  showCursorSprite(program.gmem, program.machine, 0, 0);
  EXPECT_EQ(machine.graphics.colourAt(0, 0), 3);
  EXPECT_EQ(machine.graphics.colourAt(1, 0), 7);
}

TEST_F(GraphicsPrimitives, HidingTheSpriteRestoresEveryPixel) {
  struct Case {
    int x, y;
  };
  const Case cases[] = {{13, 40}, {0, 0}, {8, 8}, {630, 100}, {639, 399}, {7, 390}, {617, 384}};
  for (const Case& c : cases) {
    SetUp();
    showCursorSprite(program.gmem, program.machine, c.x, c.y);
    EXPECT_FALSE(unchanged()) << c.x << ", " << c.y;
    hideCursorSprite(program.gmem, program.machine);
    EXPECT_TRUE(unchanged()) << c.x << ", " << c.y;
    EXPECT_EQ(program.gmem.cursorOffset, -1);
  }
}

// Near the right edge the sprite is cut at the line's end instead of showing
// at the left edge of the next line.
TEST_F(GraphicsPrimitives, TheSpriteIsCutAtTheRightEdge) {
  showCursorSprite(program.gmem, program.machine, 636, 100);
  for (int line = 100; line < 117; ++line) {
    EXPECT_EQ(machine.graphics.plane[2][line * 80], before[2][line * 80]) << line;
  }
  EXPECT_EQ(machine.graphics.colourAt(636, 100), (before[0][100 * 80 + 79] >> 3 & 1) |
                                                     (before[1][100 * 80 + 79] >> 3 & 1) << 1 |
                                                     ((~before[2][100 * 80 + 79] >> 3) & 1) << 2);
}

TEST_F(GraphicsPrimitives, HidingUndoesDrawingOverTheSprite) {
  showCursorSprite(program.gmem, program.machine, 100, 100);
  std::memset(&machine.graphics.plane[2][105 * 80 + 12], 0x00, 3);
  hideCursorSprite(program.gmem, program.machine);
  EXPECT_TRUE(unchanged());
}

TEST_F(GraphicsPrimitives, HidingWithNoSpriteShownChangesNothing) {
  hideCursorSprite(program.gmem, program.machine);
  EXPECT_TRUE(unchanged());
  showCursorSprite(program.gmem, program.machine, 50, 50);
  hideCursorSprite(program.gmem, program.machine);
  // A second hide must not put back the saved bytes again over new drawing.
  std::memset(&machine.graphics.plane[2][50 * 80 + 6], 0xAB, 3);
  std::memcpy(before, machine.graphics.plane, sizeof before);
  hideCursorSprite(program.gmem, program.machine);
  EXPECT_TRUE(unchanged());
}

TEST_F(GraphicsPrimitives, ASpriteOffTheScreenIsNotShown) {
  for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 400}}) {
    showCursorSprite(program.gmem, program.machine, x, y);
    EXPECT_TRUE(unchanged()) << x << ", " << y;
    EXPECT_EQ(program.gmem.cursorOffset, -1);
  }
}

}  // namespace
}  // namespace tapvue
