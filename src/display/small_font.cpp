// STUB: to be replaced.
#include "display/small_font.h"
namespace tapvue {
const uint8_t kSmallFont[1 + 16 * kFontGlyphs] = {kFontGlyphs};
void drawGlyph(Program&, int, int, int, int, int) {}
}  // namespace tapvue
