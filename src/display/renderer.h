// The timeline row renderer and the ruler.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

// floor(a * b / c) with the product in 32 bits and the quotient kept to 16
// bits: a time offset to a pixel column and back. Callers keep the quotient
// below 65536; a divisor of 0 (never passed) gives FFFFh instead of a fault.
inline uint16_t mulDiv(uint16_t a, uint16_t b, uint16_t c) {
  if (c == 0) return 0xFFFF;
  return static_cast<uint16_t>(static_cast<uint32_t>(a) * b / c);
}

// Rows skipped before this row (0 when none), or -1 at the end of the data.
// Draws one row at baseline y and leaves the reader at the first record of
// the next row and rowStartTime at that row's left edge (unless -1). The bell
// sounds at the end of the data.
int32_t drawRow(Program& p, int y);
// The left edge that drawRow gives the row it draws next from the drawing
// position: rowStartTime moved on by the empty rows it skips before that
// row's first record. A row start remembered after a row holds the time
// before those rows, since only drawing the row counts and labels them. The
// reader is put back where it stood.
int32_t rowLeftEdge(Program& p);
// The ruler of the current rowStartTime and scale, at baseline y.
void drawRuler(Program& p, int y);
// Draws the glyphs of a key code's label from column cursor - 4 on, top line
// y - 25; returns the cursor moved past them.
int drawKeyLabel(Program& p, uint8_t code, int cursor, int y, int colour);
// Keeps modifierState: 70h-74h set, F0h-F4h clear bits 0-4.
void trackModifiers(Program& p, uint8_t code);

}  // namespace tapvue
