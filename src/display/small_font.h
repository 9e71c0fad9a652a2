// The built-in small font (233 glyphs of 8 x 16) and glyph drawing straight
// into the colour planes.
#pragma once

#include <cstdint>

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

constexpr int kFontGlyphs = 233;
// The font table: the count byte, then 16 bytes per glyph, top line first,
// bit 7 the leftmost pixel. The glyph of code c starts at 1 + 16 * c.
extern const uint8_t kSmallFont[1 + 16 * kFontGlyphs];

// Paints the 8 x 16 cell with its top-left pixel at (x, y): the glyph's pixels
// in the foreground colour, the others in the background colour (colour
// numbers 0 to 7); pixels outside the cell keep their colour. Codes past the
// font draw nothing, and so do positions off the screen's columns. A cell
// reaching past column 639 is cut at the line's end; lines past the plane's
// last byte are not drawn.
void drawGlyph(pc98::Machine& machine, int x, int y, int code, int foreground, int background);

}  // namespace tapvue
