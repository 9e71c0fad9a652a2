// The virtual 24-pin printer's decoder: a printout's bytes, in the printer's
// own command set or in ESC/P, turned into the dots they put on paper. It
// knows nothing of files or pictures (see print_pages.h for those).
//
// The default set: ESC T nn (line spacing nn/120 inch), ESC F nnnn (print head
// to dot column nnnn), ESC J nnnn (a 24-dot bit image of nnnn columns, 3 bytes
// a column, the top pin of each byte in bit 0), ESC A (line spacing 1/6 inch);
// 160 dots an inch both ways.
// ESC/P: ESC A n (line spacing n/60 inch), ESC 2 (1/6 inch), ESC @ (reset),
// ESC $ nL nH (print head to (nL + 256 nH)/60 inch), ESC * m nL nH (a bit
// image of nL + 256 nH columns; mode 39 is 24 dots at 180 an inch, the top pin
// of each byte in bit 7); 180 dots an inch both ways.
// Both: CR returns the print head to the left edge, LF feeds the paper by the
// line spacing. The set is told by the first command: ESC T, ESC F and ESC J
// belong to the default set, any other to ESC/P. Text is not printed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pc98 {

// A printout as paper: one byte per dot (1 = a dot), row after row. The page
// is as wide as the rightmost dot and as long as the paper fed (or down to the
// lowest dot, if that is further).
struct PrintedPage {
  enum class CommandSet { Unknown, Default, EscP };

  int width = 0;   // dots
  int height = 0;  // dots
  int dotsPerInch = 160;
  CommandSet commandSet = CommandSet::Unknown;
  std::vector<uint8_t> dots;

  bool dot(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           dots[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
  }
};

// Dots beyond these lie off the paper (the widest line of the carriage, and a
// length no printout of a screen comes near) and are dropped.
constexpr int kPrinterMaxWidth = 2448;
constexpr int kPrinterMaxHeight = 16384;

// The page of one printout. A command whose numbers are cut off by the end
// of the printout does nothing, a bit image cut off prints the columns that
// came; the bytes after an unknown ESC and its letter are taken as they come.
PrintedPage decodePrintout(std::string_view bytes);

}  // namespace pc98
