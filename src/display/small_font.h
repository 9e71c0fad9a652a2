// The built-in small font (233 glyphs of 8 x 16) and glyph drawing straight
// into the colour planes.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

constexpr int kFontGlyphs = 233;
// The font table: the count byte, then 16 bytes per glyph, top line first.
extern const uint8_t kSmallFont[1 + 16 * kFontGlyphs];

void drawGlyph(Program& p, int x, int y, int code, int foreground, int background);

}  // namespace tapvue
