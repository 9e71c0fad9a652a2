// The built-in small font and the glyph routine, which paints a whole 8 x 16
// cell straight into the blue, red and green planes.
#include "display/small_font.h"

#include "pc98/machine.h"

namespace tapvue {

// Compiled at build time from small_font.txt by fontc.
const uint8_t kSmallFont[1 + 16 * kFontGlyphs] = {
#include "small_font_table.inc"
};

void drawGlyph(pc98::Machine& machine, int x, int y, int code, int foreground, int background) {
  using pc98::GraphicsMemory;
  if (code < 0 || code >= kSmallFont[0]) return;
  constexpr int kPlaneLines = GraphicsMemory::kPlaneBytes / GraphicsMemory::kBytesPerLine;
  if (x < 0 || x >= GraphicsMemory::kWidth || y < 0 || y > kPlaneLines) return;
  machine.noteWork();

  const uint8_t* glyph = &kSmallFont[1 + 16 * code];
  const int column = x / 8;
  const int shift = x % 8;
  const uint16_t cell = static_cast<uint16_t>(0xFF00 >> shift);
  // A cell that reaches past column 639 is clipped at the end of its line: the
  // byte after the last of a line would be the first of the next line, and
  // the right part of the glyph would show at the left edge one line lower.
  const bool hasSecondByte = column + 1 < GraphicsMemory::kBytesPerLine;

  for (int k = 0; k < 3; ++k) {
    const bool f = (foreground >> k) & 1;
    const bool g = (background >> k) & 1;
    uint8_t* plane = machine.graphics.plane[k];
    for (int i = 0; i < 16; ++i) {
      const int offset = (y + i) * GraphicsMemory::kBytesPerLine + column;
      if (offset >= GraphicsMemory::kPlaneBytes) break;
      const uint16_t bits = static_cast<uint16_t>((glyph[i] << 8) >> shift);
      uint16_t value = 0;  // the cell's new bits
      if (g && f) {
        value = cell;
      } else if (f) {
        value = bits;
      } else if (g) {
        value = static_cast<uint16_t>(~bits & cell);
      }
      plane[offset] = static_cast<uint8_t>((plane[offset] & ~(cell >> 8)) | (value >> 8));
      if (hasSecondByte && offset + 1 < GraphicsMemory::kPlaneBytes) {
        plane[offset + 1] = static_cast<uint8_t>((plane[offset + 1] & ~cell) | value);
      }
    }
  }
}

}  // namespace tapvue
