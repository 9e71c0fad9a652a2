// Cut-and-write at the cursor, from the first screen as the command loop
// draws it: the stretch between the cursor times of "c" and "w" as written
// into the output file, byte for byte, the name prompt over the bottom of the
// screen, cleared for it and drawn again after it, and the time of the top
// row that the menu's tape jump takes. Rows after a stretch without records begin later
// than the row start remembered for them; the times come from the rows as
// they are drawn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/cut_write.h"
#include "display/renderer.h"
#include "viewer/option_menu.h"
#include "viewer/viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::charStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::sjis;
using viewertest::ViewerRig;
using Bytes = std::vector<uint8_t>;

Bytes unit(uint8_t code, uint16_t value) {
  return {code, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// Presses of the key 1Eh every 0.4 s from `from` to `to` (ticks).
void pressesEvery40(Recording& r, int32_t from, int32_t to) {
  for (int32_t t = from; t <= to; t += 40) r.record(t, 0x1E);
}
// The units of those presses shifted by `shift`, as the output holds them.
Bytes shiftedPresses(int32_t from, int32_t to, int32_t shift) {
  Bytes b;
  for (int32_t t = from; t <= to; t += 40) {
    const Bytes u = unit(0x1E, static_cast<uint16_t>(t - shift));
    b.insert(b.end(), u.begin(), u.end());
  }
  return b;
}

// Keys every 0.4 s from 50.10 s: the first screen skips 16 rows and its top
// row begins at 48 s.
Recording keysFrom50s() {
  Recording r;
  pressesEvery40(r, 5010, 7000);
  return r;
}

// A place of the cursor on the first screen: a row and ticks into it (rows
// of 3.00 s over 600 pixels, two pixels a tick).
struct Place {
  int row;
  int ticks;
};

struct StretchCase {
  const char* name;
  std::vector<uint8_t> units;  // the input's data area
  Place cut;
  Place write;
  Bytes written;  // the output's record units
};

void placeCursor(ViewerRig& rig, Place at) {
  rig.p.view.cursorState = CursorState::kShown;
  rig.p.view.cursorY = static_cast<int16_t>(25 + at.row * rig.p.view.rowHeight);
  rig.p.view.cursorX = static_cast<int16_t>(36 + at.ticks * 2);
}

Bytes fileBytes(ViewerRig& rig, const std::string& name) {
  std::ifstream in(rig.machine.dos.hostPath(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<StretchCase> stretchCases() {
  std::vector<StretchCase> cases;
  // The example: the stretch from the top row's left edge (48 s) to two
  // rows down (54 s) begins 2.10 s into the output, with 1E D2 00.
  cases.push_back({"from the top row after skipped rows",
                   keysFrom50s().units,
                   {0, 0},
                   {2, 0},
                   shiftedPresses(5010, 5370, 4800)});
  cases.push_back({"within the row after skipped rows",
                   keysFrom50s().units,
                   {0, 40},
                   {0, 250},
                   shiftedPresses(5010, 5050, 4840)});
  {
    // A key at 1.00 s, then the keys from 50.10 s: row 1 begins at 48 s.
    // A stretch from 2.00 s in row 0 to 50.50 s in row 1 spans the skip.
    Recording r;
    r.record(100, 0x1D);
    pressesEvery40(r, 5010, 7000);
    cases.push_back(
        {"across the skipped rows", r.units, {0, 200}, {1, 250}, shiftedPresses(5010, 5050, 200)});
  }
  {
    // A cut starting just after a 7Dh record whose two units do not begin
    // with FEh: read as records, the first would have the tick 2040h.
    Recording r;
    r.record(100, 0x1D);
    r.record(150, 0x7D);
    r.units.insert(r.units.end(), {0x00, 0x40, 0x20, 0x20, 0x50, 0x60});
    r.record(200, 0x1E);
    r.record(205, 0x9E);
    r.record(400, 0x1F);
    Bytes written = unit(0x1E, 40);
    const Bytes release = unit(0x9E, 45);
    written.insert(written.end(), release.begin(), release.end());
    cases.push_back({"just after a 7Dh record", r.units, {0, 160}, {0, 250}, written});
  }
  {
    // The same with the label unit of a 7Ch and the digit unit of a 7Fh.
    Recording r;
    r.record(100, 0x7C);
    r.units.insert(r.units.end(), {0x00, 'x', 0x7F});
    r.record(120, 0x7F);
    r.units.insert(r.units.end(), {0x41, 0x03, 0x7F});
    r.record(200, 0x1E);
    cases.push_back(
        {"just after 7Ch and 7Fh records", r.units, {0, 130}, {0, 250}, unit(0x1E, 70)});
  }
  return cases;
}

TEST(CutAtCursor, WritesTheStretchBetweenTheCursorTimes) {
  for (const StretchCase& c : stretchCases()) {
    SCOPED_TRACE(c.name);
    ViewerRig rig(c.units);
    drawRows(rig.p, rig.p.view.rowsPerWindow);
    placeCursor(rig, c.cut);
    cutOrWriteAtCursor(rig.p, 'c');
    placeCursor(rig, c.write);
    // The proposed name, then an empty title.
    rig.host.script = {charStep('\r'), charStep('\r')};
    cutOrWriteAtCursor(rig.p, 'w');
    endOutput(rig.p.machine, rig.p.cut, rig.p.control.inputHandle);
    EXPECT_TRUE(rig.host.script.empty());
    const Bytes out = fileBytes(rig, "A:\\REC.TQA");
    // The magic, the units, and a trailer of 4 + 2 + 1 + 2 bytes.
    ASSERT_GE(out.size(), 3u + 9u);
    EXPECT_EQ(Bytes(out.begin() + 3, out.end() - 9), c.written);
  }
}

// The graphics planes, all three.
Bytes planesOf(const pc98::Machine& m) {
  Bytes b;
  for (const auto& plane : m.graphics.plane) b.insert(b.end(), plane, plane + sizeof plane);
  return b;
}

// Whether the bottom 100 lines of every plane are black.
bool bottomBlack(const pc98::Machine& m) {
  constexpr int kLine = pc98::GraphicsMemory::kBytesPerLine;
  for (const auto& plane : m.graphics.plane) {
    for (int at = 300 * kLine; at < 400 * kLine; ++at)
      if (plane[at] != 0) return false;
  }
  return true;
}

// The first write asks for the output's name over the bottom of the screen,
// cleared for the prompt, and draws the rows it covered again afterwards; a
// write to the output already open asks nothing and leaves the picture as
// it is.
TEST(CutAtCursor, TheNamePromptStandsOnAClearedBottomThatIsDrawnAgain) {
  ViewerRig rig(keysFrom50s());
  std::vector<bool> bottomBlackAtWaits;
  rig.host.onWait = [&bottomBlackAtWaits](pc98::Machine& m) {
    bottomBlackAtWaits.push_back(bottomBlack(m));
  };
  drawRows(rig.p, rig.p.view.rowsPerWindow);
  const Bytes before = planesOf(rig.machine);
  ASSERT_FALSE(bottomBlack(rig.machine)) << "rows are drawn at the bottom";

  placeCursor(rig, {0, 0});
  cutOrWriteAtCursor(rig.p, 'c');
  placeCursor(rig, {2, 0});
  rig.host.script = {charStep('\r')};  // the proposed name
  cutOrWriteAtCursor(rig.p, 'w');
  EXPECT_EQ(bottomBlackAtWaits, std::vector<bool>{true});
  EXPECT_TRUE(planesOf(rig.machine) == before) << "the rows under the prompt are drawn again";
  EXPECT_EQ(rig.p.gmem.textBandTop, 400);

  bottomBlackAtWaits.clear();
  placeCursor(rig, {3, 0});
  cutOrWriteAtCursor(rig.p, 'w');  // no name asked: the script is empty
  EXPECT_TRUE(bottomBlackAtWaits.empty());
  EXPECT_TRUE(planesOf(rig.machine) == before);
  rig.host.script = {charStep('\r')};  // the title
  endOutput(rig.p.machine, rig.p.cut, rig.p.control.inputHandle);
  const Bytes out = fileBytes(rig, "A:\\REC.TQA");
  // Two stretches from the start remembered at 48 s, to 54 s and to 57 s,
  // the second after the first's 6 s.
  Bytes written = shiftedPresses(5010, 5370, 4800);
  const Bytes second = shiftedPresses(5010, 5690, 4800 - 600);
  written.insert(written.end(), second.begin(), second.end());
  ASSERT_GE(out.size(), 3u + 9u);
  EXPECT_EQ(Bytes(out.begin() + 3, out.end() - 9), written);
}

// The screen the stretches above are cut from shows what they say: the top
// row of the example is labelled 48 s, the next rows 51 and 54 s.
TEST(CutAtCursor, TheExamplesScreenBeginsAt48Seconds) {
  ViewerRig rig(keysFrom50s());
  drawRows(rig.p, rig.p.view.rowsPerWindow);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 48);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 75), 51);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 125), 54);
  EXPECT_EQ(positionTime(rig.p, rig.p.view.topRowDepth), 4800);
  // Asking changes nothing of the drawing position.
  const int32_t offset = rig.p.reader.readerOffset;
  const int32_t start = rig.p.view.rowStartTime;
  EXPECT_EQ(positionTime(rig.p, rig.p.view.topRowDepth - 1), 5100);
  EXPECT_EQ(rig.p.reader.readerOffset, offset);
  EXPECT_EQ(rig.p.view.rowStartTime, start);
}

// The menu's tape jump "g" plays from the top row's left edge, 48 s. The
// deck does not answer: CTRL-C ends the wait for the command's acknowledgement, and
// another the wait for the end of the jump.
TEST(CutAtCursor, TheTapeJumpTakesTheTopRowsLeftEdge) {
  ViewerRig rig(keysFrom50s());
  // The first step is typed at the menu's read, each later one at the next
  // look at the keyboard.
  testsupport::ScriptedHost host;
  host.onWait = [&host](pc98::Machine&) { host.typeAtKeyPolls = true; };
  rig.machine.host = &host;
  // A serial line whose far end takes the commands and never answers.
  std::string error;
  ASSERT_TRUE(rig.machine.aux.configure("pty", error)) << error;
  const int deck = ::open(rig.machine.aux.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(deck, 0);
  drawRows(rig.p, rig.p.view.rowsPerWindow);
  rig.takeOutput();
  host.script = {charStep('g'), charStep('\x03'), charStep('\x03')};
  optionMenu(rig.p);
  ::close(deck);
  EXPECT_TRUE(host.script.empty());
  const std::string out = rig.takeOutput();
  EXPECT_NE(out.find(sjis("\nＣＶＣコマンド JP48:0 を実行中です")), std::string::npos) << out;
  EXPECT_EQ(out.find(sjis("対応するビデオ記録が有りませんので無視します")), std::string::npos);
}

}  // namespace
}  // namespace tapvue
