// One line of a GNU Unifont .hex file, "CODE:BITMAP": the code point in up to
// eight hexadecimal digits, then 32 digits for an 8 x 16 glyph or 64 for a
// 16 x 16 one, top row first, the leftmost pixel in the highest bit. Shared
// by the screen's font and the build tool that compiles the glyphs the text
// screen can show.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc98 {

inline int hexFontDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code point and glyph of a line (width 8 or 16, 16 rows); false for a
// line that is not "CODE:BITMAP".
inline bool parseHexFontLine(std::string_view line, char32_t& code, int& width, uint16_t rows[16]) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 8) return false;
  uint32_t cp = 0;
  for (size_t i = 0; i < colon; ++i) {
    const int v = hexFontDigit(line[i]);
    if (v < 0) return false;
    cp = cp << 4 | static_cast<uint32_t>(v);
  }
  std::string_view bits = line.substr(colon + 1);
  while (!bits.empty() && (bits.back() == '\r' || bits.back() == ' ')) bits.remove_suffix(1);
  int digitsPerRow;
  if (bits.size() == 32) {
    width = 8, digitsPerRow = 2;
  } else if (bits.size() == 64) {
    width = 16, digitsPerRow = 4;
  } else {
    return false;
  }
  for (int r = 0; r < 16; ++r) {
    uint16_t row = 0;
    for (int d = 0; d < digitsPerRow; ++d) {
      const int v = hexFontDigit(bits[static_cast<size_t>(r * digitsPerRow + d)]);
      if (v < 0) return false;
      row = static_cast<uint16_t>(row << 4 | v);
    }
    rows[r] = row;
  }
  code = cp;
  return true;
}

}  // namespace pc98
