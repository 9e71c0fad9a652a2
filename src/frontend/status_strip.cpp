// The status strip's text and pixels.
#include "frontend/status_strip.h"

#include <cstdio>

#include "pc98/keyboard.h"
#include "pc98/sjis.h"

namespace tapvue {

namespace {

// Code points of a UTF-8 string (malformed bytes are skipped).
std::vector<char32_t> codePoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    // The lead byte tells the length of the sequence; 0 marks a byte that can't start one. A
    // sequence cut off by the end of the string is dropped byte by byte as well.
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits, then takes six from each following byte: E3 82 AB gives
    // 3, 0xC2, 0x30AB.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Columns a character takes in the strip: CJK and full-width forms two.
int columnsOf(char32_t c) {
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6))
    return 2;
  return 1;
}

int columnsOf(const std::string& s) {
  int n = 0;
  for (char32_t c : codePoints(s)) n += columnsOf(c);
  return n;
}

std::string fromCodePoints(const std::vector<char32_t>& cs, size_t from) {
  std::string out;
  for (size_t i = from; i < cs.size(); ++i) pc98::appendUtf8(out, cs[i]);
  return out;
}

// `left` and `right` on one line of `width` columns; a left part too long
// loses its beginning (a path keeps its file name), marked with "…".
std::string spread(const std::string& left, const std::string& right, int width) {
  // Two columns stay free between the parts. With width 80 and a right part of 30, the left gets
  // 48.
  const int room = width - columnsOf(right) - (right.empty() ? 0 : 2);
  std::string l = left;
  if (columnsOf(l) > room) {
    const std::vector<char32_t> cs = codePoints(l);
    size_t from = 0;
    // One column of the room goes to the "…", so a left part of 60 columns is cut to 47 when the
    // room is 48.
    int cols = columnsOf(l);
    while (from < cs.size() && cols > room - 1) cols -= columnsOf(cs[from++]);
    l.assign("\u2026");
    l.append(fromCodePoints(cs, from));
    // Not even the mark fits, so the left part gives way entirely to the right one.
    if (room < 1) l.clear();
  }
  // Measured afresh, since dropping a two-column character can free one column more than needed. A
  // negative gap must become 0 before the cast to size_t.
  const int gap = width - columnsOf(l) - columnsOf(right);
  return l + std::string(static_cast<size_t>(gap > 0 ? gap : 0), ' ') + right;
}

}  // namespace

std::string clockText(int64_t ticks) {
  if (ticks < 0) {
    std::string t("-");
    t.append(clockText(-ticks));
    return t;
  }
  char buffer[40];
  // 754321 ticks give "2:05:43.21"; the hours are neither padded nor wrapped at 24.
  std::snprintf(buffer, sizeof buffer, "%lld:%02d:%02d.%02d",
                static_cast<long long>(ticks / 360000), static_cast<int>(ticks / 6000 % 60),
                static_cast<int>(ticks / 100 % 60), static_cast<int>(ticks % 100));
  return buffer;
}

std::string secondsText(int64_t ticks) {
  // The sign is set apart because -50 / 100 is 0 and would lose it: -50 gives "-0.50".
  const int64_t a = ticks < 0 ? -ticks : ticks;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%c%lld.%02d", ticks < 0 ? '-' : '+',
                static_cast<long long>(a / 100), static_cast<int>(a % 100));
  return buffer;
}

std::vector<std::string> statusLines(const pc98::ViewSnapshot& s, uint8_t shiftState,
                                     const std::string& message) {
  std::string where;
  if (s.viewing) {
    if (s.haveCursorTime) {
      where = "cursor " + clockText(s.cursorTime);
      if (s.haveStartTime) {
        // The time of day: the recording's start and the cursor's time.
        const int64_t day = 24LL * 360000;
        // In ticks, so that the cursor's time adds directly. A start at 23:59:50 plus 1500 ticks
        // passes midnight, and the remainder by the day gives 0:00:05.00.
        const int64_t start = (s.startHour * 3600LL + s.startMinute * 60LL + s.startSecond) * 100;
        const std::string t = clockText((start + s.cursorTime) % day);
        where.append(" (");
        // clockText leaves a one-digit hour at 10 characters; a time of day shows two digits.
        if (t.size() < 11) where.push_back('0');
        where.append(t);
        where.push_back(')');
      }
    } else {
      where = "cursor --:--:--.--";
    }
    char rest[96];
    // The window index counts from 0 and is shown from 1; a rowTicks of 25 reads "0.25 s/row".
    std::snprintf(rest, sizeof rest, "  window %d/%d  %d.%02d s/row  %3d%%", s.window + 1,
                  s.windowCount, s.rowTicks / 100, s.rowTicks % 100, s.percent);
    where += rest;
  }
  std::vector<std::string> lines;
  lines.push_back(spread(s.fileName, where, kStatusColumns));

  std::string second = message;
  // A message takes the place of the marker text, which comes back once the message is empty.
  if (second.empty() && s.viewing) {
    if (s.markerSet) {
      second = "marker " + clockText(s.markerTime);
      if (s.haveCursorTime) {
        const int64_t n = s.keysBetween;
        second += "  \u0394 " + secondsText(int64_t{s.cursorTime} - s.markerTime) + " s, " +
                  std::to_string(n) + (n == 1 ? " key" : " keys");
      }
    } else {
      second = "no marker (right click, or Num Lock at the cursor)";
    }
  }
  std::string locks;
  if (shiftState & pc98::kCaps) locks += "CAPS";
  if (shiftState & pc98::kKana) locks += std::string(locks.empty() ? "" : " ") + "\u30AB\u30CA";
  lines.push_back(spread(second, locks, kStatusColumns));
  return lines;
}

void drawStatusStrip(const std::vector<std::string>& lines, const pc98::UnifontGlyphs& font,
                     std::vector<uint32_t>& rgb) {
  constexpr int kWidth = kStatusColumns * 8;
  constexpr uint32_t kBackground = 0x202830, kForeground = 0xE8E8E8;
  // Refills the whole buffer, so nothing of the previous text remains and the caller may pass a
  // vector of any size.
  rgb.assign(static_cast<size_t>(kWidth * kStatusHeight), kBackground);
  for (size_t l = 0; l < lines.size() && l < kStatusLines; ++l) {
    int x = 0;
    // The 4 spare pixel rows are split into 2 above and 2 below: the lines start at rows 2 and 18
    // of 36.
    const int top = 2 + static_cast<int>(l) * 16;
    for (char32_t c : codePoints(lines[l])) {
      const int cols = columnsOf(c);
      const pc98::UnifontGlyphs::Glyph* g = font.find(c);
      // A character without a glyph leaves a blank. One that would cross the right edge is left
      // out, as its pixels would land at the start of the next row.
      if (g && x + g->width <= kWidth) {
        for (int row = 0; row < 16; ++row) {
          for (int i = 0; i < g->width; ++i) {
            // The highest of the glyph's width bits is its leftmost pixel: bit 7 for a width of 8.
            if (g->rows[row] & (1u << (g->width - 1 - i))) {
              rgb[static_cast<size_t>((top + row) * kWidth + x + i)] = kForeground;
            }
          }
        }
      }
      // Advances by the columns spread() counted, not by the glyph's width, so the right part
      // stays aligned even after a missing glyph.
      x += cols * 8;
    }
  }
}

}  // namespace tapvue
