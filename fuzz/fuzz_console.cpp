// Fuzz target of the console: any bytes that a child program, a title or a
// file name puts on the text screen (ANSI sequences, Shift-JIS pairs, control
// codes) leave a whole screen: the cursor on it, and no half of a double-byte
// character without its other half.
#include <stdlib.h>

#include <cstdint>
#include <string_view>

#include "pc98/screen_image.h"
#include "pc98/text_screen.h"

namespace {

void checkScreen(const pc98::TextScreen& s) {
  using Cell = pc98::TextCell;
  if (s.cursorRow < 0 || s.cursorRow >= s.kRows || s.cursorColumn < 0 ||
      s.cursorColumn > s.kColumns)
    abort();
  for (int r = 0; r < s.kRows; ++r) {
    for (int c = 0; c < s.kColumns; ++c) {
      const Cell& cell = s.cell[r][c];
      if (cell.kind == Cell::kLeftHalf) {
        if (c + 1 >= s.kColumns || s.cell[r][c + 1].kind != Cell::kRightHalf ||
            s.cell[r][c + 1].code != cell.code)
          abort();
      } else if (cell.kind == Cell::kRightHalf) {
        if (c == 0 || s.cell[r][c - 1].kind != Cell::kLeftHalf) abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc98::TextScreen screen;
  pc98::Console console(screen);
  // In pieces, as a child's output comes in reads of any size.
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (size_t piece = 1; at < all.size(); piece = piece * 2 + 1) {
    const std::string_view part = all.substr(at, piece);
    console.write(part);
    at += part.size();
    checkScreen(screen);
  }
  (void)pc98::textScreenUtf8(screen);
  return 0;
}
