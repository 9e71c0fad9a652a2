// The timeline row renderer and the ruler. A row is drawn in one forward pass
// over its records: the axis, then each record's mark at its time column with
// its label above it, until a record falls outside the row or the labels run
// out of room; that record is left for the next row.
#include "display/renderer.h"

#include <cstdio>

#include "data/record_codes.h"
#include "display/graphics_library.h"
#include "display/key_tables.h"
#include "display/small_font.h"
#include "platform/console_services.h"

namespace tapvue {

namespace {

constexpr int kAxisStart = 36;  // column of a row's time 0
constexpr int kBlack = 0, kBlue = 1, kCyan = 5, kYellow = 6, kWhite = 7;
using namespace record;

void drawText(RenderTarget& p, int x, int top, const char* text, int foreground, int background) {
  for (; *text; ++text, x += 8) {
    drawGlyph(p.machine, x, top, static_cast<uint8_t>(*text), foreground, background);
  }
}

int rowTicksOf(const RowFrame& row) {
  return row.ticks < 1 ? 1 : row.ticks;
}

// Rows skipped before a row whose first record lies dt ticks after its start:
// none unless the record lies more than a whole row ahead.
int64_t rowsSkipped(int64_t dt, int rowTicks) {
  return dt > rowTicks ? dt / rowTicks : 0;
}

void upTick(RenderTarget& p, int x, int y, int colour) {
  GLINE(p.lio, p.machine, x, y, x, y - 10, colour);
}
void downTick(RenderTarget& p, int x, int y, int colour) {
  GLINE(p.lio, p.machine, x, y, x, y + 10, colour);
}

// A key press (up tick and label) or release (down tick), then the special
// keys' state, which the label was chosen with before it.
int keyEvent(RenderTarget& p, uint8_t code, int x, int y, int cursor, int tickColour,
             int labelColour) {
  if (code & kReleaseBit) {
    downTick(p, x, y, tickColour);
  } else {
    upTick(p, x, y, tickColour);
    cursor = drawKeyLabel(p, code, cursor, y, labelColour);
  }
  trackModifiers(p.renderer, code);
  return cursor;
}
void arrow(RenderTarget& p, int x, int y, int colour) {
  GLINE(p.lio, p.machine, x, y, x, y + 15, colour);
  GLINE(p.lio, p.machine, x, y, x + 3, y + 8, colour);
  GLINE(p.lio, p.machine, x, y, x - 3, y + 8, colour);
}

// A one-glyph label, placed like one glyph of drawKeyLabel.
int singleGlyph(RenderTarget& p, int cursor, int y, uint8_t code, int foreground, int background) {
  drawGlyph(p.machine, cursor - 4, y - 25, code, foreground, background);
  return cursor + 8;
}

// Draws one record at column x by its code; returns the new label cursor.
// When the units that follow 7Ch, 7Dh or 7Fh are cut off by the end of the
// file (not all their bytes are there), the mark is drawn but no glyph, since
// its character is unknown: 7Ch keeps its tick, 7Fh its cross, and 7Dh, whose
// flags are lost, shows the plain stroke.
int drawRecord(RenderTarget& p, const KeyRecord& r, int x, int y, int cursor) {
  const uint8_t code = r.code;
  const bool whole = r.extraRead == extraBytesOf(code);
  switch (code) {
    case kEvent78:
    case kEvent7A:
      arrow(p, x, y, kWhite);
      return cursor;
    case kEvent79:
      arrow(p, x, y, kYellow);
      return cursor;
    case kEventF8:
      arrow(p, x, y, kBlue);
      return cursor;
    case kParameter:
      if (r.param == kExtendedKey) cursor = keyEvent(p, r.extCode, x, y, cursor, kWhite, kYellow);
      return cursor;
    case kEvent7E:
      GLINE(p.lio, p.machine, x, y, x, y + 15, kCyan);
      GLINE(p.lio, p.machine, x - 3, y + 8, x, y + 8, kCyan);
      return cursor;
    case kFlaggedEvent: {
      const uint8_t b = whole ? r.extra[2] : 0;
      if (b & kFlagShown) {
        if (b & (kFlagLeft | kFlagRight)) {
          upTick(p, x, y, kBlue);
          cursor = singleGlyph(p, cursor, y, (b & kFlagLeft) ? 'L' : 'R', kYellow, kBlack);
        } else {
          downTick(p, x, y, kBlue);
        }
      } else {
        GLINE(p.lio, p.machine, x, y + 4, x, y - 4, kBlue);
      }
      return cursor;
    }
    case kDigitEvent: {
      GLINE(p.lio, p.machine, x - 3, y + 3, x + 3, y - 3, kCyan);
      GLINE(p.lio, p.machine, x + 3, y + 3, x - 3, y - 3, kCyan);
      if (whole) {
        cursor = singleGlyph(p, cursor, y, static_cast<uint8_t>('0' + r.extra[1]), kCyan, kBlack);
      }
      return cursor;
    }
    case kLabelledEvent: {
      upTick(p, x, y, kYellow);
      if (whole) cursor = singleGlyph(p, cursor, y, r.extra[1], kBlack, kWhite);
      trackModifiers(p.renderer, code);
      return cursor;
    }
    default:
      return keyEvent(p, code, x, y, cursor, kYellow, kWhite);
  }
}

}  // namespace

RowDrawn drawRow(RenderTarget p, RecordSource& source, const RowFrame& row, int y) {
  RowDrawn result;
  KeyRecord& r = result.next;
  // The row's left edge, moved on to the next row's as the row is drawn.
  int32_t& start = result.rowStartTime;
  start = row.startTime;
  if (!source.next(r)) {
    bell(p.machine);
    result.skipped = -1;
    return result;
  }
  const int rowTicks = rowTicksOf(row);
  const int rowWidth = row.width;
  const int axisEnd = kAxisStart - 1 + rowWidth;

  // Rows without records are skipped, and their number shown above the row.
  int64_t dt = static_cast<int64_t>(r.time) - start;
  if (const int64_t n = rowsSkipped(dt, rowTicks); n > 0) {
    start = static_cast<int32_t>(start + n * rowTicks);
    result.skipped = static_cast<int32_t>(n);
    char text[16];
    std::snprintf(text, sizeof text, "-%d-", result.skipped);
    const int top = y - row.height / 2 - 8;
    drawText(p, 0, top > row.windowTop ? top : row.windowTop, text, kBlack, kCyan);
  }

  // The row time label: the whole seconds modulo 10000, at least one digit.
  char label[24];
  std::snprintf(label, sizeof label, "%9ld", static_cast<long>(start));
  if (label[6] == ' ') label[6] = '0';
  label[7] = '\0';
  drawText(p, 0, y - 8, label + 3, kWhite, kBlack);
  if (y >= 0 && y < static_cast<int>(p.gmem.rowTimeAtLine.size())) {
    p.gmem.rowTimeAtLine[static_cast<size_t>(y)] = start;
  }

  GLINE(p.lio, p.machine, kAxisStart, y, axisEnd, y, kWhite);
  int cursor = kAxisStart;
  // The column of the record drawn last in this row; before any, the erase
  // of a row whose first record lies before its start takes the whole axis.
  int previousX = kAxisStart - 1;
  int x = 0;
  for (;;) {
    dt = static_cast<int64_t>(r.time) - start;
    if (dt < 0 || dt >= rowTicks) break;
    x = kAxisStart + mulDiv(static_cast<uint16_t>(dt), static_cast<uint16_t>(rowWidth),
                            static_cast<uint16_t>(rowTicks));
    if (x > cursor) cursor = x;
    // No room left for labels: the record begins the next row. Records that
    // carry no key label are never stopped here.
    if (r.code < kEvent7E && cursor >= kAxisStart + rowWidth) break;
    cursor = drawRecord(p, r, x, y, cursor);
    previousX = x;
    if (!source.next(r)) {
      bell(p.machine);
      result.skipped = -1;
      return result;
    }
  }

  if (dt < rowTicks) {
    // Cut short, or the record lies before the row start: the axis past the
    // last record kept goes, and the next row begins at this record's time.
    const int xe = dt < 0 ? previousX : x;
    if (xe + 1 <= axisEnd) GLINE(p.lio, p.machine, xe + 1, y, axisEnd, y, kBlack);
    start = static_cast<int32_t>(start + dt);
  } else {
    start += rowTicks;
  }
  return result;
}

int32_t rowLeftEdge(const RowFrame& row, int32_t firstTime) {
  const int32_t start = row.startTime;
  const int rowTicks = rowTicksOf(row);
  const int64_t dt = static_cast<int64_t>(firstTime) - start;
  return static_cast<int32_t>(start + rowsSkipped(dt, rowTicks) * rowTicks);
}

void drawRuler(RenderTarget p, const RowFrame& row, int y) {
  char label[24];
  std::snprintf(label, sizeof label, "%9ld", static_cast<long>(row.startTime));
  label[3] = '\0';
  drawText(p, 0, y - 8, label, kWhite, kBlack);

  const int T = rowTicksOf(row);
  const auto width = static_cast<uint16_t>(row.width);
  const auto ticks = static_cast<uint16_t>(T);
  const auto column = [&](int t) {
    return kAxisStart + mulDiv(static_cast<uint16_t>(t), width, ticks);
  };
  const auto digit = [&](int x, int value) {
    drawGlyph(p.machine, x, y - 25, static_cast<uint8_t>('0' + value), kWhite, kBlack);
  };

  int n;
  if (T < 600) {
    n = T / 100;
    for (int i = 0; i <= n; ++i) digit(column(100 * i) - 4, i);
  } else {
    n = T <= 1000 ? T / 100 : T / 500 * 5;
    digit(column(0) - 4, 0);
    digit(column(500) - 4, 5);
    for (int i = 10; i <= n; i += 5) {
      int c = column(100 * i);
      if (c > 628) c -= 4;
      digit(c - 8, i / 10);
      digit(c, i % 10);
    }
  }

  const int last = 100 * n;
  if (mulDiv(10, width, ticks) > 10) {
    for (int t = 10; t <= last; t += 10)
      GLINE(p.lio, p.machine, column(t), y - 2, column(t), y - 4, kWhite);
  }
  if (mulDiv(50, width, ticks) > 20) {
    for (int t = 50; t <= last; t += 50)
      GLINE(p.lio, p.machine, column(t), y, column(t), y - 8, kCyan);
  }
  if (n <= 10 || mulDiv(100, width, ticks) > 10) {
    for (int t = 100; t <= last; t += 100)
      GLINE(p.lio, p.machine, column(t), y, column(t), y - 10, kWhite);
  }
  for (int t = 0; t <= last; t += 500)
    GLINE(p.lio, p.machine, column(t), y, column(t), y - 10, kWhite);
  GLINE(p.lio, p.machine, kAxisStart, y, column(last), y, kWhite);
}

int drawKeyLabel(RenderTarget p, uint8_t code, int cursor, int y, int colour) {
  const GlyphList list = keyGlyphs(p.keyTables, p.machine, p.renderer.modifierState, code, colour);
  for (int i = 0; i < list.count; ++i) {
    drawGlyph(p.machine, cursor - 4 + 8 * i, y - 25, list.code[i], colour, kBlack);
  }
  return cursor + 8 * list.count;
}

void trackModifiers(Renderer& renderer, uint8_t code) {
  if (code >= kFirstModifier && code <= kLastModifier) {
    renderer.modifierState |= static_cast<uint16_t>(1u << (code - kFirstModifier));
  } else if (code >= (kFirstModifier | kReleaseBit) && code <= (kLastModifier | kReleaseBit)) {
    renderer.modifierState &=
        static_cast<uint16_t>(~(1u << (code - (kFirstModifier | kReleaseBit))));
  }
}

}  // namespace tapvue
