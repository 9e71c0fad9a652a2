// The screen picture: graphics in the eight colours, the text screen over it
// from Unifont glyphs, the text picture and the headless picture files.
#include "pc98/screen_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "support/test_support.h"

namespace pc98 {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small font with glyphs whose pixels say where they went.
constexpr const char* kTestFont =
    "0020:00000000000000000000000000000000\n"
    "0041:80000000000000000000000000000001\n"    // 'A': top left and bottom right
    "00A5:0000000000FF00000000000000000000\n"    // yen: row 5 full
    "FF71:00000018000000000000000000000000\r\n"  // half-width katakana a
    "3042:8001000000000000000000000000000000000000000000000000000000000000\n"  // wide
    "0391:FF000000000000000000000000000000\n"  // a narrow glyph of a double-byte code
    "not a glyph line\n"
    "0042:123\n"
    "\n"
    "FFFD:AA000000000000000000000000000000\n";

class ScreenImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.root() / "font.hex") << kTestFont;
    ASSERT_TRUE(font.load((dir.root() / "font.hex").string()));
  }
  uint32_t pixel(int x, int y) const { return rgb[static_cast<size_t>(y * 640 + x)]; }
  void compose(bool blinkOn = true) { composeScreen(*machine, font, rgb, blinkOn); }
  void fillGraphics(int colour) {
    for (int k = 0; k < 3; ++k) {
      std::memset(machine->graphics.plane[k], (colour >> k) & 1 ? 0xFF : 0x00,
                  GraphicsMemory::kPlaneBytes);
    }
  }

  // The PNG's pixels, read back, are those the screen is composed of.
  void expectPngShowsTheScreen(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 400u);
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr));
    compose();
    for (size_t i = 0; i < rgb.size(); ++i) {
      const uint32_t p =
          uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
      ASSERT_EQ(p, rgb[i]) << "pixel " << i;
    }
  }

  testsupport::TempDrive dir;
  UnifontGlyphs font;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::vector<uint32_t> rgb;
};

TEST(DigitalColour, EightColoursAtFullIntensity) {
  const uint32_t want[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                            0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(digitalColour(c), want[c]) << c;
}

TEST_F(ScreenImageTest, FontFileIsParsed) {
  const UnifontGlyphs::Glyph* a = font.find(U'A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 8);
  EXPECT_EQ(a->rows[0], 0x80);
  EXPECT_EQ(a->rows[15], 0x01);
  const UnifontGlyphs::Glyph* wide = font.find(0x3042);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->width, 16);
  EXPECT_EQ(wide->rows[0], 0x8001);
  ASSERT_NE(font.find(0xFF71), nullptr);  // a CR LF line
  EXPECT_EQ(font.find(0xFF71)->rows[3], 0x18);
  EXPECT_EQ(font.find(U'B'), nullptr);  // malformed line skipped
  EXPECT_EQ(font.find(U'C'), nullptr);
}

TEST_F(ScreenImageTest, ASortedFontIsSearchedAsItIs) {
  // Sorted, as the installed font files are: the glyphs are found by a
  // search over the text, the first line of a code point that holds a glyph
  // winning, as in a font that needs an index.
  std::ofstream(dir.root() / "sorted.hex") << "0020:00000000000000000000000000000000\n"
                                              "0041:123\n"
                                              "0041:80000000000000000000000000000001\n"
                                              "0041:FF000000000000000000000000000000\n"
                                              "0043:00000000000000000000000000000000\n"
                                              "3042:80010000000000000000000000000000"
                                              "00000000000000000000000000000000\n"
                                              "FFFD:AA000000000000000000000000000000";
  UnifontGlyphs sorted;
  ASSERT_TRUE(sorted.load((dir.root() / "sorted.hex").string()));
  for (int twice = 0; twice < 2; ++twice) {
    const UnifontGlyphs::Glyph* a = sorted.find(U'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rows[0], 0x80);
    EXPECT_EQ(a->rows[15], 0x01);
    EXPECT_EQ(sorted.find(U'B'), nullptr);
    ASSERT_NE(sorted.find(0x3042), nullptr);
    EXPECT_EQ(sorted.find(0x3042)->width, 16);
    ASSERT_NE(sorted.find(0xFFFD), nullptr);  // the last line, without a line end
    EXPECT_EQ(sorted.find(0xFFFD)->rows[0], 0xAA);
    EXPECT_NE(sorted.find(U' '), nullptr);
    EXPECT_EQ(sorted.find(0x10FFFF), nullptr);
    EXPECT_EQ(sorted.find(0), nullptr);
  }
}

TEST_F(ScreenImageTest, ALargeSortedFontIsSearchedPieceByPiece) {
  // Thousands of lines, unevenly spread over the code points, some of them
  // longer than any piece the search reads (blanks after the bitmap), some
  // code points given two or three times (the first line holding a glyph
  // wins) and gaps between: every glyph is found where a whole parse would
  // find it, and no code point of a gap.
  std::string text;
  std::vector<std::pair<char32_t, uint16_t>> want;  // code point, first row
  char32_t cp = 0x20;
  for (int i = 0; i < 6000; ++i) {
    cp += (i % 97 == 0) ? 900 : 1 + i % 3;
    char line[96];
    const uint16_t row = static_cast<uint16_t>(i % 251 + 1);
    if (i % 5 == 0) {
      std::snprintf(line, sizeof line, "%04X:%04X%060d", static_cast<unsigned>(cp), row, 0);
    } else {
      std::snprintf(line, sizeof line, "%04X:%02X%030d", static_cast<unsigned>(cp), row & 0xFF, 0);
    }
    if (i % 11 == 0) {
      text += std::string(line, std::strchr(line, ':') + 1) + "123\n";  // not a glyph: the next is
    }
    // Longer than a piece, and no glyph for what follows the blanks.
    if (i % 13 == 0) {
      char other[96];
      std::snprintf(other, sizeof other, "%04X:FF%030d", static_cast<unsigned>(cp), 0);
      text += std::string(other) + std::string(5000, ' ') + "x\n";
    }
    text += line;
    if (i % 17 == 0) text += std::string(5000, ' ');
    text += i % 7 == 0 ? "\r\n" : "\n";
    want.emplace_back(cp, i % 5 == 0 ? row : row & 0xFF);
  }
  std::ofstream(dir.root() / "large.hex") << text;
  UnifontGlyphs large;
  ASSERT_TRUE(large.load((dir.root() / "large.hex").string()));
  size_t next = 0;
  for (char32_t c = 0; c <= want.back().first + 2; ++c) {
    const UnifontGlyphs::Glyph* g = large.find(c);
    if (next < want.size() && want[next].first == c) {
      ASSERT_NE(g, nullptr) << std::hex << static_cast<uint32_t>(c);
      EXPECT_EQ(g->rows[0], want[next].second) << std::hex << static_cast<uint32_t>(c);
      ++next;
    } else {
      ASSERT_EQ(g, nullptr) << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_EQ(next, want.size());
}

TEST_F(ScreenImageTest, MissingOrEmptyFontFilesAreRefused) {
  UnifontGlyphs other;
  EXPECT_FALSE(other.load((dir.root() / "absent.hex").string()));
  std::ofstream(dir.root() / "empty.hex") << "nothing here\n";
  EXPECT_FALSE(other.load((dir.root() / "empty.hex").string()));
  EXPECT_EQ(other.find(U'A'), nullptr);
}

TEST_F(ScreenImageTest, GraphicsShownOrHidden) {
  machine->graphics.setPixel(0, 0, 1);
  machine->graphics.setPixel(639, 399, 6);
  machine->graphics.setPixel(320, 200, 3);
  compose();
  for (uint32_t p : rgb) ASSERT_EQ(p, 0u);  // hidden: black
  machine->graphics.shown = true;
  compose();
  EXPECT_EQ(pixel(0, 0), 0x0000FFu);
  EXPECT_EQ(pixel(639, 399), 0xFFFF00u);
  EXPECT_EQ(pixel(320, 200), 0xFF00FFu);
  EXPECT_EQ(pixel(1, 0), 0u);
  EXPECT_EQ(rgb.size(), 640u * 400u);
}

TEST_F(ScreenImageTest, TextGlyphsOverTheGraphics) {
  fillGraphics(1);
  machine->graphics.shown = true;
  machine->consoleWrite("\e[2;3H\e[33mA \e[m");
  compose();
  // 'A' in row 1, column 2: its two set pixels yellow, the rest blue.
  EXPECT_EQ(pixel(16, 16), 0xFFFF00u);
  EXPECT_EQ(pixel(23, 31), 0xFFFF00u);
  EXPECT_EQ(pixel(17, 16), 0x0000FFu);
  EXPECT_EQ(pixel(16, 31), 0x0000FFu);
  EXPECT_EQ(pixel(24, 16), 0x0000FFu);  // the blank cell after it
}

TEST_F(ScreenImageTest, ReverseCellsPaintTheirBackground) {
  fillGraphics(4);
  machine->graphics.shown = true;
  machine->consoleWrite("\e[31;7mA \e[m");
  compose();
  EXPECT_EQ(pixel(0, 0), 0x00FF00u);  // the glyph's pixel lets the graphics through
  EXPECT_EQ(pixel(1, 0), 0xFF0000u);
  EXPECT_EQ(pixel(7, 15), 0x00FF00u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) ASSERT_EQ(pixel(x, y), 0xFF0000u);  // reversed blank
  }
  EXPECT_EQ(pixel(16, 0), 0x00FF00u);
}

TEST_F(ScreenImageTest, BlinkingTextOnlyInItsOnPhase) {
  machine->consoleWrite("\e[5mA\e[mA");
  compose(true);
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(8, 0), 0xFFFFFFu);
  compose(false);
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(8, 0), 0xFFFFFFu);
}

TEST_F(ScreenImageTest, DoubleByteCharactersAreSixteenPixelsWide) {
  machine->consoleWrite("\x82\xA0\x83\x9F");  // a wide glyph, then a narrow one (U+0391)
  compose();
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(15, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(1, 0), 0u);
  // The narrow glyph is centred in its 16 pixels.
  for (int x = 16; x < 32; ++x) {
    EXPECT_EQ(pixel(x, 0), x >= 20 && x < 28 ? 0xFFFFFFu : 0u) << x;
  }
}

TEST_F(ScreenImageTest, SingleBytesYenAndKatakana) {
  machine->consoleWrite("\\\xB1");
  compose();
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, 5), 0xFFFFFFu) << x;  // yen glyph row 5
  EXPECT_EQ(pixel(0, 4), 0u);
  EXPECT_EQ(pixel(11, 3), 0xFFFFFFu);  // katakana a: 0x18 in row 3
  EXPECT_EQ(pixel(12, 3), 0xFFFFFFu);
  EXPECT_EQ(pixel(10, 3), 0u);
}

TEST_F(ScreenImageTest, CharactersWithoutGlyphsShowNothingOrTheirBackground) {
  machine->consoleWrite("\xF0\x40\e[7m\xF0\x40");
  compose();
  for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(x, 8), 0u);
  for (int x = 16; x < 32; ++x) EXPECT_EQ(pixel(x, 8), 0xFFFFFFu);
  // No font at all: text is invisible, nothing breaks.
  UnifontGlyphs none;
  composeScreen(*machine, none, rgb);
  EXPECT_EQ(pixel(0, 0), 0u);
}

TEST(TextScreenUtf8, LinesWithoutTrailingBlanks) {
  TextScreen screen;
  Console console(screen);
  console.write("C:\\TQ  \r\n\xB1\x82\xA0 x   \e[25;1Hend");
  const std::string text = textScreenUtf8(screen);
  std::string want = "C:¥TQ\nｱあ x\n";
  for (int r = 2; r < 24; ++r) want += "\n";
  want += "end\n";
  EXPECT_EQ(text, want);
  screen.clear();
  EXPECT_EQ(textScreenUtf8(screen), std::string(25, '\n'));
}

TEST(TextScreenUtf8, FullWidthBlanksStay) {
  TextScreen screen;
  Console console(screen);
  console.write("a\x81\x40");  // the ideographic space is a character, not a blank
  EXPECT_EQ(textScreenUtf8(screen).substr(0, 5), "a\xE3\x80\x80\n");
}

TEST_F(ScreenImageTest, PicturesAreWritten) {
  machine->graphics.shown = true;
  machine->graphics.setPixel(0, 0, 1);  // blue plane, first byte
  machine->graphics.setPixel(8, 0, 4);  // green plane, second byte
  machine->graphics.setPixel(639, 399, 2);
  machine->graphics.plane[GraphicsMemory::kBlue][GraphicsMemory::kVisibleBytes + 1] = 0xFF;
  // Every colour, on even and odd columns (two pixels share a byte of the
  // picture), in runs of one to eight pixels, under reversed and wide text.
  for (int x = 0, run = 1; x + run < 640; x += run, run = run % 8 + 1) {
    for (int i = 0; i < run; ++i) machine->graphics.setPixel(x + i, 100 + run, (x + run) % 8);
  }
  machine->consoleWrite("\e[3;1H\e[36mA\x82\xA0\e[7;5H\e[7;35mA\x82\xA0 \e[m");
  const std::string base = (dir.root() / "shot").string();
  std::string error;
  ASSERT_TRUE(writePictures(*machine, font, base, error)) << error;

  EXPECT_EQ(readFile(base + ".txt"), textScreenUtf8(machine->text));

  const std::string gvram = readFile(base + ".gvram");
  ASSERT_EQ(gvram.size(), 96000u);
  EXPECT_EQ(static_cast<uint8_t>(gvram[0]), 0x80);      // blue
  EXPECT_EQ(static_cast<uint8_t>(gvram[32000]), 0x00);  // red
  EXPECT_EQ(static_cast<uint8_t>(gvram[32001]), 0x00);  // not the blue bytes past line 399
  EXPECT_EQ(static_cast<uint8_t>(gvram[64001]), 0x80);  // green
  EXPECT_EQ(static_cast<uint8_t>(gvram[63999]), 0x01);  // red, last visible byte

  expectPngShowsTheScreen(base + ".png");
  EXPECT_EQ(pixel(0, 32), 0x00FFFFu);  // the 'A' in cyan
}

TEST_F(ScreenImageTest, APngOfFewColoursShowsTheScreen) {
  // The picture holds as few bits a pixel as the colours shown need; what it
  // shows is the screen all the same, graphics hidden or shown.
  struct Case {
    const char* name;
    bool graphicsShown;
    const char* text;
  };
  const Case cases[] = {
      {"black alone", false, ""},
      {"text in one colour", false,
       "\e[1;1HA \x82\xA0"
       "A"},
      {"reversed text, hidden graphics left out", false, "\e[2;3H\e[7;33mA\e[m\e[5;9HA"},
      {"the graphics alone, in one colour", true, ""},
      {"the graphics alone, and text in one row", true, "\e[2;3H\e[32mA\e[m"},
      {"three colours and the graphics", true, "\e[2;3H\e[32mA\e[7;5H\e[35mA\e[m"},
      {"five colours", true, "\e[1;1H\e[31mA\e[32mA\e[34mA\e[36mA\e[m"},
      {"blinking text", false, "\e[3;3H\e[5;31mA\e[m\e[3;5H\e[36mA"},
      // A narrow glyph centred in a double-byte box, and characters without
      // glyphs, reversed and not, over the graphics.
      {"glyphs centred or missing, over the graphics", true,
       "\e[13;1H\e[7;36m\x83\x9F\x88\x9F"
       "C\e[m\x83\x9F\x88\x9F\e[7;32m \e[m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine = std::make_unique<Machine>();
    for (int x = 0; x < 640; x += 3) machine->graphics.setPixel(x, 200 + x % 7, 6);
    machine->graphics.shown = c.graphicsShown;
    machine->consoleWrite(c.text);
    const std::string png = (dir.root() / "few.png").string();
    std::string error;
    ASSERT_TRUE(writeScreenPng(*machine, font, png, error)) << error;
    expectPngShowsTheScreen(png);
  }
}

TEST_F(ScreenImageTest, PicturesAreWrittenAnewOverOldOnes) {
  // Old pictures of the name, longer than the new ones, and one of them a
  // link to a file elsewhere: each picture is a new file with the new screen
  // alone, and the file linked to is left as it was.
  const std::string base = (dir.root() / "again").string();
  machine->consoleWrite("\e[1;1H" + std::string(80 * 20, 'A'));
  std::string error;
  ASSERT_TRUE(writePictures(*machine, font, base, error)) << error;
  const fs::path elsewhere = dir.root() / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep me";
  fs::remove(base + ".txt");
  fs::create_symlink(elsewhere, base + ".txt");
  machine->consoleWrite("\e[2J\e[1;1HB");
  ASSERT_TRUE(writePictures(*machine, font, base, error)) << error;
  EXPECT_FALSE(fs::is_symlink(base + ".txt"));
  EXPECT_EQ(readFile(base + ".txt"), textScreenUtf8(machine->text));
  EXPECT_EQ(readFile(elsewhere.string()), "keep me");
  EXPECT_EQ(readFile(base + ".gvram").size(), 96000u);
  expectPngShowsTheScreen(base + ".png");
}

TEST_F(ScreenImageTest, FilesAreWrittenFromTheirPieces) {
  const std::string path = (dir.root() / "pieces").string();
  std::string error;
  ASSERT_TRUE(writeFileAnew(path, {"ab", "", "cde", std::string_view("f\0g", 3)}, error)) << error;
  EXPECT_EQ(readFile(path), std::string("abcdef\0g", 8));
  ASSERT_TRUE(writeFileAnew(path, {"", ""}, error)) << error;
  EXPECT_EQ(readFile(path), "");
  EXPECT_FALSE(writeFileAnew(path, {"1", "2", "3", "4", "5"}, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST_F(ScreenImageTest, UnwritablePlaceIsReported) {
  std::string error;
  const std::string base = (dir.root() / "no-such-folder" / "shot").string();
  EXPECT_FALSE(writePictures(*machine, font, base, error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
}

TEST(Unifont, JapaneseGlyphsWhenInstalled) {
  UnifontGlyphs font;
  if (!font.load()) GTEST_SKIP() << "GNU Unifont is not installed";
  struct Want {
    char32_t cp;
    int width;
  };
  for (const Want& w : {Want{U'A', 8}, Want{0x00A5, 8}, Want{0xFF71, 8}, Want{0x3042, 16},
                        Want{0x4E9C, 16}, Want{0xFFFD, 8}}) {
    const UnifontGlyphs::Glyph* g = font.find(w.cp);
    ASSERT_NE(g, nullptr) << std::hex << static_cast<uint32_t>(w.cp);
    EXPECT_EQ(g->width, w.width) << std::hex << static_cast<uint32_t>(w.cp);
  }
  const UnifontGlyphs::Glyph* space = font.find(U' ');
  ASSERT_NE(space, nullptr);
  for (uint16_t row : space->rows) EXPECT_EQ(row, 0);
}

TEST(Unifont, CompiledGlyphsAreTheFontFilesOwn) {
  // The installed font, through the glyphs compiled into the program and
  // through a search of the file itself, for every character the text
  // screen can show (and a few it cannot, which come from the file either
  // way).
  std::string path;
  for (const char* candidate :
       {"/usr/share/unifont/unifont_jp.hex", "/usr/share/unifont/unifont.hex"}) {
    if (fs::exists(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) GTEST_SKIP() << "GNU Unifont is not installed";
  UnifontGlyphs compiled, file;
  ASSERT_TRUE(compiled.load());
  ASSERT_TRUE(file.load(path));
  std::vector<char32_t> codePoints = {0x0394, 0x2026, 0x00E9, 0x1F600, 0x10FFFF};
  SjisDecoder decoder;
  for (int code = 0; code <= 0xFFFF; ++code) {
    if (code > 0xFF &&
        !(isSjisLead(static_cast<uint8_t>(code >> 8)) && isSjisTrail(static_cast<uint8_t>(code)))) {
      continue;
    }
    codePoints.push_back(decoder.decode(static_cast<uint16_t>(code)));
  }
  int shown = 0;
  for (const char32_t cp : codePoints) {
    const UnifontGlyphs::Glyph* a = compiled.find(cp);
    const UnifontGlyphs::Glyph* b = file.find(cp);
    ASSERT_EQ(a != nullptr, b != nullptr) << std::hex << static_cast<uint32_t>(cp);
    if (!a) continue;
    ++shown;
    ASSERT_EQ(a->width, b->width) << std::hex << static_cast<uint32_t>(cp);
    for (int r = 0; r < 16; ++r)
      ASSERT_EQ(a->rows[r], b->rows[r]) << std::hex << static_cast<uint32_t>(cp) << " " << r;
  }
  EXPECT_GT(shown, 7000);
}

}  // namespace
}  // namespace pc98
