// The screen hardcopy as the printer receives it: the byte streams of both
// command sets at every size, read back into dots and compared with the
// screen; the choice of the set by PRINTER; the size question.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "devices_fixture.h"

namespace fs = std::filesystem;

namespace tapvue::devicestest {
namespace {

using pc98::GraphicsMemory;

// A printout read back: the bands in order, each a row of 24-pin columns.
struct Printout {
  // Stays false until readBack has consumed the whole stream, end string included; on any early
  // return `error` names the first thing that did not fit.
  bool ok = false;
  std::string error;
  std::vector<int> headerDots;  // per band; 0 for a blank band
  // dots[row][column]: row 0 is the top pin of the first band.
  std::vector<std::vector<bool>> dots;
};

// Parses from the front with one cursor, `at`: `take` moves it only when the expected literal
// stands exactly there. Every path either consumes input or returns, so a stream with a stray byte
// fails instead of being skipped over.
Printout readBack(const std::string& bytes, bool escP) {
  Printout out;
  size_t at = 0;
  auto take = [&](std::string_view s) {
    if (bytes.compare(at, s.size(), s) != 0) return false;
    at += s.size();
    return true;
  };
  // The literals are split after \x1b because a hex escape swallows every hex digit that follows,
  // and "A" is one. "T" is not, so "\x1bT18" can stay whole.
  const std::string start = escP ? std::string(
                                       "\x1b"
                                       "A\x08")
                                 : std::string("\x1bT18");
  const std::string end = escP ? std::string(
                                     "\x1b"
                                     "2\r\n")
                               : std::string(
                                     "\x1b"
                                     "A\r\n");
  if (!take(start)) {
    out.error = "no start string";
    return out;
  }
  for (;;) {
    // The end string counts only when it is the very last thing in the stream; anything printed
    // after it is reported as a bad band header.
    if (at + end.size() == bytes.size() && take(end)) break;
    int dots = 0;
    if (take("\r\n")) {
      out.headerDots.push_back(0);
      // A blank band still adds 24 rows, so that row b * 24 + pin holds for every later band.
      // These rows have no columns and must not be indexed.
      for (int r = 0; r < 24; ++r) out.dots.emplace_back();
      continue;
    }
    if (escP) {
      // The explicit length 7 is needed because the header holds NUL bytes, at which a plain
      // literal would end. The column count follows as two bytes, low byte first: 10 00 is 16.
      if (!take(std::string_view("\x1b$\0\0\x1b*\x27", 7)) || at + 2 > bytes.size()) {
        out.error = "bad band header at " + std::to_string(at);
        return out;
      }
      dots = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
      at += 2;
    } else {
      if (!take("\x1b"
                "F0000\x1bJ") ||
          at + 4 > bytes.size()) {
        out.error = "bad band header at " + std::to_string(at);
        return out;
      }
      // Here the count is four decimal digits, so "0016" is 16 columns.
      dots = std::stoi(bytes.substr(at, 4));
      at += 4;
    }
    // Each column takes three bytes, and the line end two more: 16 columns need 50 bytes. Checking
    // first keeps the indexing below inside the string.
    if (at + 3 * static_cast<size_t>(dots) + 2 > bytes.size()) {
      out.error = "band cut short";
      return out;
    }
    out.headerDots.push_back(dots);
    std::vector<std::vector<bool>> band(24, std::vector<bool>(dots));
    for (int q = 0; q < dots; ++q) {
      for (int pin = 0; pin < 24; ++pin) {
        // Eight pins share a byte, the top pins in the first one. ESC/P puts the upper pin in the
        // high bit and the default set in the low bit, so pin 23 is 01h of the third byte in ESC/P
        // and 80h in the default set.
        const auto byte = static_cast<uint8_t>(bytes[at + 3 * q + pin / 8]);
        const int bit = escP ? 7 - pin % 8 : pin % 8;
        band[pin][q] = (byte >> bit) & 1;
      }
    }
    at += 3 * static_cast<size_t>(dots);
    if (!take("\r\n")) {
      out.error = "band without its line end";
      return out;
    }
    for (auto& row : band) out.dots.push_back(std::move(row));
  }
  out.ok = true;
  return out;
}

// Sends the printer's output to a file in a temporary folder and starts with an environment
// without PRINTER, which selects the default command set. `file` is built from `folder`, so it has
// to be declared after it.
struct PrintRig : Rig {
  testsupport::TempDrive folder;
  fs::path file = folder / "printout.bin";
  PrintRig() {
    std::string error;
    EXPECT_TRUE(machine.printer.configure(file.string(), error)) << error;
    machine.environment = {"PATH=/bin"};
  }
  // What the printer received so far (and takes it away).
  std::string printed() {
    // Without the flush, bytes still buffered would be missing from the file. Removing the file
    // afterwards makes the next call return only later output; if nothing was printed there is no
    // file and the result is empty.
    machine.printer.flush();
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    in.close();
    fs::remove(file);
    return s.str();
  }
  bool lit(int x, int y) const {
    return y < GraphicsMemory::kHeight && machine.graphics.colourAt(x, y) != 0;
  }
};

// A picture with something in every colour plane, at odd places, and lit
// bytes below the visible screen.
void drawPattern(GraphicsMemory& g) {
  for (int y = 0; y < GraphicsMemory::kHeight; ++y) {
    for (int x = 0; x < 600; ++x) {
      if ((x * 7 + y * 13) % 17 == 0 || (x == y) || (y % 50 == 49 && x < 300)) {
        // The colour runs from 1 to 7 and is never 0, so every chosen pixel is lit in at least one
        // plane.
        g.setPixel(x, y, 1 + (x + y) % 7);
      }
    }
  }
  g.setPixel(630, 5, 4);  // beyond the printed width at size 4
  for (int k = 0; k < 3; ++k) {
    for (int o = GraphicsMemory::kVisibleBytes; o < GraphicsMemory::kPlaneBytes; ++o) {
      g.plane[k][o] = 0xFF;
    }
  }
}

// One band is 24 pins, or 24 / size screen lines, so 400 lines take 17, 34, 50 and 67 bands,
// rounded up. Each pixel becomes a square of size by size dots.
TEST(Hardcopy, EverySizeAndSetPrintsTheScreenDotForDot) {
  struct Case {
    int size;
    int bands;
    int width;  // pixels printed with x1 = 636
  };
  const Case cases[] = {{1, 17, 640}, {2, 34, 640}, {3, 50, 640}, {4, 67, 608}};
  for (bool escP : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(escP ? "ESC/P" : "default") + " size " + std::to_string(c.size));
      PrintRig rig;
      if (escP) rig.machine.environment.push_back("PRINTER=ESC/P");
      drawPattern(rig.machine.graphics);
      setDotSize(rig.p, c.size);
      hardcopy(rig.p, 0, 0, 636, 400);
      const Printout out = readBack(rig.printed(), escP);
      ASSERT_TRUE(out.ok) << out.error;
      ASSERT_EQ(static_cast<int>(out.headerDots.size()), c.bands);
      const int n = c.size;
      for (int b = 0; b < c.bands; ++b) {
        const int first = b * 24 / n;
        // The used width: up to the byte column of the rightmost lit pixel.
        int used = 0;
        for (int y = first; y < first + 24 / n; ++y) {
          for (int x = 0; x < c.width; ++x) {
            if (rig.lit(x, y)) used = std::max(used, (x / 8 + 1) * 8);
          }
        }
        // A band without lit pixels gives 0 here, matching the 0 that readBack stores for a blank
        // band; the loop below then never touches its empty rows.
        ASSERT_EQ(out.headerDots[b], used * n) << "band " << b;
        for (int r = 0; r < 24; ++r) {
          for (int q = 0; q < used * n; ++q) {
            ASSERT_EQ(out.dots[b * 24 + r][q], rig.lit(q / n, first + r / n))
                << "band " << b << " pin " << r << " dot column " << q;
          }
        }
      }
    }
  }
}

// Compares raw bytes, so that it does not depend on readBack's own reading of the format. The
// rightmost lit pixel, 9, is in the second byte column, hence 16 columns are sent.
TEST(Hardcopy, ExactBytesOfOneLitPixelPerPlane) {
  // Blue at the top-left pixel and red at (9, 23): pins 0 and 23 at size 1.
  const std::string columns0 = std::string("\x01\x00\x00", 3);
  const std::string column9 = std::string("\x00\x00\x80", 3);
  const std::string blank(3, '\0');
  std::string image = columns0;
  for (int x = 1; x < 16; ++x) image += x == 9 ? column9 : blank;
  std::string escImage = std::string("\x80\x00\x00", 3);
  for (int x = 1; x < 16; ++x) escImage += x == 9 ? std::string("\x00\x00\x01", 3) : blank;

  std::string blanks;
  for (int b = 1; b < 17; ++b) blanks += "\r\n";
  const std::string expectDefault =
      "\x1bT18\x1b"
      "F0000\x1bJ0016" +
      image + "\r\n" + blanks +
      "\x1b"
      "A\r\n";
  // The length 12 keeps the NUL bytes, including the high byte of the column count at the end.
  const std::string expectEscP = std::string(
                                     "\x1b"
                                     "A\x08\x1b$\0\0\x1b*\x27\x10\x00",
                                     12) +
                                 escImage + "\r\n" + blanks +
                                 "\x1b"
                                 "2\r\n";
  for (bool escP : {false, true}) {
    PrintRig rig;
    if (escP) rig.machine.environment.push_back("PRINTER=ESC/P");
    rig.machine.graphics.setPixel(0, 0, 1);
    rig.machine.graphics.setPixel(9, 23, 2);
    setDotSize(rig.p, 1);
    hardcopy(rig.p, 0, 0, 636, 400);
    EXPECT_EQ(rig.printed(), escP ? expectEscP : expectDefault);
  }
}

TEST(Hardcopy, TheRectangleAndTheWidthRules) {
  struct Case {
    int size, x0, x1;
    int litX;  // a lit pixel on line 0
    int dots;  // the first band's header count (0: blank)
  };
  const Case cases[] = {
      {4, 0, 636, 607, 608 * 4},                          // the widest a size 4 band may be
      {4, 0, 636, 608, 0},                                // cut off by the dot limit
      {1, 0, 636, 639, 640},                              // 636 raised to 640
      {1, 0, 640, 7, 8},                                  // trailing black is not sent
      {2, 13, 41, 8, 8 * 2},                              // x0 lowered to 8: pixel 8 is the first
      {2, 13, 41, 47, 40 * 2},                            // the width 33 raised to 40, from 8 to 48
      {2, 13, 41, 48, 0},        {1, 600, 700, 639, 40},  // kept on the screen
      {1, -20, 100, 3, 8},  // a start left of the screen is taken as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.x0) + "-" + std::to_string(c.x1) +
                 " at " + std::to_string(c.litX));
    PrintRig rig;
    rig.machine.graphics.setPixel(c.litX, 0, 7);
    setDotSize(rig.p, c.size);
    // The height 24 / size is exactly one band, so the single header count shows the width rules
    // alone.
    hardcopy(rig.p, c.x0, 0, c.x1, 24 / c.size);
    const Printout out = readBack(rig.printed(), false);
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_EQ(out.headerDots.size(), 1u);
    EXPECT_EQ(out.headerDots[0], c.dots);
  }
}

TEST(Hardcopy, AnEmptyRectanglePrintsOnlyTheFrame) {
  PrintRig rig;
  drawPattern(rig.machine.graphics);
  hardcopy(rig.p, 100, 0, 50, 400);  // no width: every band is blank
  const Printout out = readBack(rig.printed(), false);
  ASSERT_TRUE(out.ok) << out.error;
  for (int dots : out.headerDots) EXPECT_EQ(dots, 0);
  // With no lines to print, only the start and end strings remain.
  hardcopy(rig.p, 0, 200, 640, 200);  // no height: no band at all
  EXPECT_EQ(rig.printed(),
            "\x1bT18\x1b"
            "A\r\n");
}

// The corners are the extreme 32-bit values, whose difference does not fit in 32 bits. The result
// must equal a print of the full screen: 17 bands, with pixel (639, 399) at pin 15 of the last
// one.
TEST(Hardcopy, RectanglesFarOffTheScreenStayOnIt) {
  PrintRig rig;
  rig.machine.graphics.setPixel(639, 399, 7);
  setDotSize(rig.p, 1);
  hardcopy(rig.p, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  const Printout out = readBack(rig.printed(), false);
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(out.headerDots.size(), 17u);
  EXPECT_EQ(out.headerDots.back(), 640);
  EXPECT_TRUE(out.dots[399][639]);

  // A band sent on its own, before any size is chosen and wider than a line.
  PrintRig lone;
  lone.p.hardcopy.dotSize = 0;
  lone.machine.graphics.setPixel(639, 0, 1);
  printBand(lone.p, 600, 0, 4000);
  printBand(lone.p, -5, 390, 640);
  const std::string bytes = lone.printed();
  EXPECT_EQ(bytes.substr(0, 12),
            "\x1b"
            "F0000\x1bJ0080");
  // The first band is cut to pixels 600 to 639 and, with no size chosen, printed at size 2: a
  // 12-byte header, 80 columns of three bytes and a line end. The second is black and adds only
  // its line end.
  EXPECT_EQ(bytes.size(), 12 + 80 * 3 + 2 + 2u);
}

TEST(Hardcopy, LinesBelowTheScreenPrintBlack) {
  for (int size : {1, 2, 4}) {
    PrintRig rig;
    for (int k = 0; k < 3; ++k) {
      for (int o = GraphicsMemory::kVisibleBytes; o < GraphicsMemory::kPlaneBytes; ++o) {
        rig.machine.graphics.plane[k][o] = 0xFF;
      }
    }
    setDotSize(rig.p, size);
    hardcopy(rig.p, 0, 0, 636, 400);
    const Printout out = readBack(rig.printed(), false);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.headerDots.back(), 0) << "size " << size;
  }
}

TEST(Hardcopy, OnlyExactlyEscPChoosesEscP) {
  struct Case {
    std::vector<std::string> environment;
    bool escP;
  };
  const Case cases[] = {
      {{}, false},
      {{"PRINTER=ESC/P"}, true},
      {{"PRINTER=esc/p"}, false},
      {{"PRINTER=ESC/P2"}, false},
      {{"PRINTER=ESC/P "}, false},
      {{"PRINTERS=ESC/P"}, false},
      {{"printer=ESC/P"}, false},
      {{"PRINTER=" + std::string(200, 'x')}, false},
      {{"PRINTER=x", "PRINTER=ESC/P"}, false},  // the first match counts
      {{"", "PRINTER=ESC/P"}, false},           // past the block's end
      {{"PATH=/bin", "PRINTER=ESC/P"}, true},
  };
  for (const Case& c : cases) {
    // A new rig for each case, since the command set stays chosen after the first hardcopy.
    PrintRig rig;
    rig.machine.environment = c.environment;
    rig.machine.graphics.setPixel(0, 0, 1);
    hardcopy(rig.p, 0, 0, 8, 12);
    const std::string bytes = rig.printed();
    // The start strings of the two sets differ, so reading with the wrong one fails at once.
    EXPECT_TRUE(readBack(bytes, c.escP).ok)
        << (c.environment.empty() ? "(empty)" : c.environment.back());
  }
}

TEST(Hardcopy, TheSetIsChosenOnceAndTheSizeDefaultsToTwo) {
  PrintRig rig;
  rig.machine.environment = {"PRINTER=ESC/P"};
  rig.machine.graphics.setPixel(0, 0, 1);
  hardcopy(rig.p, 0, 0, 8, 400);
  EXPECT_EQ(rig.p.hardcopy.dotSize, 2);
  const Printout first = readBack(rig.printed(), true);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.headerDots.size(), 34u);
  // With PRINTER gone, a second look at the environment would give the default set, and the ESC/P
  // reading below would fail.
  rig.machine.environment = {};
  hardcopy(rig.p, 0, 0, 8, 400);
  EXPECT_TRUE(readBack(rig.printed(), true).ok);
}

// The result counts the value and its NUL, so an empty value gives 1 and stays distinct from 0 for
// a missing name. A 97-character value just fills the 98-byte buffer; one of 98 gives 0 and an
// empty string, although the buffer still held the previous value.
TEST(EnvGet, CopiesTheValueOfTheFirstExactName) {
  PrintRig rig;
  rig.machine.environment = {"PRINTERX=a",
                             "PRINTER=ESC/P",
                             "PRINTER=later",
                             "EMPTY=",
                             "LONG=" + std::string(97, 'v'),
                             "LONGER=" + std::string(98, 'v')};
  char buffer[98];
  EXPECT_EQ(envGet(rig.p, "PRINTER", buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "ESC/P");
  EXPECT_EQ(envGet(rig.p, "EMPTY", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(envGet(rig.p, "LONG", buffer, sizeof buffer), 98);
  EXPECT_EQ(std::string(buffer), std::string(97, 'v'));
  EXPECT_EQ(envGet(rig.p, "LONGER", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(envGet(rig.p, "printer", buffer, sizeof buffer), 0);
  EXPECT_EQ(envGet(rig.p, "PRINT", buffer, sizeof buffer), 0);
}

TEST(SetDotSize, OnlyOneToFour) {
  PrintRig rig;
  // A refused number leaves the size as it was, here still 0. Even 24 is refused, though it
  // divides the pins evenly.
  for (int n : {0, 5, -1, 24}) {
    setDotSize(rig.p, n);
    EXPECT_EQ(rig.p.hardcopy.dotSize, 0) << n;
  }
  for (int n : {1, 2, 3, 4}) {
    setDotSize(rig.p, n);
    EXPECT_EQ(rig.p.hardcopy.dotSize, n);
  }
}

// "y" prints at the size already set, or at 2 when none is; a digit from 1 to 4 sets the size and
// prints. The other keys tried here print nothing and keep the old size.
TEST(HardcopyCommand, TheAnswerToTheSizeQuestion) {
  struct Case {
    TypedKey key;
    int sizeBefore;
    bool prints;
    int sizeAfter;
  };
  const Case cases[] = {
      {TypedKey{kKeyN}, 0, false, 0}, {TypedKey{kKeyQ}, 3, false, 3},
      {digitKey(5), 0, false, 0},     {digitKey(0), 1, false, 1},
      {TypedKey{kKeyY}, 0, true, 2},  {TypedKey{kKeyY, pc98::kShift}, 3, true, 3},
      {digitKey(1), 0, true, 1},      {digitKey(4), 2, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.number);
    PrintRig rig;
    rig.p.hardcopy.dotSize = static_cast<int16_t>(c.sizeBefore);
    rig.p.view.rowWidth = 600;
    // Both pixels lie in the last byte column, 632 to 639, so sizes 1 to 3 send the full 640
    // pixels. Size 4 stops at pixel 607 and misses both, leaving its first band blank.
    rig.machine.graphics.setPixel(635, 0, 1);  // inside the timeline area
    rig.machine.graphics.setPixel(636, 0, 1);  // in the width raised to 640
    rig.host.script.push_back(c.key);
    hardcopyCommand(rig.p, rig.p.view.rowWidth + 36);
    EXPECT_TRUE(rig.saw("\nhardcopy size? < (1,2,3,4,y,n)\a"));
    // Checked before the cases part, because the graphics must be on display after a refusal as
    // well as after a print.
    EXPECT_TRUE(rig.machine.graphics.shown);
    EXPECT_EQ(rig.p.hardcopy.dotSize, c.sizeAfter);
    const std::string bytes = rig.printed();
    EXPECT_EQ(rig.saw("\n\e[5m*****ハードコピー中 ******\e[m"), c.prints);
    if (!c.prints) {
      EXPECT_EQ(bytes, "");
      continue;
    }
    const Printout out = readBack(bytes, false);
    ASSERT_TRUE(out.ok) << out.error;
    const int n = c.sizeAfter;
    // Rounds up to whole bands: at size 4 a band is 6 lines, and 405 / 6 gives 67.
    EXPECT_EQ(static_cast<int>(out.headerDots.size()), (400 + 24 / n - 1) / (24 / n));
    // 636 pixels, raised to 640 (and cut to 608 at size 4).
    EXPECT_EQ(out.headerDots[0], n == 4 ? 0 : 640 * n);
    EXPECT_EQ(rig.console.back(), '\a');
  }
}

}  // namespace
}  // namespace tapvue::devicestest
