// The timeline row renderer and the ruler.
#pragma once

#include <cstdint>

#include "data/data_state.h"

namespace tapvue {

struct Program;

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
// draw, which begins the next row.
struct RowDrawn {
  int32_t skipped = 0;
  KeyRecord next;
};

// floor(a * b / c) with the product in 32 bits and the quotient kept to 16
// bits: a time offset to a pixel column and back. Callers keep the quotient
// below 65536; a divisor of 0 (never passed) gives FFFFh instead of a fault.
inline uint16_t mulDiv(uint16_t a, uint16_t b, uint16_t c) {
  if (c == 0) return 0xFFFF;
  return static_cast<uint16_t>(static_cast<uint32_t>(a) * b / c);
}

// Draws one row at baseline y from the records of `source`, and moves
// rowStartTime to the next row's left edge (unless the data ended). The bell
// sounds at the end of the data.
RowDrawn drawRow(Program& p, RecordSource& source, int y);
// The left edge that drawRow gives a row drawn from rowStartTime whose first
// record lies at `firstTime`: rowStartTime moved on by the empty rows skipped
// before that record. A row start remembered after a row holds the time
// before those rows, since only drawing the row counts and labels them.
int32_t rowLeftEdge(const Program& p, int32_t firstTime);
// The ruler of the current rowStartTime and scale, at baseline y.
void drawRuler(Program& p, int y);
// Draws the glyphs of a key code's label from column cursor - 4 on, top line
// y - 25; returns the cursor moved past them.
int drawKeyLabel(Program& p, uint8_t code, int cursor, int y, int colour);
// Keeps modifierState: 70h-74h set, F0h-F4h clear bits 0-4.
void trackModifiers(Program& p, uint8_t code);

}  // namespace tapvue
