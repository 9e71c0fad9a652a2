// Window split, merge and layout: only the bottom window is split, merged or
// given a new row count, so the window table behaves as a stack.
#include "data/reader.h"
#include "display/graphics_primitives.h"
#include "platform/console_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue {

int checkBottomWindow(Program& p) {
  const ViewState& v = p.view;
  if (v.currentWindow + 1 != v.windowCount) {
    printText(p.machine, "\n一番下の画面でないとこのコマンドは無効です");
    return -1;
  }
  const WindowEntry& e = p.windowTable[v.currentWindow];
  if (e.windowTop != v.windowTop || e.windowBottom != v.windowBottom ||
      e.rowHeight != v.rowHeight) {
    printText(p.machine, "\nウインドウ変数の中味がおかしいです");
    return -2;
  }
  return 0;
}

int splitWindow(Program& p, int y) {
  ViewState& v = p.view;
  if (y > 375) return -1;
  if (checkBottomWindow(p) != 0) return -1;
  if (v.windowCount >= kMaxWindows) return -1;
  // A line above the window's first baseline names no row of it.
  if (v.rowHeight <= 0 || y < v.windowTop + 25) return -1;
  const int c = v.currentWindow;
  WindowEntry& upper = p.windowTable[c];
  WindowEntry& lower = p.windowTable[c + 1];
  lower = WindowEntry{};

  // The rows above the one the line belongs to stay in the upper window,
  // which keeps a quarter row of space below its last row.
  v.rowsPerWindow = static_cast<int16_t>((y - v.windowTop - 25) / v.rowHeight);
  const int16_t oldBottom = v.windowBottom;
  v.windowBottom =
      static_cast<int16_t>(v.windowTop + v.rowHeight * v.rowsPerWindow + v.rowHeight / 4);

  if (v.topRowDepth < v.rowsPerWindow) {
    lower.topRowDepth = 0;
  } else {
    lower.topRowDepth = static_cast<int16_t>(v.topRowDepth - v.rowsPerWindow);
    v.topRowDepth = v.rowsPerWindow;
  }
  --v.topRowDepth;

  // The lower window takes the continuation point and the starts of its rows;
  // the upper keeps the older nodes, headed by the start of its last row.
  lower.positions = upper.positions;
  NodeRef cut = lower.positions;
  for (int i = 0; i < lower.topRowDepth && cut != kNoNode; ++i) cut = p.positionPool.node[cut].next;
  if (cut != kNoNode) {
    upper.positions = p.positionPool.node[cut].next;
    p.positionPool.node[cut].next = kNoNode;
  } else {
    upper.positions = kNoNode;
  }
  if (v.topRowDepth < 0) v.topRowDepth = 0;
  if (upper.positions == kNoNode) {
    // Nothing was drawn above the split line: the upper window gets a row
    // start of its own, the one the lower window begins with.
    NodeRef last = lower.positions;
    while (last != kNoNode && p.positionPool.node[last].next != kNoNode) {
      last = p.positionPool.node[last].next;
    }
    if (last != kNoNode) {
      const PositionNode start = p.positionPool.node[last];
      seekTo(p.reader, static_cast<int32_t>(start.fileOffset), start.timeHigh);
      p.renderer.modifierState = start.modifiers;
      v.rowStartTime = start.rowTime;
      pushPosition(p);
    }
  }

  lower.windowBottom = oldBottom;
  upper.windowBottom = v.windowBottom;
  lower.windowTop = v.windowBottom;
  lower.rowHeight = v.rowHeight;
  lower.rowsPerWindow = static_cast<int16_t>((lower.windowBottom - lower.windowTop) / v.rowHeight);
  lower.rowWidth = v.rowWidth;
  lower.rowTicks = v.rowTicks;

  ++v.windowCount;
  selectWindow(p, c + 1);
  return 0;
}

int mergeWindow(Program& p) {
  ViewState& v = p.view;
  if (v.currentWindow < 1 || checkBottomWindow(p) != 0) return -1;
  const int c = v.currentWindow;
  WindowEntry& upper = p.windowTable[c - 1];
  upper.windowBottom = v.windowBottom;
  const int rows = upper.rowsPerWindow;
  upper.rowsPerWindow = static_cast<int16_t>((v.windowBottom - upper.windowTop) / upper.rowHeight);
  clearPositions(p);
  selectWindow(p, c - 1);
  --v.windowCount;
  return rows;
}

void toggleSplit(Program& p) {
  ViewState& v = p.view;
  if (v.cursorState != CursorState::kHidden) {
    hideCursorSprite(p.gmem, p.machine);
  } else {
    v.cursorY = static_cast<int16_t>(v.windowTop + v.rowHeight + 25);
  }
  if (v.cursorY != v.windowTop + 25) {
    if (splitWindow(p, v.cursorY) == 0) {
      redrawWindow(p, -2);
      redrawWindow(p, -1);
      v.cursorY = static_cast<int16_t>(v.windowTop + 25);
    }
    return;
  }
  const int k = mergeWindow(p);
  if (k > 0) {
    stepBackRows(p, k);
    drawRows(p, v.rowsPerWindow);
  }
  // The cursor stood on the top row of the lower window, which need not be
  // a row line of the merged one.
  if (k >= 0) fitCursorToRows(p);
}

int setRowsPerWindow(Program& p) {
  ViewState& v = p.view;
  clearLines(p.gmem, p.machine, 100, 3);
  if (checkBottomWindow(p) != 0) return -1;
  WindowEntry& e = p.windowTable[v.currentWindow];
  const int span = v.windowBottom - v.windowTop;
  printFormat(p.machine, "\nウインドウ内%d行表示(標準 %d 最大 %d)<", e.rowsPerWindow, span / 50,
              span / 25);
  int n = 0;
  // An answer that is not a number, or out of range, changes nothing.
  if (scanInt(p.machine, n) && n >= 1 && n <= span / 25) {
    e.rowHeight = v.rowHeight = static_cast<int16_t>(span / n);
    e.rowsPerWindow = v.rowsPerWindow = static_cast<int16_t>(n);
    e.topRowDepth = 0;
  }
  textClear(p.machine);
  return 0;
}

void oneWindow(Program& p) {
  ViewState& v = p.view;
  if (v.windowCount <= 1) return;
  for (int w = 1; w < v.windowCount; ++w) {
    releasePositions(p, p.windowTable[w].positions);
    p.windowTable[w].positions = kNoNode;
  }
  selectWindow(p, 0);
  stepBackRows(p, v.topRowDepth);
  WindowEntry& e = p.windowTable[0];
  e.windowTop = v.windowTop = 0;
  e.windowBottom = v.windowBottom = 400;
  e.rowsPerWindow = v.rowsPerWindow = static_cast<int16_t>(400 / v.rowHeight);
  e.topRowDepth = v.topRowDepth = 0;
  setScrollRegion(p.gmem, 0, 400);
  v.currentWindow = 0;
  v.windowCount = 1;
  drawRows(p, v.rowsPerWindow);
}

}  // namespace tapvue
