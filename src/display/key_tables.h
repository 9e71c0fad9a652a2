// Key-code character tables: the glyphs drawn above a key's tick, from the
// built-in tables or a driver conversion table, under the special-key state.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

extern const uint8_t builtinKeyTable[128];
extern const uint8_t builtinKanaTable[52];

constexpr int kMaxLabelGlyphs = 10;
struct GlyphList {
  int count = 0;
  uint8_t code[kMaxLabelGlyphs] = {};
};

// The glyphs of a key code and the colour to draw them in (colour is updated).
GlyphList keyGlyphs(const Program& p, uint8_t code, int& colour);
GlyphList driverKeyGlyphs(const Program& p, uint8_t code, int shiftBits);

}  // namespace tapvue
