// The timeline row renderer and the ruler.
#pragma once

#include <cstdint>

#include "data/data_state.h"
#include "display/display_state.h"

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

// What the renderer draws with: its own state, the key tables the labels come
// from, the graphics memory and library, and the machine beneath them. A set
// of references, passed by value.
struct RenderTarget {
  Renderer& renderer;
  const KeyTables& keyTables;
  GraphicsPrimitives& gmem;
  GraphicsLibrary& lio;
  pc98::Machine& machine;
};

// A row as the view lays it out: the time of its left edge, the time scale
// (`ticks` over `width` pixels; fewer than 1 tick count as 1), the distance
// between row baselines and the top line of the window the row is in.
struct RowFrame {
  int32_t startTime = 0;
  int ticks = 300;
  int width = 600;
  int height = 50;
  int windowTop = 0;
};

// Where the records of a row come from: the view hands them out one at a
// time, whole. Asking for the next record tells that the one before it was
// drawn.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // False when the data has ended for display.
  virtual bool next(KeyRecord& record) = 0;
};

// What drawing a row came to: the rows skipped before it (0 when none), or -1
// when the data ended in it; otherwise `next` is the first record it did not
// draw, which begins the next row. `rowStartTime` is the start time to draw
// the next row from, the left edge after this row; when the data ended in
// it, this row's own left edge (after the rows skipped before it).
struct RowDrawn {
  int32_t skipped = 0;
  KeyRecord next;
  int32_t rowStartTime = 0;
};

// floor(a * b / c) with the product in 32 bits and the quotient kept to 16
// bits: a time offset to a pixel column and back. Callers keep the quotient
// below 65536; a divisor of 0 (never passed) gives FFFFh instead of a fault.
inline uint16_t mulDiv(uint16_t a, uint16_t b, uint16_t c) {
  if (c == 0) return 0xFFFF;
  return static_cast<uint16_t>(static_cast<uint32_t>(a) * b / c);
}

// Draws the row of `row` at baseline y from the records of `source`. The bell
// sounds at the end of the data.
RowDrawn drawRow(RenderTarget p, RecordSource& source, const RowFrame& row, int y);
// The left edge that drawRow gives a row drawn from row.startTime whose first
// record lies at `firstTime`: the start moved on by the empty rows skipped
// before that record. A row start remembered after a row holds the time
// before those rows, since only drawing the row counts and labels them.
int32_t rowLeftEdge(const RowFrame& row, int32_t firstTime);
// The ruler of row.startTime and the row's scale, at baseline y.
void drawRuler(RenderTarget p, const RowFrame& row, int y);
// Draws the glyphs of a key code's label from column cursor - 4 on, top line
// y - 25; returns the cursor moved past them.
int drawKeyLabel(RenderTarget p, uint8_t code, int cursor, int y, int colour);
// Keeps modifierState: 70h-74h set, F0h-F4h clear bits 0-4.
void trackModifiers(Renderer& renderer, uint8_t code);

}  // namespace tapvue
