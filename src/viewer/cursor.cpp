// The fine-adjustment cursor: moved over the rows of the current window with
// the cursor keys, it marks a row and a time inside it for the next command.
#include "data/reader.h"
#include "display/graphics_primitives.h"
#include "platform/console_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue {

namespace {
constexpr uint8_t kCursorUp = 0x0B, kCursorDown = 0x0A, kCursorLeft = 0x08, kCursorRight = 0x0C;
constexpr uint8_t kShiftBit = 0x01, kCtrlBit = 0x10;
}  // namespace

int moveCursor(Program& p, uint8_t key) {
  ViewState& v = p.view;
  if (key != kCursorUp && key != kCursorDown && key != kCursorLeft && key != kCursorRight) return 0;
  if (v.cursorState != CursorState::kHidden) hideCursorSprite(p.gmem, p.machine);
  const uint8_t shift = keyShiftState(p.machine);
  int result = 1;
  if (shift & kCtrlBit) {
    int wanted = v.currentWindow;
    if (key == kCursorUp) wanted = v.currentWindow - 1;
    if (key == kCursorDown) wanted = v.currentWindow + 1;
    if (wanted != v.currentWindow && selectWindow(p, wanted) != 0) bell(p.machine);
    v.cursorY = static_cast<int16_t>(v.windowTop + 25);
    v.cursorState = CursorState::kMoved;
    return key;
  }
  if (v.rowsPerWindow <= 0) {
    // A window without rows has no place for the cursor: it stays hidden at
    // the top row's place, where CTRL-W takes it as the top row, and nothing
    // scrolls.
    v.cursorY = static_cast<int16_t>(v.windowTop + 25);
    v.cursorState = CursorState::kMoved;
    return 1;
  }
  // A place left from another layout (a merge, a new row count) is first
  // put on the nearest row of this window.
  if (!cursorOnRow(v)) fitCursorToRows(p);
  int x = v.cursorX;
  int y = v.cursorY;
  if (key == kCursorUp) {
    y -= v.rowHeight;
  } else if (key == kCursorDown) {
    y += v.rowHeight;
  } else {
    const int step = (keyShiftState(p.machine) & kShiftBit) ? 16 : 1;
    x += key == kCursorLeft ? -step : step;
  }
  // Across the end of a row onto the next one, and back.
  if (x >= v.limitWidth + 36) {
    x -= v.limitWidth;
    y += v.rowHeight;
  } else if (x < 36) {
    x += v.limitWidth;
    y -= v.rowHeight;
  }
  // Keep the cursor inside the window; past its edge a single window (or
  // any window with SHIFT held) scrolls a row. The lowest place is the last
  // row's baseline: a window whose height is not a whole number of rows has
  // room below its last row, but no row there. Rows of 25 lines that fill
  // the window put the last baseline on the line below it, outside: the
  // row above is then the lowest place.
  const bool scrolls = (shift & kShiftBit) || v.windowCount == 1;
  int lowest = v.windowTop + 25 + (v.rowsPerWindow - 1) * v.rowHeight;
  while (lowest >= v.windowBottom && lowest > v.windowTop + 25) lowest -= v.rowHeight;
  if (y < v.windowTop + 25) {
    y += v.rowHeight;
    if (scrolls) result = 'y';
  } else if (y > lowest) {
    y -= v.rowHeight;
    if (scrolls) result = 0x0D;
  }
  v.cursorX = static_cast<int16_t>(x);
  v.cursorY = static_cast<int16_t>(y);
  v.cursorState = CursorState::kMoved;
  return result;
}

void redrawAtCursor(Program& p) {
  ViewState& v = p.view;
  const bool shifted = (keyShiftState(p.machine) & kShiftBit) != 0;
  if (v.cursorState == CursorState::kHidden && !shifted) {
    scrollRows(p, 0);
  } else {
    const CursorPlace place = cursorPosition(p);
    // A cursor below the last drawn row asks for a negative count, which is
    // refused: the reading then starts at the continuation point.
    if (stepBackRows(p, v.topRowDepth - place.row) != 0) seekPosition(p, 0);
    clearPositions(p);
    v.rowStartTime += place.ticks;

    // The first record at or after the cursor's time is the first drawn.
    KeyRecord r;
    int32_t firstTime = v.rowStartTime;
    if (readNext(readerOf(p), r) == 0) {
      int32_t t = r.time;
      // Whole rows on, in one step however long the stretch without records.
      if (t > v.rowStartTime + v.rowTicks) {
        const int64_t rows = (static_cast<int64_t>(t) - v.rowStartTime - 1) / v.rowTicks;
        v.rowStartTime = static_cast<int32_t>(v.rowStartTime + rows * v.rowTicks);
      }
      bool found = true;
      while (t < v.rowStartTime) {
        if (readNext(readerOf(p), r) != 0) {
          found = false;
          break;
        }
        t = r.time;
      }
      if (found) {
        seekTo(p.reader, p.reader.recordStart, p.reader.timeHigh);
        firstTime = t;
      }
    }
    if (shifted) v.rowStartTime = firstTime;
    clearPositions(p);
    pushPosition(p);
    // The window starts somewhere new: only this drawing tells whether it
    // reaches the end of the data.
    v.endOfData = false;
    drawRows(p, v.rowsPerWindow);
  }
  v.cursorX = 36;
  v.cursorY = static_cast<int16_t>(v.windowTop + 25);
}

}  // namespace tapvue
