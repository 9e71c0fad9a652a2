// Key-code character tables: the glyphs drawn above a key's tick, from the
// built-in tables or a driver conversion table, under the special-key state.
#pragma once

#include <cstdint>

#include "display/display_state.h"

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

extern const uint8_t builtinKeyTable[128];
extern const uint8_t builtinKanaTable[52];

constexpr int kMaxLabelGlyphs = 10;
struct GlyphList {
  int count = 0;
  uint8_t code[kMaxLabelGlyphs] = {};
};

// The glyphs of a key code pressed under the special keys `modifierState`
// (the renderer's), and the colour to draw them in (colour is updated).
GlyphList keyGlyphs(const KeyTables& tables, const pc98::Machine& machine, uint16_t modifierState,
                    uint8_t code, int& colour);
// The glyphs of a key code in the driver's conversion table set in use, for
// the special keys `shiftBits`.
GlyphList driverKeyGlyphs(const KeyTables& tables, const pc98::Machine& machine, uint8_t code,
                          int shiftBits);

}  // namespace tapvue
