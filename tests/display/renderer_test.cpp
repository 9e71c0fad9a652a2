// The row renderer and the ruler, checked on the colour planes with records
// read from small recordings.
#include "display/renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "data/reader.h"
#include "display/graphics_library.h"
#include "display/key_tables.h"
#include "display/small_font.h"
#include "platform/driver_services.h"
#include "program.h"
#include "support/test_support.h"
#include "viewer/view.h"

namespace tapvue {
namespace {

constexpr int kBlack = 0, kBlue = 1, kCyan = 5, kYellow = 6, kWhite = 7;

using Units = std::vector<uint8_t>;
Units key(uint8_t code, uint16_t tick) {
  return {code, static_cast<uint8_t>(tick), static_cast<uint8_t>(tick >> 8)};
}
Units unit(uint8_t a, uint8_t b, uint8_t c) {
  return {a, b, c};
}
Units operator+(Units a, const Units& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fresh machine and program with the reader opened on a recording of the
// given units (a trailer-kind file without a trailer), the default scale and
// a row start of 0.
class RowRig : public ::testing::Test {
 protected:
  void SetUp() override {
    m.console.onByte = [this](uint8_t b) { bells += b == 0x07; };
    GINIT(p.lio, p.machine);
    GSCREEN(p.lio, p.machine, 3, 1, 0, 1);
  }

  // `trailer`: end the file with the trailer length 0000h, else with the
  // last unit.
  void open(const Units& units, bool trailer = true) {
    Units bytes = Units{0, 0, 0} + units + (trailer ? Units{0, 0} : Units{});
    std::ofstream(dir_ / "ROW.TQD", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    dir_.mount(m);
    const int handle = m.dos.open("A:\\ROW.TQD", pc98::Dos::kRead);
    ASSERT_GT(handle, 0);
    openReader(readerOf(p), handle, 3, static_cast<int32_t>(3 + units.size()));
    p.reader.timeHigh = 0;
    p.view.rowStartTime = 0;
  }

  int colour(int x, int y) const { return m.graphics.colourAt(x, y); }

  // The 8 x 16 cell at (x, top) shows glyph `code` in fg on bg (in its first
  // `lines` pixel lines, where later drawing covers the rest).
  void expectGlyph(int x, int top, uint8_t code, int fg, int bg, const char* what = "",
                   int lines = 16) {
    bool lit = false;
    for (int i = 0; i < lines; ++i) {
      const uint8_t bits = kSmallFont[1 + 16 * code + i];
      lit |= bits != 0;
      for (int j = 0; j < 8; ++j) {
        const int want = (bits & (0x80 >> j)) ? fg : bg;
        ASSERT_EQ(colour(x + j, top + i), want)
            << what << " glyph " << std::hex << int(code) << " pixel " << std::dec << j << "," << i
            << " of the cell at " << x << "," << top;
      }
    }
    if (code != 0x20) {
      EXPECT_TRUE(lit) << "glyph " << std::hex << int(code) << " is empty";
    }
  }
  void expectText(int x, int top, const std::string& text, int fg, int bg, int lines = 16) {
    for (size_t i = 0; i < text.size(); ++i) {
      expectGlyph(x + 8 * static_cast<int>(i), top, static_cast<uint8_t>(text[i]), fg, bg,
                  text.c_str(), lines);
    }
  }
  // A vertical line from y1 to y2 (either order) in one colour.
  void expectColumn(int x, int y1, int y2, int want) {
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) {
      ASSERT_EQ(colour(x, y), want) << "at " << x << "," << y;
    }
  }
  void expectRow(int x1, int x2, int y, int want) {
    for (int x = x1; x <= x2; ++x) ASSERT_EQ(colour(x, y), want) << "at " << x << "," << y;
  }
  bool cellIsBlack(int x, int top, int lines = 16) const {
    for (int i = 0; i < lines; ++i)
      for (int j = 0; j < 8; ++j)
        if (colour(x + j, top + i) != kBlack) return false;
    return true;
  }
  // The record the reader delivers next, and its time.
  int32_t nextTime(uint8_t& code) {
    KeyRecord r;
    EXPECT_EQ(readNext(readerOf(p), r), 0);
    code = r.code;
    return r.time;
  }

  pc98::Machine m;
  Program p{m};
  int bells = 0;
  testsupport::TempDrive dir_;
};

constexpr int y = 100;  // the baseline of the rows drawn
// An up tick reaches y - 10, the last line of the label cells above it: a
// label drawn after its tick covers that top pixel, so ticks are checked from
// y to y - 9.

TEST_F(RowRig, AKeyPressAndRelease) {
  open(key(0x1D, 100) + key(0x9D, 120) + key(0x1D, 400));
  EXPECT_EQ(drawNextRow(p, y), 0);
  expectColumn(236, y, y - 9, kYellow);
  expectGlyph(232, y - 25, 'a', kWhite, kBlack);
  expectColumn(276, y, y + 10, kYellow);
  EXPECT_EQ(colour(276, y - 1), kBlack);
  EXPECT_EQ(colour(276, y + 11), kBlack);
  // The full axis, the row's time label straddling it.
  expectRow(36, 235, y, kWhite);
  expectRow(237, 275, y, kWhite);
  expectRow(277, 635, y, kWhite);
  EXPECT_EQ(colour(636, y), kBlack);
  expectText(0, y - 8, "   0", kWhite, kBlack);
  // The next row starts one row length on, with the record at 400.
  EXPECT_EQ(p.view.rowStartTime, 300);
  uint8_t code = 0;
  EXPECT_EQ(nextTime(code), 400);
  EXPECT_EQ(code, 0x1D);
  EXPECT_EQ(bells, 0);
}

TEST_F(RowRig, LabelsAtTheRowStartAndPushedAlong) {
  open(key(0x1D, 0) + key(0x1E, 100) + key(0x1F, 101) + key(0x1D, 300));
  EXPECT_EQ(drawNextRow(p, y), 0);
  expectColumn(36, y, y - 9, kYellow);
  expectGlyph(32, y - 25, 'a', kWhite, kBlack);
  // Two presses 2 pixels apart: the ticks at their columns, the second label
  // after the first one (the second tick pierces the first label's last line).
  expectColumn(236, y, y - 9, kYellow);
  expectColumn(238, y, y - 10, kYellow);
  expectGlyph(232, y - 25, 's', kWhite, kBlack, "", 15);
  expectGlyph(240, y - 25, 'd', kWhite, kBlack);
  EXPECT_EQ(p.view.rowStartTime, 300);
}

TEST_F(RowRig, AFullRowIsCutAtThePressThatFindsNoRoom) {
  // Presses 1 tick (2 pixels) apart from tick 200: the labels run out of room
  // after 25 of them; a release there is still drawn, the next press ends the
  // row.
  Units units;
  for (int i = 0; i < 25; ++i) units = units + key(0x1D, static_cast<uint16_t>(200 + i));
  units = units + key(0x9D, 225) + key(0x1E, 226) + key(0x1D, 290);
  open(units);
  EXPECT_EQ(drawNextRow(p, y), 0);
  expectGlyph(624, y - 25, 'a', kWhite, kBlack);  // the 25th label, at 436 + 8 * 24 - 4
  expectColumn(486, y, y + 10, kYellow);          // the release
  // The press at 226 (column 488) is not drawn; the axis right of it is gone.
  EXPECT_EQ(colour(488, y - 5), kBlack);
  EXPECT_EQ(colour(488, y), kWhite);
  expectRow(489, 635, y, kBlack);
  expectRow(36, 435, y, kWhite);
  expectRow(487, 487, y, kWhite);
  EXPECT_EQ(p.view.rowStartTime, 226);

  // The next row begins with that press, its label showing its time.
  const int y2 = y + 50;
  EXPECT_EQ(drawNextRow(p, y2), -1);
  expectText(0, y2 - 8, "   2", kWhite, kBlack);
  expectColumn(36, y2, y2 - 9, kYellow);
  expectGlyph(32, y2 - 25, 's', kWhite, kBlack);
  expectColumn(36 + 2 * 64, y2, y2 - 9, kYellow);  // the press at 290
}

TEST_F(RowRig, SkippedRowsAreCountedAboveTheRow) {
  struct Case {
    int32_t gapTicks;
    int16_t rowTicks;
    int baseline;
    int32_t result;
    int32_t rowStart;   // after the row
    const char* label;  // the skip label, or "" for none
    int labelTop;
  };
  const Case cases[] = {
      {750, 300, 100, 2, 900, "-2-", 100 - 25 - 8},
      {300, 300, 100, 0, 300, "", 0},  // exactly one row length: an empty row
      {301, 300, 100, 1, 600, "-1-", 67},
      {750, 300, 20, 2, 900, "-2-", 0},  // never above the window
      // The first press's label, at columns 32 to 39, covers the rest.
      {40000, 1, 100, 40000, 40001, "-400", 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gapTicks);
    m.graphics = {};
    open(key(0x1D, static_cast<uint16_t>(c.gapTicks)) + key(0x1D, 60000));
    p.view.rowTicks = c.rowTicks;
    EXPECT_EQ(drawNextRow(p, c.baseline), c.result);
    EXPECT_EQ(p.view.rowStartTime, c.rowStart);
    if (*c.label) {
      // The row's own time label may cover the skip label's lower lines.
      expectText(0, c.labelTop, c.label, kBlack, kCyan, std::min(16, c.baseline - 8 - c.labelTop));
    } else {
      for (int x = 0; x < 640; ++x)
        for (int yy = 0; yy < c.baseline - 8; ++yy) ASSERT_NE(colour(x, yy), kCyan);
    }
  }
}

TEST_F(RowRig, RowTimeLabels) {
  struct Case {
    int32_t rowStart;
    Units units;  // a record in the row
    const char* label;
  };
  const Case cases[] = {
      {12345, key(0x1D, 12346), " 123"},
      {50, key(0x1D, 51), "   0"},
      // Interval 18: 1234567 = 18 * 65536 + 54919.
      {1234567, unit(0xFF, 18, 0) + key(0x1D, 54920), "2345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    m.graphics = {};
    open(c.units);
    p.view.rowStartTime = c.rowStart;
    EXPECT_EQ(drawNextRow(p, y), -1);
    expectText(0, y - 8, c.label, kWhite, kBlack);
  }
}

TEST_F(RowRig, RulerLabelsAndTicks) {
  // 3 s over 600 pixels.
  drawRuler(renderTarget(p), rowFrame(p.view), y);
  expectText(0, y - 8, "   ", kWhite, kBlack);
  // The labels' last line is that of the 1 s ticks' tops.
  for (int i = 0; i <= 3; ++i) {
    expectGlyph(32 + 200 * i, y - 25, '0' + i, kWhite, kBlack, "", 15);
  }
  expectRow(36, 636, y, kWhite);
  EXPECT_EQ(colour(637, y), kBlack);
  expectColumn(56, y - 2, y - 4, kWhite);  // 0.1 s every 20 pixels
  EXPECT_EQ(colour(56, y - 1), kBlack);
  EXPECT_EQ(colour(56, y - 5), kBlack);
  expectColumn(136, y - 1, y - 8, kCyan);  // 0.5 s
  EXPECT_EQ(colour(136, y - 9), kBlack);
  for (int c : {36, 236, 436, 636}) expectColumn(c, y, y - 10, kWhite);  // 1 s
  EXPECT_EQ(colour(236, y - 11), kBlack);

  // 12 s over 600 pixels: the labels 0, 5 and 10 only; no 0.1 s ticks.
  m.graphics = {};
  p.view.rowTicks = 1200;
  drawRuler(renderTarget(p), rowFrame(p.view), y);
  expectGlyph(32, y - 25, '0', kWhite, kBlack, "", 15);
  expectGlyph(282, y - 25, '5', kWhite, kBlack, "", 15);
  expectGlyph(528, y - 25, '1', kWhite, kBlack);
  expectGlyph(536, y - 25, '0', kWhite, kBlack, "", 15);
  EXPECT_TRUE(cellIsBlack(82, y - 25, 15));  // no label at 1 s
  expectRow(36, 536, y, kWhite);
  EXPECT_EQ(colour(537, y), kBlack);
  EXPECT_EQ(colour(41, y - 3), kBlack);
  expectColumn(61, y - 1, y - 8, kCyan);
  expectColumn(86, y - 1, y - 10, kWhite);

  // The ruler's three columns show the digits above the row label's four.
  m.graphics = {};
  p.view.rowTicks = 300;
  p.view.rowStartTime = 1234567;
  drawRuler(renderTarget(p), rowFrame(p.view), y);
  expectText(0, y - 8, "  1", kWhite, kBlack);
}

TEST_F(RowRig, EndOfTheData) {
  open(key(0x1D, 100));
  EXPECT_EQ(drawNextRow(p, y), -1);
  EXPECT_EQ(bells, 1);
  expectColumn(236, y, y - 9, kYellow);
  expectRow(36, 235, y, kWhite);
  expectRow(237, 635, y, kWhite);
  EXPECT_EQ(p.view.rowStartTime, 0);

  // Nothing left: nothing is drawn.
  m.graphics = {};
  EXPECT_EQ(drawNextRow(p, y), -1);
  EXPECT_EQ(bells, 2);
  for (int x = 0; x < 640; ++x)
    for (int yy = 0; yy < 400; ++yy) ASSERT_EQ(colour(x, yy), kBlack);
}

TEST_F(RowRig, TheZeroFillerEndsTheData) {
  open(key(0x1D, 100) + unit(0, 0, 0) + unit(0, 0, 0) + key(0x1D, 200));
  EXPECT_EQ(drawNextRow(p, y), -1);
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(colour(436, y - 5), kBlack);  // the press after the filler is not drawn
}

TEST_F(RowRig, RecordsBeforeTheRowStart) {
  // The very first record lies before the row start: the row keeps only its
  // label, and the next row begins at that record.
  open(key(0x1D, 450) + key(0x1E, 460));
  p.view.rowStartTime = 500;
  EXPECT_EQ(drawNextRow(p, y), 0);
  expectRow(36, 635, y, kBlack);
  expectText(0, y - 8, "   5", kWhite, kBlack);
  EXPECT_EQ(p.view.rowStartTime, 450);
  EXPECT_EQ(drawNextRow(p, y + 50), -1);
  expectColumn(36, y + 50, y + 41, kYellow);

  // A record earlier than the one before it: the axis is erased past the
  // column of the one before.
  m.graphics = {};
  open(key(0x1D, 510) + key(0x1E, 480));
  p.view.rowStartTime = 500;
  EXPECT_EQ(drawNextRow(p, y), 0);
  expectRow(36, 55, y, kWhite);
  expectColumn(56, y, y - 9, kYellow);
  expectRow(57, 635, y, kBlack);
  EXPECT_EQ(p.view.rowStartTime, 480);
}

TEST_F(RowRig, EveryRecordKind) {
  // One record every 20 ticks (40 pixels), from column 76 on.
  const auto at = [](int i) { return static_cast<uint16_t>(20 * (i + 1)); };
  const auto col = [](int i) { return 36 + 40 * (i + 1); };
  open(key(0x78, at(0)) + key(0x79, at(1)) + key(0x7A, at(2)) + key(0xF8, at(3)) +
       key(0x7E, at(4)) +                                     //
       key(0x7D, at(5)) + unit(1, 2, 0xA0) + unit(4, 5, 6) +  // flags 20h + 80h
       key(0x7D, at(6)) + unit(0, 0, 0x60) + unit(0, 0, 0) +  // flags 20h + 40h
       key(0x7D, at(7)) + unit(0, 0, 0x20) + unit(0, 0, 0) +  // flags 20h
       key(0x7D, at(8)) + unit(0, 0, 0xC0) + unit(0, 0, 0) +  // no 20h
       key(0x7F, at(9)) + unit(0, 3, 0) +                     //
       key(0x7C, at(10)) + unit(0, 'Q', 0) +                  //
       unit(0xFD, 0x01, 0xF0) + key(0x1D, at(11)) +           // extended press
       unit(0xFD, 0x01, 0xF0) + key(0x9D, at(12)) +           // extended release
       unit(0xFD, 0x34, 0x12) +                               // a parameter
       key(0x9E, at(13)) + key(0x1D, 400));
  EXPECT_EQ(drawNextRow(p, y), 0);
  for (int i : {0, 1, 2, 3}) {
    const int x = col(i);
    const int want = i == 1 ? kYellow : i == 3 ? kBlue : kWhite;
    SCOPED_TRACE(i);
    expectColumn(x, y + 1, y + 15, want);
    EXPECT_EQ(colour(x + 3, y + 8), want);
    EXPECT_EQ(colour(x - 3, y + 8), want);
    EXPECT_EQ(colour(x, y - 1), kBlack);
  }
  expectColumn(col(4), y + 1, y + 15, kCyan);
  EXPECT_EQ(colour(col(4) - 3, y + 8), kCyan);
  EXPECT_EQ(colour(col(4) + 1, y + 8), kBlack);

  // 7Dh: the L and R labels with up ticks, the down tick, the short stroke.
  expectColumn(col(5), y - 1, y - 9, kBlue);
  expectGlyph(col(5) - 4, y - 25, 'L', kYellow, kBlack);
  expectColumn(col(6), y - 1, y - 9, kBlue);
  expectGlyph(col(6) - 4, y - 25, 'R', kYellow, kBlack);
  expectColumn(col(7), y + 1, y + 10, kBlue);
  EXPECT_EQ(colour(col(7), y - 1), kBlack);
  expectColumn(col(8), y - 4, y + 4, kBlue);
  EXPECT_EQ(colour(col(8), y + 5), kBlack);
  EXPECT_EQ(colour(col(8), y - 5), kBlack);

  // 7Fh: a cross and its digit; 7Ch: its character black on white.
  for (int d : {-3, 3}) {
    EXPECT_EQ(colour(col(9) + d, y + 3), kCyan);
    EXPECT_EQ(colour(col(9) + d, y - 3), kCyan);
  }
  expectGlyph(col(9) - 4, y - 25, '3', kCyan, kBlack);
  expectColumn(col(10), y - 1, y - 9, kYellow);
  expectGlyph(col(10) - 4, y - 25, 'Q', kBlack, kWhite);

  // Extended key records: white ticks, the press labelled in yellow.
  expectColumn(col(11), y - 1, y - 9, kWhite);
  expectGlyph(col(11) - 4, y - 25, 'a', kYellow, kBlack);
  expectColumn(col(12), y + 1, y + 10, kWhite);
  // The parameter record draws nothing (it has the time of the release
  // before it, whose tick is intact).
  EXPECT_EQ(colour(col(12), y - 1), kBlack);

  // A plain release.
  expectColumn(col(13), y + 1, y + 10, kYellow);
  EXPECT_EQ(p.view.rowStartTime, 300);
}

TEST_F(RowRig, UnitsCutOffByTheEndOfTheFile) {
  struct Case {
    uint8_t code;
    int extraBytes;  // of the units that should follow
  };
  for (const Case c : {Case{0x7C, 1}, Case{0x7F, 2}, Case{0x7D, 3}, Case{0x7D, 0}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.code) << " " << c.extraBytes);
    m.graphics = {};
    Units units = key(c.code, 100) + Units(static_cast<size_t>(c.extraBytes), 0x20 | 0x80);
    open(units, false);
    EXPECT_EQ(drawNextRow(p, y), -1);
    EXPECT_TRUE(cellIsBlack(232, y - 25, 15));                      // no glyph
    if (c.code == 0x7C) expectColumn(236, y - 1, y - 10, kYellow);  // no label covers it
    if (c.code == 0x7F) {
      EXPECT_EQ(colour(233, y + 3), kCyan);
    }
    if (c.code == 0x7D) {
      expectColumn(236, y - 4, y + 4, kBlue);
      EXPECT_EQ(colour(236, y - 5), kBlack);
    }
  }
}

TEST_F(RowRig, TheRecordThatEndsARowBeginsTheNextOne) {
  struct Case {
    const char* what;
    Units last;  // the record after the row, at tick 310
  };
  const Case cases[] = {
      {"key press", key(0x1E, 310)},
      {"extended key press", unit(0xFD, 0x01, 0xF0) + key(0x1E, 310)},
      {"after a mark", unit(0xFF, 0, 0) + key(0x1E, 310)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.graphics = {};
    open(key(0x1D, 100) + c.last);
    EXPECT_EQ(drawNextRow(p, y), 0);
    EXPECT_EQ(colour(56, y - 5), kBlack);
    EXPECT_EQ(drawNextRow(p, y + 50), -1);
    const bool extended = c.last.size() == 6 && c.last[0] == 0xFD;
    // Drawn once, as what it is: an extended press has a white tick and a
    // yellow label, a plain one a yellow tick and a white label.
    expectColumn(56, y + 50 - 1, y + 50 - 9, extended ? kWhite : kYellow);
    expectGlyph(52, y + 25, 's', extended ? kYellow : kWhite, kBlack);
    EXPECT_EQ(colour(60, y + 50 - 5), kBlack);
  }
  // Across an interval mark the time stays whole: the row after a skip over
  // interval 1 finds the record at 65536 + 5.
  m.graphics = {};
  open(key(0x1D, 100) + unit(0xFF, 0xFF, 0xFF) + key(0x1E, 5) + key(0x1D, 60000));
  EXPECT_EQ(drawNextRow(p, y), 0);
  EXPECT_EQ(drawNextRow(p, y + 50), 217);
  EXPECT_EQ(p.view.rowStartTime, 300 + 217 * 300 + 300);
  expectColumn(36 + 2 * (65541 - 65400), y + 50, y + 41, kYellow);
}

// A parameter record takes its time from the unit read before it, also when
// it begins a row: here that unit is a release hidden by the filter, so the
// parameter record lies past the first row and begins the second.
TEST_F(RowRig, AParameterRecordThatBeginsARowKeepsItsTime) {
  open(key(0x1D, 100) + key(0x9D, 400) + unit(0xFD, 0x23, 0x01) + key(0x1E, 500) + key(0x1F, 700));
  p.reader.filterFlags = 0x0002;
  EXPECT_EQ(drawNextRow(p, y), 0);
  EXPECT_EQ(p.view.rowStartTime, 300);
  EXPECT_EQ(drawNextRow(p, y + 50), 0);
  EXPECT_EQ(p.view.rowStartTime, 600);
  expectText(0, y + 50 - 8, "   3", kWhite, kBlack);
  expectRow(36, 435, y + 50, kWhite);  // the axis is whole up to the press
  expectColumn(436, y + 50, y + 41, kYellow);

  // The same row drawn again from its remembered start, after other records
  // were read: the parameter record still has the time of the unit before it.
  for (const int32_t before : {3, 12}) {
    SCOPED_TRACE(before);
    m.graphics = {};
    seekTo(p.reader, before, 0);
    KeyRecord other;
    ASSERT_EQ(readNext(readerOf(p), other), 0);
    seekTo(p.reader, 9, 0);  // the parameter record
    p.view.rowStartTime = 300;
    EXPECT_EQ(drawNextRow(p, y + 50), 0);
    EXPECT_EQ(p.view.rowStartTime, 600);
    expectRow(36, 435, y + 50, kWhite);
    expectColumn(436, y + 50, y + 41, kYellow);
  }
}

// The special-key records change the state for the keys after them; a key's
// own label is chosen with the state before it.
TEST_F(RowRig, SpecialKeysSelectTheLabelsOfLaterKeys) {
  std::string path = (dir_ / "t.tables").string();
  std::ofstream(path) << "version 0250h\nset 0\ntable 0 type 1\n1Dh 0\ntable 1 type 1\n1Dh 1\n"
                         "table 9 type 2\n02h \"\"\n";
  std::string error;
  ASSERT_TRUE(m.driver.loadTables(path, error)) << error;
  ASSERT_EQ(driverKeyTable(p.machine, 0, p.keyTables.tableAddress), 0);
  p.keyTables.keyTableMode = KeyTableMode::kDriverTable;
  p.keyTables.modifierMask = 0xFFFF;
  open(key(0x70, 20) + key(0x1D, 40) + key(0xF0, 60) + key(0x1D, 80) + key(0x74, 100) +
       key(0x03, 120) + key(0x02, 121) + key(0x1D, 122) + key(0xF4, 200) + key(0x1D, 400));
  EXPECT_EQ(drawNextRow(p, y), 0);
  expectGlyph(72, y - 25, 0x01, kWhite, kBlack);   // SHIFT, labelled before it is down
  expectGlyph(112, y - 25, '1', kWhite, kBlack);   // the A key with SHIFT
  expectGlyph(192, y - 25, '0', kWhite, kBlack);   // and after its release
  expectGlyph(232, y - 25, 0x18, kWhite, kBlack);  // CTRL, before it is down
  // With CTRL: "no character" gives the built-in one, in magenta ...
  expectGlyph(272, y - 25, '3', 3, kBlack, "", 15);
  // ... an empty string nothing, and the label cursor stays, so the next
  // label follows the one before.
  expectColumn(278, y, y - 10, kYellow);
  expectGlyph(280, y - 25, 'a', 3, kBlack);
  EXPECT_TRUE(cellIsBlack(288, y - 25));
  EXPECT_EQ(p.renderer.modifierState, 0);
}

// The renderer draws from what it is given alone: rows drawn from records
// handed over as values, with a bare machine and the display's own state,
// give the picture, the row times and the row starts that the view gives
// when it draws the same recording through the program and the reader.
TEST_F(RowRig, RowsFromRecordsGivenAsValuesMatchTheView) {
  // Two rows, two rows skipped before the third, and four before the row in
  // which the data ends: that row's start still moves past them.
  const std::vector<std::pair<uint8_t, uint16_t>> keys = {{0x1D, 100},  {0x9D, 120},  {0x1E, 400},
                                                          {0x9E, 450},  {0x1F, 1300}, {0x9F, 1310},
                                                          {0x20, 2900}, {0xA0, 2950}};
  Units units;
  for (auto [code, tick] : keys) units = units + key(code, tick);
  open(units);
  std::vector<int32_t> viewResults, viewStarts;
  for (int row = 0, baseline = 25; row < 8; ++row, baseline += 50) {
    viewResults.push_back(drawNextRow(p, baseline));
    viewStarts.push_back(p.view.rowStartTime);
    if (viewResults.back() < 0) break;
  }

  class Values : public RecordSource {
   public:
    explicit Values(std::vector<KeyRecord> records) : records_(std::move(records)) {}
    bool next(KeyRecord& record) override {
      if (at_ >= records_.size()) return false;
      record = records_[at_++];
      return true;
    }
    void readAgain() { --at_; }  // the record that ended the row begins the next

   private:
    std::vector<KeyRecord> records_;
    size_t at_ = 0;
  };
  std::vector<KeyRecord> records;
  for (auto [code, tick] : keys) {
    KeyRecord r;
    r.code = code;
    r.tick = tick;
    r.time = tick;
    r.length = 3;
    records.push_back(r);
  }
  Values values(records);
  pc98::Machine bare;
  int bareBells = 0;
  bare.console.onByte = [&bareBells](uint8_t b) { bareBells += b == 0x07; };
  Renderer renderer;
  const KeyTables keyTables;
  GraphicsPrimitives gmem;
  GraphicsLibrary lio;
  GINIT(lio, bare);
  GSCREEN(lio, bare, 3, 1, 0, 1);
  RowFrame frame;  // 0 s, 3 s over 600 pixels, rows 50 lines apart from line 0
  std::vector<int32_t> results, starts;
  for (int row = 0, baseline = 25; row < 8; ++row, baseline += 50) {
    const RowDrawn drawn = drawRow({renderer, keyTables, gmem, lio, bare}, values, frame, baseline);
    frame.startTime = drawn.rowStartTime;
    results.push_back(drawn.skipped);
    starts.push_back(drawn.rowStartTime);
    if (drawn.skipped < 0) break;
    values.readAgain();
  }

  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 2, -1}));
  EXPECT_EQ(starts, (std::vector<int32_t>{300, 600, 1500, 2700}));
  EXPECT_EQ(viewResults, results);
  EXPECT_EQ(viewStarts, starts);
  EXPECT_EQ(bareBells, 1);
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(std::memcmp(bare.graphics.plane, m.graphics.plane, sizeof bare.graphics.plane), 0);
  EXPECT_EQ(gmem.rowTimeAtLine, p.gmem.rowTimeAtLine);
  EXPECT_EQ(renderer.modifierState, p.renderer.modifierState);
}

TEST(MulDiv, FloorOfTheProductOverTheDivisor) {
  struct Case {
    uint16_t a, b, c, want;
  };
  const Case cases[] = {
      {100, 600, 300, 200}, {299, 600, 300, 598},
      {1, 1, 3, 0},         {5, 7, 2, 17},
      {0, 600, 300, 0},     {65535, 65535, 65535, 65535},
      {50000, 2, 3, 33333}, {40000, 600, 65535, 366},
      {1, 600, 0, 65535},  // a divisor of 0 never faults
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
  }
}

TEST(TrackModifiers, PressesSetAndReleasesClearTheirBits) {
  // The renderer's own state is all it works on.
  Renderer renderer;
  struct Case {
    uint16_t before;
    uint8_t code;
    uint16_t after;
  };
  const Case cases[] = {
      {0, 0x70, 0x01},    {0, 0x71, 0x02},    {0, 0x72, 0x04},    {0, 0x73, 0x08},
      {0, 0x74, 0x10},    {0x1F, 0xF0, 0x1E}, {0x1F, 0xF2, 0x1B}, {0x1F, 0xF4, 0x0F},
      {0x1F, 0x75, 0x1F}, {0x1F, 0xF5, 0x1F}, {0x00, 0x7C, 0x00}, {0x1F, 0x9D, 0x1F},
      {0x03, 0x70, 0x03}, {0x00, 0xF0, 0x00},
  };
  for (const Case& c : cases) {
    renderer.modifierState = c.before;
    trackModifiers(renderer, c.code);
    EXPECT_EQ(renderer.modifierState, c.after) << std::hex << int(c.code);
  }
}

}  // namespace
}  // namespace tapvue
