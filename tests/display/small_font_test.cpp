// The small font's contents and layout, the font compiler's refusals, and the
// glyph routine's painting of cells at every alignment.
#include "display/small_font.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program.h"
#include "support/test_support.h"

namespace tapvue {
namespace {

using pc98::GraphicsMemory;

// Glyphs lie one after another behind the count byte, 16 bytes each, one byte per line from the
// top, with bit 7 as the leftmost column. Code 41h therefore starts at 1 + 16 * 65 = 1041. The
// code is not checked, so callers must keep it from 0 to kFontGlyphs - 1.
const uint8_t* glyphOf(int code) {
  return &kSmallFont[1 + 16 * code];
}

bool glyphBlank(int code) {
  for (int i = 0; i < 16; ++i) {
    if (glyphOf(code)[i] != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Font contents

TEST(SmallFontTable, StartsWithTheCountByte) {
  // 233 is E9h, so the codes run from 00 to E8. The compiler and drawing tests below use E9 as the
  // first code past the font.
  EXPECT_EQ(kSmallFont[0], 233);
}

TEST(SmallFontTable, FixedGlyphsAreByteForByte) {
  struct Case {
    int code;
    std::array<uint8_t, 16> bytes;
  };
  const Case cases[] = {
      {0x00,
       {0x20, 0xFC, 0x24, 0x24, 0x24, 0x24, 0x48, 0x00, 0x04, 0x04, 0x3F, 0x04, 0x04, 0x08, 0x10,
        0x00}},
      {0x01,
       {0x38, 0x44, 0x40, 0x38, 0x04, 0x44, 0x38, 0x00, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11,
        0x00}},
      {0x1C,
       {0x00, 0x00, 0x08, 0x08, 0x04, 0x04, 0x7E, 0x04, 0x04, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00,
        0x00}},
      {0x41,
       {0x00, 0x00, 0x00, 0x08, 0x14, 0x22, 0x41, 0x41, 0x41, 0x41, 0x7F, 0x41, 0x41, 0x41, 0x00,
        0x00}},
      {0x67,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1D, 0x23, 0x41, 0x41, 0x41, 0x23, 0x1D, 0x41, 0x22,
        0x1C}},
      {0x80,
       {0x20, 0x20, 0x78, 0x20, 0x20, 0x24, 0x18, 0x00, 0x1E, 0x21, 0x21, 0x21, 0x21, 0x21, 0x1E,
        0x00}},
      {0x90,
       {0x18, 0x20, 0x20, 0x78, 0x20, 0x20, 0x20, 0x00, 0x46, 0xC9, 0x49, 0x49, 0x49, 0x49, 0xE6,
        0x00}},
      {0x9C,
       {0xF8, 0x84, 0x84, 0xF8, 0x90, 0x88, 0x84, 0x00, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x1E,
        0x00}},
      {0xE2,
       {0x03, 0x04, 0xA4, 0xAF, 0xA4, 0x44, 0x44, 0x00, 0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E,
        0x00}},
      {0xE8,
       {0xFC, 0x04, 0x48, 0x30, 0x08, 0x00, 0x20, 0x20, 0x20, 0x20, 0x07, 0x09, 0x11, 0x01, 0x02,
        0x0C}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(glyphOf(c.code)[i], c.bytes[i]) << "glyph " << std::hex << c.code << " line " << i;
    }
  }
}

// Every code but the blank has pixels, and no two codes of a kind share a
// picture (a glyph pasted twice or left as a copy of its neighbour).
TEST(SmallFontTable, EveryGlyphButTheBlankIsDrawnAndDistinct) {
  std::set<std::vector<uint8_t>> seen;
  for (int code = 0; code < kFontGlyphs; ++code) {
    // The blank is left out of the set as well as out of the pixel check, so only drawn glyphs are
    // compared with each other.
    if (code == 0x20) {
      EXPECT_TRUE(glyphBlank(code));
      continue;
    }
    EXPECT_FALSE(glyphBlank(code)) << "glyph " << std::hex << code << " is empty";
    std::vector<uint8_t> bytes(glyphOf(code), glyphOf(code) + 16);
    // insert() gives false in second when the same 16 bytes are already there. The message names
    // the later code of the pair; the earlier one has to be looked up.
    EXPECT_TRUE(seen.insert(bytes).second) << "glyph " << std::hex << code << " repeats another";
  }
}

TEST(SmallFontTable, CapitalsAndDigitsKeepToLines3To13AndColumns1To7) {
  std::vector<int> codes;
  for (int c = '0'; c <= '9'; ++c) codes.push_back(c);
  for (int c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
  for (int code : codes) {
    for (int i = 0; i < 16; ++i) {
      const uint8_t line = glyphOf(code)[i];
      if (i < 3 || i > 13) {
        EXPECT_EQ(line, 0) << char(code) << " line " << i;
      }
      // Bit 7 is column 0. Keeping it clear leaves a gap of at least one column when two of these
      // characters stand in neighbouring cells.
      EXPECT_EQ(line & 0x80, 0) << char(code) << " uses column 0 in line " << i;
    }
    EXPECT_NE(glyphOf(code)[3], 0) << char(code) << " should reach line 3";
    EXPECT_NE(glyphOf(code)[13], 0) << char(code) << " should stand on line 13";
  }
}

TEST(SmallFontTable, SmallLettersHaveTheirXHeightAscendersAndDescenders) {
  const std::string ascenders = "bdfhijklt";  // i and j by their dots
  const std::string descenders = "gjpqy";
  for (int c = 'a'; c <= 'z'; ++c) {
    const uint8_t* g = glyphOf(c);
    const bool up = ascenders.find(char(c)) != std::string::npos;
    const bool down = descenders.find(char(c)) != std::string::npos;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g[i], 0) << char(c) << " above line 3";
    if (!up) {
      for (int i = 3; i < 6; ++i) EXPECT_EQ(g[i], 0) << char(c) << " above its x-height";
    }
    // Either line may hold the top of the letter, so the two are ORed.
    EXPECT_NE(g[6] | g[7], 0) << char(c) << " has no x-height top";
    EXPECT_NE(g[12], 0) << char(c) << " does not reach line 12";
    bool below = false;
    for (int i = 13; i < 16; ++i) below = below || g[i] != 0;
    EXPECT_EQ(below, down) << char(c) << " descender";
  }
}

// The two-part glyphs keep lines 7 and 15 blank so that the letters stay
// apart; each half is really drawn.
TEST(SmallFontTable, TwoPartGlyphsKeepTheirHalvesApart) {
  std::vector<int> codes;
  for (int c = 0x00; c <= 0x1B; ++c) codes.push_back(c);
  codes.push_back(0x7F);
  for (int c = 0x80; c <= 0xA0; ++c) codes.push_back(c);
  for (int c = 0xE0; c <= 0xE7; ++c) codes.push_back(c);
  for (int code : codes) {
    const uint8_t* g = glyphOf(code);
    EXPECT_EQ(g[7], 0) << std::hex << code;
    EXPECT_EQ(g[15], 0) << std::hex << code;
    uint8_t top = 0, bottom = 0;
    for (int i = 0; i < 7; ++i) top |= g[i];
    for (int i = 8; i < 15; ++i) bottom |= g[i];
    EXPECT_NE(top, 0) << std::hex << code << " has no first letter";
    EXPECT_NE(bottom, 0) << std::hex << code << " has no second letter";
  }
  // The ten-key, function-key and vf glyphs share their first part.
  for (int code = 0x81; code <= 0x8F; ++code) {
    // Seven bytes cover just the first part, so the second parts are free to differ.
    EXPECT_EQ(std::memcmp(glyphOf(code), glyphOf(0x80), 7), 0) << std::hex << code;
  }
  EXPECT_EQ(std::memcmp(glyphOf(0xA0), glyphOf(0x80), 7), 0);
  for (int code = 0x91; code <= 0x99; ++code) {
    EXPECT_EQ(std::memcmp(glyphOf(code), glyphOf(0x90), 7), 0) << std::hex << code;
  }
  for (int code = 0xE3; code <= 0xE6; ++code) {
    EXPECT_EQ(std::memcmp(glyphOf(code), glyphOf(0xE2), 7), 0) << std::hex << code;
  }
}

// ---------------------------------------------------------------------------
// The font compiler

class FontCompiler : public ::testing::Test {
 protected:
  // A complete, valid font text: every glyph a single dot somewhere.
  static std::string validFont() {
    std::ostringstream out;
    out << "; test font\n";
    for (int code = 0; code < kFontGlyphs; ++code) {
      char header[32];
      std::snprintf(header, sizeof header, "glyph %02X code %d\n", code, code);
      out << "\n" << header;
      // The dot's line repeats every 16 codes, so glyphs 00 and 10 look alike. The compiler has to
      // accept that, as only the real font's pictures are tested for being distinct.
      for (int i = 0; i < 16; ++i) out << (i == code % 16 ? "#......." : "........") << "\n";
    }
    return out.str();
  }

  struct Result {
    int status;
    std::string message;
    bool wroteOutput;
  };
  Result compile(const std::string& text) {
    const auto source = dir_ / "font.txt";
    const auto output = dir_ / "font.inc";
    const auto log = dir_ / "log.txt";
    // A test may compile many texts in the same folder. Without this, an output left by an earlier
    // run would count as written by this one.
    std::filesystem::remove(output);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the compiler is started on it.
    std::ofstream(source, std::ios::binary) << text;
    const std::string command = std::string("\"") + TAPVUE_BINARY_DIR + "/fontc\" \"" +
                                source.string() + "\" \"" + output.string() + "\" 2>\"" +
                                log.string() + "\"";
    // The value of std::system() is not decoded; the tests only tell zero from nonzero.
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream message;
    message << in.rdbuf();
    return {status, message.str(), std::filesystem::exists(output)};
  }

  // Must stay above dir_: members are initialised in the order of declaration, and dir_ is taken
  // from drive_.root().
  testsupport::TempDrive drive_;
  const std::filesystem::path& dir_ = drive_.root();
};

TEST_F(FontCompiler, CompilesACompleteFont) {
  const Result r = compile(validFont());
  EXPECT_EQ(r.status, 0) << r.message;
  EXPECT_TRUE(r.wroteOutput);
}

TEST_F(FontCompiler, RefusesMalformedTextNamingTheLine) {
  const std::string good = validFont();
  // The first glyph's header is line 3; its pixel lines are 4 to 19.
  auto replaceLine = [&](int lineNo, const std::string& with) {
    // Each call starts again from the valid text, so a case carries one changed line and the
    // others keep their numbers.
    std::istringstream in(good);
    std::ostringstream out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) out << (n == lineNo ? with : line) << "\n";
    return out.str();
  };
  struct Case {
    const char* what;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"a stray character", replaceLine(5, "...x...."), "line 5:"},
      {"a short pixel line", replaceLine(6, "#######"), "line 6:"},
      {"a long pixel line", replaceLine(7, "#########"), "line 7:"},
      {"a glyph cut short", replaceLine(19, ""), "line 19:"},
      {"a bad header", replaceLine(3, "glyf 00"), "line 3:"},
      {"a code past the font", replaceLine(3, "glyph E9 too far"), "line 3:"},
      {"a code not hexadecimal", replaceLine(3, "glyph 0G"), "line 3:"},
      {"a code given twice", replaceLine(21, "glyph 00 again"), "already defined at line 3"},
      {"a missing glyph", good.substr(0, good.rfind("\nglyph E8")), "glyph E8 is missing"},
      {"the end inside a glyph", good.substr(0, good.size() - 18), "ends inside"},
      {"an empty file", "", "glyph 00 is missing"},
  };
  for (const Case& c : cases) {
    const Result r = compile(c.text);
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.message.find(c.expected), std::string::npos) << c.what << ": " << r.message;
    // A refused text must leave no output at all, not even a partial one that a build could pick
    // up.
    EXPECT_FALSE(r.wroteOutput) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Glyph drawing

class GlyphDrawing : public ::testing::Test {
 protected:
  // A background of every colour, changing from pixel to pixel, so that a
  // pixel painted or left alone by mistake shows.
  void SetUp() override {
    // The plane number shifts the pattern so that the three planes differ, and i >> 7 keeps it
    // from repeating every 256 bytes. Tests that draw several cells call SetUp() again to get this
    // background back.
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < GraphicsMemory::kPlaneBytes; ++i) {
        machine.graphics.plane[k][i] = static_cast<uint8_t>((i * 37 + k * 91 + (i >> 7)) ^ 0x5A);
      }
    }
    std::memcpy(before, machine.graphics.plane, sizeof before);
  }

  int colourBefore(int x, int y) const {
    // A line is 80 bytes of 8 pixels, leftmost in bit 7, and plane k supplies bit k of the colour.
    // Pixel (13, 40) is bit 2 of byte 40 * 80 + 1 = 3201.
    const int o = y * 80 + x / 8;
    const int bit = 7 - x % 8;
    int c = 0;
    for (int k = 0; k < 3; ++k) c |= ((before[k][o] >> bit) & 1) << k;
    return c;
  }

  // Checks the whole screen: the cell painted, everything else unchanged.
  void expectCell(int x, int y, int code, int fg, int bg) {
    for (int py = 0; py < GraphicsMemory::kHeight; ++py) {
      for (int px = 0; px < GraphicsMemory::kWidth; ++px) {
        int expected = colourBefore(px, py);
        const int cx = px - x, cy = py - y;
        if (cx >= 0 && cx < 8 && cy >= 0 && cy < 16) {
          const bool set = (glyphOf(code)[cy] >> (7 - cx)) & 1;
          expected = set ? fg : bg;
        }
        // ASSERT_EQ leaves this function at the first wrong pixel, so one bad cell does not flood
        // the log. The calling test goes on with its next case.
        ASSERT_EQ(machine.graphics.colourAt(px, py), expected)
            << "pixel (" << px << ", " << py << ") for glyph " << code << " at (" << x << ", " << y
            << ") in " << fg << " on " << bg;
      }
    }
  }

  // Compares the planes to their last byte, including those below the screen's last line.
  bool unchanged() const { return std::memcmp(before, machine.graphics.plane, sizeof before) == 0; }

  pc98::Machine machine;
  // Built on machine, so it is declared after it. The tests draw through program.machine and read
  // the result back from machine.
  Program program{machine};
  uint8_t before[3][GraphicsMemory::kPlaneBytes];
};

TEST_F(GlyphDrawing, PaintsTheCellAtEveryAlignmentAndColourPair) {
  struct Case {
    int x, y, code, fg, bg;
  };
  // The x values cover all eight remainders modulo 8: 321 gives 1, 258 gives 2, 555 gives 3 and
  // 631 gives 7. The cell at (632, 384) fills the bottom right corner exactly, and pairs such as 5
  // on 5 must paint a solid block.
  const Case cases[] = {
      {0, 0, 'A', 7, 0},     {4, 20, 'A', 7, 0},     {13, 40, 'g', 6, 1},    {16, 100, 0x9C, 0, 5},
      {321, 60, 0x00, 3, 6}, {258, 300, 0xE8, 5, 5}, {631, 200, 0xA1, 0, 0}, {632, 384, '@', 2, 4},
      {7, 3, 0xE2, 1, 7},    {302, 1, 'W', 4, 3},    {555, 222, 0x1F, 7, 7}, {86, 250, 'y', 0, 7},
  };
  for (const Case& c : cases) {
    // Restores the background; otherwise the cell painted by the case before would count as a
    // stray change.
    SetUp();
    drawGlyph(program.machine, c.x, c.y, c.code, c.fg, c.bg);
    expectCell(c.x, c.y, c.code, c.fg, c.bg);
  }
}

TEST_F(GlyphDrawing, AtAMultipleOf8OnlyOneBytePerLineChanges) {
  drawGlyph(program.machine, 160, 48, 'A', 7, 0);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < GraphicsMemory::kPlaneBytes; ++i) {
      const int line = i / 80, column = i % 80;
      if (column == 20 && line >= 48 && line < 64) {
        // 160 / 8 is byte column 20. With colour 7 on 0 every plane has a bit set just where the
        // glyph has one, so all three hold the font's byte unchanged.
        EXPECT_EQ(machine.graphics.plane[k][i], glyphOf('A')[line - 48]);
      } else {
        ASSERT_EQ(machine.graphics.plane[k][i], before[k][i]) << "plane " << k << " byte " << i;
      }
    }
  }
}

TEST_F(GlyphDrawing, AtX4TheGlyphSplitsOverTwoBytesKeepingTheNeighbours) {
  drawGlyph(program.machine, 4, 0, 'A', 7, 0);
  for (int i = 0; i < 16; ++i) {
    const uint8_t g = glyphOf('A')[i];
    for (int k = 0; k < 3; ++k) {
      const uint8_t first = machine.graphics.plane[k][i * 80];
      const uint8_t second = machine.graphics.plane[k][i * 80 + 1];
      EXPECT_EQ(first & 0xF0, before[k][i * 80] & 0xF0);
      EXPECT_EQ(second & 0x0F, before[k][i * 80 + 1] & 0x0F);
      EXPECT_EQ(first & 0x0F, g >> 4);
      // The shift is done in int, so the mask is also needed to drop the bits pushed above the
      // byte.
      EXPECT_EQ(second & 0xF0, (g << 4) & 0xF0);
    }
  }
}

TEST_F(GlyphDrawing, TheBlankPaintsTheBackground) {
  struct Case {
    int fg, bg, colour;
  };
  // The colour expected is bg in both cases, whatever fg is.
  const Case cases[] = {{7, 0, 0}, {0, 5, 5}};
  for (const Case& c : cases) {
    SetUp();
    drawGlyph(program.machine, 100, 100, 0x20, c.fg, c.bg);
    for (int y = 100; y < 116; ++y) {
      for (int x = 100; x < 108; ++x) EXPECT_EQ(machine.graphics.colourAt(x, y), c.colour);
    }
  }
}

TEST_F(GlyphDrawing, BlackOnCyanShowsTheGlyphInBlack) {
  drawGlyph(program.machine, 200, 10, '2', 0, 5);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = (glyphOf('2')[y] >> (7 - x)) & 1;
      EXPECT_EQ(machine.graphics.colourAt(200 + x, 10 + y), set ? 0 : 5);
    }
  }
}

TEST_F(GlyphDrawing, CodesPastTheFontAndPlacesOffTheScreenDrawNothing) {
  struct Case {
    int x, y, code;
  };
  // Each limit is tried just outside: E9 after the last code, 640 after the last column, -1 before
  // the first. 256 would become glyph 0 if the code were cut to a byte, and adding to INT_MAX
  // before checking the range would overflow.
  const Case cases[] = {{0, 0, 0xE9},      {8, 8, 0xFF},           {8, 8, 256},
                        {8, 8, -1},        {-1, 8, 'A'},           {640, 8, 'A'},
                        {8, -1, 'A'},      {8, 5000, 'A'},         {INT_MAX, 8, 'A'},
                        {8, INT_MAX, 'A'}, {INT_MIN, INT_MIN, 'A'}};
  for (const Case& c : cases) {
    drawGlyph(program.machine, c.x, c.y, c.code, 7, 0);
    // The background is not restored between cases, so once one of them draws something the later
    // ones fail as well; look at the first failure.
    EXPECT_TRUE(unchanged()) << c.x << ", " << c.y << " code " << c.code;
  }
}

// Past column 639 the cell is cut at the line's end: the left edge of the
// next line keeps its colours.
TEST_F(GlyphDrawing, ACellPastTheRightEdgeIsCutAtTheLineEnd) {
  // Four columns fit, 636 to 639. The other four would fall into the next byte, which is the start
  // of the following line. Colour 7 on 7 makes the visible part solid, so the check does not
  // depend on the glyph's shape.
  drawGlyph(program.machine, 636, 100, 'A', 7, 7);
  for (int y = 100; y < 116; ++y) {
    for (int x = 636; x < 640; ++x) EXPECT_EQ(machine.graphics.colourAt(x, y), 7);
  }
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 636; ++x) {
      ASSERT_EQ(machine.graphics.colourAt(x, y), colourBefore(x, y)) << x << ", " << y;
    }
  }
}

// Lines below the last line of a plane are not written (the planes' bytes
// past line 399 exist and take what falls there).
TEST_F(GlyphDrawing, AGlyphNearThePlaneEndStaysInsideThePlane) {
  drawGlyph(program.machine, 632, 405, 'A', 7, 7);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 405 * 80; ++i) ASSERT_EQ(machine.graphics.plane[k][i], before[k][i]);
    // 632 / 8 is byte column 79. The loop runs to the last line whose byte 79 still lies in the
    // plane, not for 16 lines, so it relies on the plane ending within the cell's height. Colour 7
    // on 7 sets all eight bits, hence FFh.
    for (int line = 405; line * 80 + 79 < GraphicsMemory::kPlaneBytes; ++line) {
      EXPECT_EQ(machine.graphics.plane[k][line * 80 + 79], 0xFF);
    }
  }
}

}  // namespace
}  // namespace tapvue
