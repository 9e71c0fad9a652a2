// The timeline row renderer and the ruler.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

inline uint16_t mulDiv(uint16_t a, uint16_t b, uint16_t c) {
  return static_cast<uint16_t>(static_cast<uint32_t>(a) * b / c);
}

// Rows skipped before this row (0 when none), or -1 at the end of the data.
int32_t drawRow(Program& p, int y);
void drawRuler(Program& p, int y);
int drawKeyLabel(Program& p, uint8_t code, int cursor, int y, int colour);
void trackModifiers(Program& p, uint8_t code);

}  // namespace tapvue
