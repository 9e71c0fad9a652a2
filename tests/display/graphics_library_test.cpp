// The graphics library interface: the vectors GINIT installs, saves and gives
// back, the parameter blocks GSCREEN and GLINE fill, and GLINE's lines on the
// planes.
#include "display/graphics_library.h"

#include <gtest/gtest.h>

#include <cstring>

#include "program.h"

namespace tapvue {
namespace {

// Each test gets its own machine and program. The three planted vectors differ from one another,
// so a restore that mixes them up is noticed as well as one that does not happen.
class GraphicsLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Former values unlike anything GINIT writes.
    vectors()[0xC0] = 0x1111'2222;
    vectors()[0xC5] = 0x3333'4444;
    vectors()[0x83] = 0x5555'6666;
  }
  uint32_t* vectors() { return machine.vectors.vector; }
  uint32_t romEntry(int k) {
    // A real-mode far pointer: the segment in the high word, the offset in the low one. The
    // segment is widened to unsigned before the shift, because 0xF990 << 16 does not fit a signed
    // 32-bit int.
    return (uint32_t{0xF990} << 16) | pc98::InterruptVectors::lioRomEntryOffset(k);
  }
  void expectInitialisedVectors() {
    for (int k = 0; k < 16; ++k) EXPECT_EQ(vectors()[0xA0 + k], romEntry(k)) << "vector A" << k;
    // The seventeenth ROM entry does not follow the other sixteen at B0 but sits at CE.
    EXPECT_EQ(vectors()[0xCE], romEntry(16));
    EXPECT_EQ(vectors()[0xC0], kDoNothingC0);
    EXPECT_EQ(vectors()[0xC5], kDoNothingC5);
    EXPECT_EQ(vectors()[0x83], kDoNothing83);
  }

  // Must stay before program: members are built in the order of their declaration, and program is
  // given this machine.
  pc98::Machine machine;
  Program program{machine};
};

TEST_F(GraphicsLibrary, GinitInstallsTheLioEntriesAndTheDoNothingHandlers) {
  uint32_t untouched[256];
  std::memcpy(untouched, vectors(), sizeof untouched);
  GINIT(program.lio, program.machine);
  expectInitialisedVectors();
  EXPECT_EQ(machine.lio.initCount(), 1);
  // The do-nothing handlers are three different places.
  EXPECT_NE(kDoNothingC0, kDoNothingC5);
  EXPECT_NE(kDoNothingC0, kDoNothing83);
  EXPECT_NE(kDoNothingC5, kDoNothing83);
  for (int v = 0; v < 256; ++v) {
    // Passes over the 20 vectors GINIT may write; the other 236 must keep their contents.
    if ((v >= 0xA0 && v <= 0xAF) || v == 0xCE || v == 0xC0 || v == 0xC5 || v == 0x83) continue;
    EXPECT_EQ(vectors()[v], untouched[v]) << "vector " << v;
  }
}

TEST_F(GraphicsLibrary, GinitAgainLeavesTheSameStateAndTheOriginalsRestorable) {
  GINIT(program.lio, program.machine);
  uint32_t afterFirst[256];
  std::memcpy(afterFirst, vectors(), sizeof afterFirst);
  // A copy of the saved vectors after the first call. If the second GINIT saved again, it would
  // take its own do-nothing handlers for the originals, and the restore below would put those
  // back.
  const auto savedFirst = program.lio;

  GINIT(program.lio, program.machine);
  EXPECT_EQ(std::memcmp(afterFirst, vectors(), sizeof afterFirst), 0);
  EXPECT_EQ(program.lio.savedC0, savedFirst.savedC0);
  EXPECT_EQ(program.lio.savedC5, savedFirst.savedC5);
  EXPECT_EQ(program.lio.saved83, savedFirst.saved83);
  EXPECT_EQ(machine.lio.initCount(), 2);

  restoreInterruptVectors(program.lio, program.machine);
  EXPECT_EQ(vectors()[0xC0], 0x1111'2222u);
  EXPECT_EQ(vectors()[0xC5], 0x3333'4444u);
  EXPECT_EQ(vectors()[0x83], 0x5555'6666u);
  // The LIO vectors point into ROM and stay.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(vectors()[0xA0 + k], romEntry(k));
  EXPECT_EQ(vectors()[0xCE], romEntry(16));
}

TEST_F(GraphicsLibrary, RestoringWithoutGinitOrTwiceChangesNothing) {
  uint32_t start[256];
  std::memcpy(start, vectors(), sizeof start);
  // Nothing has been saved yet, so a restore must not write its empty save fields into the
  // vectors.
  restoreInterruptVectors(program.lio, program.machine);
  EXPECT_EQ(std::memcmp(start, vectors(), sizeof start), 0);

  GINIT(program.lio, program.machine);
  restoreInterruptVectors(program.lio, program.machine);
  // Something else changes a vector after the program gave it back; a second
  // way out must not overwrite it.
  vectors()[0xC5] = 0x7777'8888;
  // The first restore ends the saved state, so this one leaves the newer C5 alone.
  restoreInterruptVectors(program.lio, program.machine);
  EXPECT_EQ(vectors()[0xC5], 0x7777'8888u);
  EXPECT_EQ(vectors()[0xC0], 0x1111'2222u);
}

TEST_F(GraphicsLibrary, GinitAfterARestoreSavesTheVectorsAfresh) {
  GINIT(program.lio, program.machine);
  restoreInterruptVectors(program.lio, program.machine);
  // Another program may change a vector between two runs of GINIT. The second run has to save this
  // value, not keep 0x5555'6666 from the first.
  vectors()[0x83] = 0x0ABC'0DEF;
  GINIT(program.lio, program.machine);
  expectInitialisedVectors();
  restoreInterruptVectors(program.lio, program.machine);
  EXPECT_EQ(vectors()[0x83], 0x0ABC'0DEFu);
}

TEST_F(GraphicsLibrary, BlocksTakeTheLowBytesAndLittleEndianWords) {
  struct Case {
    int x1, y1, x2, y2, palette, drawCode, styleSwitch, lineStyle;
    // Four coordinate words, low byte first, then one byte each for palette, draw code and style
    // switch, and the line style as a word in bytes 11 and 12.
    uint8_t block[13];
  };
  // Values too wide for their place are cut, not limited: 300 is 0x012C and gives 44, 1; -300 is
  // 0xFED4 and gives 0xD4, 0xFE; 0x10000 + 5 leaves 5; palette 0x105 becomes 5.
  const Case cases[] = {
      {10, 300, 600, 299, 7, 0, 0, 0, {10, 0, 44, 1, 88, 2, 43, 1, 7, 0, 0, 0, 0}},
      {0x1234,
       -1,
       0x10000 + 5,
       -300,
       0x105,
       0x200,
       0x3FF,
       0xABCD,
       {0x34, 0x12, 0xFF, 0xFF, 5, 0, 0xD4, 0xFE, 5, 0, 0xFF, 0xCD, 0xAB}},
  };
  for (const Case& c : cases) {
    GLINE(program.lio, program.machine, c.x1, c.y1, c.x2, c.y2, c.palette, c.drawCode,
          c.styleSwitch, c.lineStyle);
    for (int i = 0; i < 13; ++i) {
      EXPECT_EQ(program.lio.parameterBlock[i], c.block[i]) << "GLINE byte " << i;
    }
  }
  // GSCREEN fills the same block as GLINE, from its first byte on. The last line left 0x34, 0x12,
  // 0xFF, 0xFF there, so bytes not written could not pass for 3, 1, 0, 1.
  GSCREEN(program.lio, program.machine, 0x103, 0x201, 0xFF00, 1);
  const uint8_t screen[4] = {3, 1, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(program.lio.parameterBlock[i], screen[i]) << i;
}

TEST_F(GraphicsLibrary, GscreenShowsTheGraphicsScreen) {
  GINIT(program.lio, program.machine);
  GSCREEN(program.lio, program.machine, 3, 1, 0, 1);
  EXPECT_TRUE(machine.graphics.shown);
}

// The lines themselves are drawn by the machine's library; these check what
// the program relies on through this interface.
TEST_F(GraphicsLibrary, AnUpwardTickDrawsTheSamePixelsAsItsReverse) {
  GINIT(program.lio, program.machine);
  GSCREEN(program.lio, program.machine, 3, 1, 0, 1);
  GLINE(program.lio, program.machine, 40, 200, 40, 190, 7);
  // All three planes are kept, so the later comparison also finds pixels set away from the line.
  uint8_t upward[3][pc98::GraphicsMemory::kPlaneBytes];
  std::memcpy(upward, machine.graphics.plane, sizeof upward);
  // Both end points belong to the line: from 190 to 200 are eleven pixels, and the rows next to
  // them stay black.
  for (int y = 190; y <= 200; ++y) EXPECT_EQ(machine.graphics.colourAt(40, y), 7) << y;
  EXPECT_EQ(machine.graphics.colourAt(40, 189), 0);
  EXPECT_EQ(machine.graphics.colourAt(40, 201), 0);

  // The second line has to start from black planes too, or the pixels of the first would hide any
  // it misses.
  std::memset(machine.graphics.plane, 0, sizeof machine.graphics.plane);
  GLINE(program.lio, program.machine, 40, 190, 40, 200, 7);
  EXPECT_EQ(std::memcmp(upward, machine.graphics.plane, sizeof upward), 0);
}

TEST_F(GraphicsLibrary, ALineInColourZeroErases) {
  GINIT(program.lio, program.machine);
  GSCREEN(program.lio, program.machine, 3, 1, 0, 1);
  GLINE(program.lio, program.machine, 0, 150, 639, 150, 5);
  EXPECT_EQ(machine.graphics.colourAt(0, 150), 5);
  EXPECT_EQ(machine.graphics.colourAt(639, 150), 5);
  // Colour 5 has set bits in planes 0 and 2. Colour 0 must clear them, so a line has to write its
  // zero bits as well as its ones.
  GLINE(program.lio, program.machine, 0, 150, 639, 150, 0);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < pc98::GraphicsMemory::kPlaneBytes; ++i) {
      // Looks at every byte of the planes, not just row 150, so a stray pixel of either line fails
      // as well.
      ASSERT_EQ(machine.graphics.plane[k][i], 0) << k << ", " << i;
    }
  }
}

}  // namespace
}  // namespace tapvue
