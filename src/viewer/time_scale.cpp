// The time scale: the ruler ("t") and the choice of a new right edge and
// seconds per row ("T").
#include "display/graphics_primitives.h"
#include "display/renderer.h"
#include "platform/console_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue {

namespace {
// The answer to the seconds prompt is one word of this many characters.
constexpr int kSecondsWordLength = 19;
}  // namespace

void showRuler(Program& p) {
  ViewState& v = p.view;
  // A window without rows has no place for the ruler.
  if (v.rowsPerWindow <= 0) return;
  if (v.rowHeight < v.windowBottom - v.windowTop) {
    scrollRegionDown(p.gmem, p.machine, v.rowHeight);
    clearBelowRows(p);
  } else {
    // A row as high as the window: nothing of it stays in view.
    clearLines(p.gmem, p.machine, v.windowBottom - v.windowTop, 0);
  }
  // The row pushed off the bottom is dropped, so that the head is again the
  // start of the row after the last visible one.
  stepBackRows(p, 1);
  drawRuler(renderTarget(p), rowFrame(v), v.windowTop + 25);
}

void changeScale(Program& p) {
  ViewState& v = p.view;
  clearLines(p.gmem, p.machine, 100, 3);
  printText(p.machine, "\ntime scale change\a\n");
  printText(p.machine, "\n画面右端は？ ");
  if (v.cursorState != CursorState::kHidden) hideCursorSprite(p.gmem, p.machine);
  v.cursorX = static_cast<int16_t>(v.rowWidth + 36);
  v.cursorY = static_cast<int16_t>(v.windowTop + 25);
  showCursor(p);
  v.cursorState = CursorState::kShown;
  // Only the cursor's range widens; time and pixels still convert with the
  // window's own width until the new scale is set.
  v.limitWidth = 600;
  for (;;) {
    const uint8_t key = conGetChar(p.machine);
    if (moveCursor(p, key) == 0) break;
    showCursor(p);
  }
  // A window change under CTRL has loaded that window's own range, and the
  // new scale goes to that window.
  int width = v.cursorX - 36;
  if (width < 36) width = 600;
  if (width > 600) width = 600;
  printFormat(p.machine, "\n１行の秒数(%d.%02d sec)<", v.rowTicks / 100, v.rowTicks % 100);
  const std::string word = scanWord(p.machine, kSecondsWordLength);
  int ticks = parseSeconds(word);
  if (ticks <= 0) ticks = v.rowTicks;
  setScale(p, width, ticks);
  hideCursorSprite(p.gmem, p.machine);
  v.cursorX = 36;
  v.cursorY = static_cast<int16_t>(v.windowTop + 25);
  v.cursorState = CursorState::kHidden;
  textClear(p.machine);
}

int parseSeconds(std::string_view text) {
  // Whole seconds: digits up to the first ".", other characters skipped. The
  // value is kept in 64 bits and capped, so a long answer cannot overflow.
  int64_t v = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + (text[i] - '0');
      if (v > 1000000) v = 1000000;
    }
  }
  v *= 100;
  if (i < text.size()) {
    ++i;  // past the "."
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v += 10 * (text[i] - '0');
      ++i;
      if (i < text.size() && text[i] >= '0' && text[i] <= '9') v += text[i] - '0';
    }
  }
  if (v < 1 || v > 32767) return 0;
  return static_cast<int>(v);
}

}  // namespace tapvue
