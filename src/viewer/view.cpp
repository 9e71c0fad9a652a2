// The view: the window table, the pool of remembered row starts and the
// movement of the current window through the recording.
//
// Every window keeps a list of row starts, newest first: the head is the
// continuation point (the start of the row after the last one drawn), the next
// topRowDepth nodes are the starts of the visible rows from the bottom up, and
// deeper nodes are rows that scrolled off the top. Moving back therefore
// restores a remembered start instead of reading the file backwards.
#include "viewer/view.h"

#include "data/reader.h"
#include "display/graphics_primitives.h"
#include "display/renderer.h"
#include "platform/console_services.h"
#include "program.h"

namespace tapvue {

namespace {

// Nodes kept per list when the pool runs dry.
constexpr int kTrimLength = 20;

// The records of a row, read whole from the reader, up to the end of the data
// or the zero filler that ends it for display. The bytes after a record are
// passed over when the next one is asked for, that is once it was drawn; the
// record that ends a row is read again from its start by the next.
class ReaderRecords : public RecordSource {
 public:
  explicit ReaderRecords(Program& p) : p_(p) {}
  bool next(KeyRecord& record) override {
    if (haveLast_) passExtras(readerOf(p_), last_);
    haveLast_ = readRecord(readerOf(p_), record) && zeroFillerEnd(readerOf(p_), record) != 1;
    if (haveLast_) last_ = record;
    return haveLast_;
  }

 private:
  Program& p_;
  KeyRecord last_;
  bool haveLast_ = false;
};

NodeRef& headOf(Program& p) {
  return p.windowTable[p.view.currentWindow].positions;
}

PositionNode& node(Program& p, NodeRef r) {
  return p.positionPool.node[r];
}

// The node k links from the head of the current list, or kNoNode.
NodeRef nodeAt(Program& p, int k) {
  NodeRef r = headOf(p);
  for (int i = 0; i < k && r != kNoNode; ++i) r = node(p, r).next;
  return r;
}

// Puts the drawing position back where a remembered row began.
void restore(Program& p, NodeRef r) {
  const PositionNode& n = node(p, r);
  seekTo(p.reader, static_cast<int32_t>(n.fileOffset), n.timeHigh);
  p.renderer.modifierState = n.modifiers;
  p.view.rowStartTime = n.rowTime;
}

// Takes a node off the free list, trimming every list first when none is
// left. The node comes back unlinked.
NodeRef takeFreeNode(Program& p) {
  if (p.positionPool.freePositions == kNoNode) trimPositionLists(p);
  const NodeRef r = p.positionPool.freePositions;
  if (r == kNoNode) return kNoNode;  // every list shorter than the trim length
  p.positionPool.freePositions = node(p, r).next;
  node(p, r).next = kNoNode;
  return r;
}

// The row start t moved back by whole rows until it lies no more than one
// row after `time` (t unchanged when it already does), in one step however
// long the stretch without records.
int32_t pullBack(int32_t t, int32_t time, int ticks) {
  const int64_t over = static_cast<int64_t>(t) - time - ticks;
  if (over <= 0) return t;
  const int64_t rows = (over + ticks - 1) / ticks;
  return static_cast<int32_t>(t - rows * ticks);
}

// The left edge of the row drawn next from the reader's place: the first
// record of the row is looked at, and the reader left where it stood.
int32_t leftEdgeAhead(Program& p) {
  const ReaderPlace place = readerPlace(p.reader);
  int32_t edge = p.view.rowStartTime;
  KeyRecord r;
  if (readNext(readerOf(p), r) == 0 && zeroFillerEnd(readerOf(p), r) != 1)
    edge = rowLeftEdge(rowFrame(p.view), r.time);
  returnTo(p.reader, place);
  return edge;
}

}  // namespace

void clearBelowRows(Program& p) {
  const ViewState& v = p.view;
  // A window whose height is not a whole number of rows has a band below its
  // last row that no row owns; scrolling down would move row pixels into it.
  const int below = v.windowBottom - (v.windowTop + v.rowsPerWindow * v.rowHeight);
  if (below > 0) clearLines(p.gmem, p.machine, below, 1);
}

void initWindows(Program& p) {
  PositionPool& pool = p.positionPool;
  for (int i = 0; i < kPositionPoolSize; ++i) {
    pool.node[i] = PositionNode{};
    pool.node[i].next = static_cast<NodeRef>(i + 1 < kPositionPoolSize ? i + 1 : kNoNode);
  }
  pool.freePositions = 0;
  for (WindowEntry& e : p.windowTable) e = WindowEntry{};

  ViewState& v = p.view;
  WindowEntry& w = p.windowTable[0];
  w.windowTop = v.windowTop = 0;
  w.windowBottom = v.windowBottom = 400;
  w.rowHeight = v.rowHeight = 50;
  w.rowsPerWindow = v.rowsPerWindow = 8;
  w.topRowDepth = v.topRowDepth = 0;
  w.rowWidth = v.rowWidth;
  w.rowTicks = v.rowTicks;
  v.limitWidth = v.rowWidth;
  v.limitTicks = v.rowTicks;
  setScrollRegion(p.gmem, 0, 400);
  v.currentWindow = 0;
  v.windowCount = 1;
  // A repeated search may only resume at a place found in this file.
  p.search.searchResumeKnown = false;
  clearPositions(p);
  pushPosition(p);
}

int selectWindow(Program& p, int n) {
  ViewState& v = p.view;
  if (n == v.currentWindow) return 0;
  if (n < 0 || n >= v.windowCount) return -1;
  keepGeometry(v, p.windowTable[v.currentWindow]);

  v.currentWindow = static_cast<int16_t>(n);
  const WindowEntry& e = p.windowTable[n];
  v.windowTop = e.windowTop;
  v.windowBottom = e.windowBottom;
  v.rowHeight = e.rowHeight;
  v.topRowDepth = e.topRowDepth;
  v.rowsPerWindow = e.rowsPerWindow;
  setScale(p, e.rowWidth, e.rowTicks);
  setScrollRegion(p.gmem, v.windowTop, v.windowBottom);
  return 0;
}

void pushPosition(Program& p) {
  const NodeRef r = takeFreeNode(p);
  if (r == kNoNode) return;  // cannot happen with 20 windows of 20 nodes in 400
  PositionNode& n = node(p, r);
  n.next = headOf(p);
  n.fileOffset = static_cast<uint32_t>(p.reader.readerOffset);
  n.rowTime = p.view.rowStartTime;
  n.timeHigh = p.reader.timeHigh;
  n.modifiers = p.renderer.modifierState;
  headOf(p) = r;
}

void releasePositions(Program& p, NodeRef chain) {
  if (chain == kNoNode) return;
  NodeRef last = chain;
  while (node(p, last).next != kNoNode) last = node(p, last).next;
  node(p, last).next = p.positionPool.freePositions;
  p.positionPool.freePositions = chain;
}

void clearPositions(Program& p) {
  releasePositions(p, headOf(p));
  headOf(p) = kNoNode;
}

void trimPositionLists(Program& p) {
  for (int w = 0; w < p.view.windowCount; ++w) {
    NodeRef r = p.windowTable[w].positions;
    for (int i = 1; i < kTrimLength && r != kNoNode; ++i) r = node(p, r).next;
    if (r == kNoNode) continue;
    const NodeRef rest = node(p, r).next;
    node(p, r).next = kNoNode;
    releasePositions(p, rest);
  }
}

int stepBackRows(Program& p, int n) {
  if (n < 0) return -1;
  if (headOf(p) == kNoNode) return -1;
  if (n > 0) {
    const NodeRef before = findRowBack(p, n);
    if (before == kNoNode) return -1;
    const NodeRef target = node(p, before).next;
    node(p, before).next = kNoNode;
    releasePositions(p, headOf(p));
    headOf(p) = target;
  }
  restore(p, headOf(p));
  return 0;
}

int seekPosition(Program& p, int k) {
  if (k < 0) return -1;
  const NodeRef r = nodeAt(p, k);
  if (r == kNoNode) return -1;
  restore(p, r);
  return 0;
}

// The node's rowTime is where drawing starts from; a row pushed after a row
// that ended before a stretch without records begins rows later, and its
// callers want the row's left edge as it is drawn (leftEdgeAhead).
int32_t positionTime(Program& p, int k) {
  if (k < 0) return -1;
  const NodeRef r = nodeAt(p, k);
  if (r == kNoNode) return -1;
  const ReaderPlace place = readerPlace(p.reader);
  const uint16_t modifiers = p.renderer.modifierState;
  const int32_t rowStartTime = p.view.rowStartTime;
  restore(p, r);
  const int32_t edge = leftEdgeAhead(p);
  returnTo(p.reader, place);
  p.renderer.modifierState = modifiers;
  p.view.rowStartTime = rowStartTime;
  return edge;
}

int seekRowStart(Program& p, int k) {
  if (seekPosition(p, k) != 0) return -1;
  p.view.rowStartTime = leftEdgeAhead(p);
  return 0;
}

void setScale(Program& p, int width, int ticks) {
  // A width of 0 would divide by zero in every conversion; keep both in the
  // ranges the time-scale command can produce.
  if (width < 1) width = 1;
  if (width > 600) width = 600;
  if (ticks < 1) ticks = 1;
  if (ticks > 32767) ticks = 32767;
  p.view.rowWidth = p.view.limitWidth = static_cast<int16_t>(width);
  p.view.rowTicks = p.view.limitTicks = static_cast<int16_t>(ticks);
}

int pixelToTicks(const Program& p, int x) {
  int d = x - 36;
  if (d < 0) d = 0;
  if (d >= p.view.rowWidth) d = p.view.rowWidth - 1;
  return mulDiv(static_cast<uint16_t>(d), static_cast<uint16_t>(p.view.rowTicks),
                static_cast<uint16_t>(p.view.rowWidth));
}

int32_t drawNextRow(Program& p, int y) {
  ReaderRecords records(p);
  const RowDrawn row = drawRow(renderTarget(p), records, rowFrame(p.view), y);
  p.view.rowStartTime = row.rowStartTime;
  if (row.skipped >= 0) seekToRecord(p.reader, row.next);
  return row.skipped;
}

int drawRows(Program& p, int n) {
  ViewState& v = p.view;
  if (n <= 0) return 0;
  // More rows than the window holds cannot be placed inside it; the callers
  // never ask for that, and a full page is the most that fits.
  if (n > v.rowsPerWindow) n = v.rowsPerWindow;
  if (n <= 0) return 0;
  int y;
  if (n == v.rowsPerWindow) {
    clearLines(p.gmem, p.machine, v.windowBottom - v.windowTop, 0);
    y = v.windowTop + 25;
    v.topRowDepth = 0;
  } else {
    scrollRegionUp(p.gmem, p.machine, n * v.rowHeight);
    y = (v.rowsPerWindow - n) * v.rowHeight + v.windowTop + 25;
    // The row in which the data ended is drawn but not counted; when it
    // scrolls off the top with the counted ones, the count stops at 0, so
    // that a redraw still begins at the head.
    v.topRowDepth = static_cast<int16_t>(v.topRowDepth > n ? v.topRowDepth - n : 0);
  }
  int drawn = 0;
  for (; drawn < n; ++drawn) {
    if (drawNextRow(p, y) < 0) {
      v.endOfData = true;
      break;
    }
    pushPosition(p);
    y += v.rowHeight;
    ++v.topRowDepth;
  }
  return drawn;
}

void scrollRows(Program& p, int n) {
  ViewState& v = p.view;
  if (n == 0) {
    stepBackRows(p, v.topRowDepth);
    drawRows(p, v.rowsPerWindow);
    return;
  }
  if (n > 0) {
    seekPosition(p, 0);
    drawRows(p, n);
    return;
  }
  const int m = -n;
  if (seekPosition(p, v.topRowDepth + m) == 0) {
    if (m >= v.rowsPerWindow) {
      clearLines(p.gmem, p.machine, v.windowBottom - v.windowTop, 0);
    } else {
      scrollRegionDown(p.gmem, p.machine, m * v.rowHeight);
      clearBelowRows(p);
    }
    // Only the rows that fit are drawn, the oldest at the top; a step longer
    // than the window (which no caller makes) would otherwise draw below it.
    int y = v.windowTop + 25;
    int lowest = v.topRowDepth + 1;
    if (m > v.rowsPerWindow) lowest = v.topRowDepth + m - v.rowsPerWindow + 1;
    for (int k = v.topRowDepth + m; k >= lowest; --k) {
      seekPosition(p, k);
      drawNextRow(p, y);
      y += v.rowHeight;
    }
    v.topRowDepth = static_cast<int16_t>(v.topRowDepth + m);
    if (v.topRowDepth > v.rowsPerWindow) {
      const int e = v.topRowDepth - v.rowsPerWindow;
      v.topRowDepth = v.rowsPerWindow;
      stepBackRows(p, e);
      v.endOfData = false;
    } else {
      seekPosition(p, 0);
    }
    return;
  }
  if (stepBackRows(p, v.topRowDepth + m) == 0) {
    drawRows(p, v.rowsPerWindow);
  } else {
    bell(p.machine);
  }
}

int moveCommand(Program& p, uint8_t key) {
  ViewState& v = p.view;
  int s = 0;
  bool continuous = false;
  switch (key) {
    case 0x0D:
    case 'e':
    case 'j':
    case 0xB2:
    case 0xCF:
      s = 1;
      break;
    case 'y':
    case 'k':
    case 0xDD:
    case 0xC9:
      s = -1;
      break;
    case 'd':
    case 0xBC:
      s = v.rowsPerWindow / 2;
      break;
    case 'u':
    case 0xC5:
      s = -v.rowsPerWindow / 2;
      break;
    case 'b':
    case 0xBA:
      s = -v.rowsPerWindow;
      break;
    case ' ':
    case 'f':
    case 0xCA:
      if (key == ' ' && (keyShiftState(p.machine) & 0x01)) {
        // Two rows a step, but never more than the window holds, so that a
        // window of one row scrolls one row at a time inside itself.
        s = v.rowsPerWindow < 2 ? v.rowsPerWindow : 2;
        continuous = true;
      } else {
        s = v.rowsPerWindow;
      }
      break;
    default:
      return 0;
  }
  if (v.endOfData && s > 0) {
    bell(p.machine);
    return v.cursorState == CursorState::kHidden ? 1 : 0;
  }
  v.endOfData = false;
  if (v.cursorState != CursorState::kHidden) hideCursorSprite(p.gmem, p.machine);
  if (v.rowsPerWindow <= 0) return 0;  // a window without rows has nothing to move
  // A half window of a one-row window is no row: the step is 0, which
  // redraws the row.
  scrollRows(p, s);
  if (continuous) {
    // Every step, the first too, is shown for its share of the scroll's rate.
    scrollPace(p.machine, s);
    while (!v.endOfData && keySense(p.machine) == -1) {
      scrollRows(p, s);
      scrollPace(p.machine, s);
    }
    if (keySense(p.machine) != -1) keyRead(p.machine);
  }
  return 0;
}

CursorPlace cursorPosition(Program& p) {
  ViewState& v = p.view;
  CursorPlace place;
  if (v.cursorState != CursorState::kHidden) {
    hideCursorSprite(p.gmem, p.machine);
    v.cursorState = CursorState::kHidden;
    place.row = v.rowHeight > 0 ? (v.cursorY - v.windowTop - 25) / v.rowHeight : 0;
    place.ticks = pixelToTicks(p, v.cursorX);
  }
  return place;
}

bool cursorOnRow(const ViewState& v) {
  if (v.rowsPerWindow <= 0 || v.rowHeight <= 0) return false;
  const int first = v.windowTop + 25;
  const int last = first + (v.rowsPerWindow - 1) * v.rowHeight;
  return v.cursorY >= first && v.cursorY <= last && v.cursorY < v.windowBottom &&
         (v.cursorY - first) % v.rowHeight == 0;
}

void showCursor(Program& p) {
  const ViewState& v = p.view;
  // A window without rows shows no cursor, and no cursor is drawn outside
  // the current window.
  if (cursorOnRow(v)) {
    showCursorSprite(p.gmem, p.machine, v.cursorX, v.cursorY);
  } else {
    // Nothing is shown now: an earlier sprite has been drawn over, and a
    // later erase must not put back what it covered.
    p.gmem.cursorOffset = -1;
  }
}

void fitCursorToRows(Program& p) {
  ViewState& v = p.view;
  const int first = v.windowTop + 25;
  if (v.rowsPerWindow <= 0 || v.rowHeight <= 0) {
    v.cursorY = static_cast<int16_t>(first);
    return;
  }
  // The nearest baseline, the upper one of two equally near.
  int row = (v.cursorY - first + (v.rowHeight - 1) / 2) / v.rowHeight;
  if (v.cursorY < first) row = 0;
  if (row > v.rowsPerWindow - 1) row = v.rowsPerWindow - 1;
  int y = first + row * v.rowHeight;
  // A last baseline on the window's bottom line lies outside the window.
  if (y >= v.windowBottom && row > 0) y -= v.rowHeight;
  v.cursorY = static_cast<int16_t>(y);
}

void redrawWindow(Program& p, int n) {
  if (n < 0) n += p.view.windowCount;
  if (n < 0 || n >= p.view.windowCount) return;
  const int current = p.view.currentWindow;
  selectWindow(p, n);
  scrollRows(p, 0);
  selectWindow(p, current);
  seekPosition(p, 0);
}

void redrawUnderText(Program& p, int skipWindow) {
  ViewState& v = p.view;
  const int top = p.gmem.textBandTop;
  p.gmem.textBandTop = 400;
  if (top >= 400) return;
  // Only the picture is mended: whether the data's end was reached stays
  // what the command itself left.
  const bool endOfData = v.endOfData;
  for (int w = 0; w < v.windowCount; ++w) {
    const int bottom = w == v.currentWindow ? v.windowBottom : p.windowTable[w].windowBottom;
    if (w != skipWindow && bottom > top) redrawWindow(p, w);
  }
  v.endOfData = endOfData;
}

void redrawAllWindows(Program& p) {
  const int current = p.view.currentWindow;
  for (int w = 0; w < p.view.windowCount; ++w) {
    selectWindow(p, w);
    scrollRows(p, 0);
  }
  selectWindow(p, current);
  seekPosition(p, 0);
}

NodeRef findRowBack(Program& p, int n) {
  if (n < 0) return kNoNode;
  if (headOf(p) == kNoNode) return kNoNode;
  if (n == 0) return kNoNode;  // no node lies in front of the head
  {
    const NodeRef at = nodeAt(p, n);
    if (at != kNoNode) return nodeAt(p, n - 1);
  }
  // The list runs out: read backwards from its last node. A node will be
  // needed; trimming now, before the walk, keeps the last node valid.
  if (p.positionPool.freePositions == kNoNode) trimPositionLists(p);
  if (p.positionPool.freePositions == kNoNode) return kNoNode;
  NodeRef last = headOf(p);
  int k = 0;
  while (node(p, last).next != kNoNode) {
    last = node(p, last).next;
    ++k;
  }
  if (n <= k) return nodeAt(p, n - 1);  // trimming cannot lengthen a list
  const int m = n - k;
  const PositionNode known = node(p, last);
  const int ticks = p.view.rowTicks;
  int32_t t = known.rowTime;

  // The earliest record seen so far, for the start of the data.
  int32_t earliest = 0;
  KeyRecord r;
  seekTo(p.reader, static_cast<int32_t>(known.fileOffset), known.timeHigh);
  if (readNext(readerOf(p), r) == 0) {
    // Nothing before the known row's first record: no earlier row.
    if (readPrevious(readerOf(p), r) != 0) return kNoNode;
    earliest = r.time;
    t = pullBack(t, earliest, ticks);
    readNext(readerOf(p), r);
  } else {
    // The known row starts at the end of the data: stand just past it, so
    // that reading backwards begins with the data's last record.
    seekTo(p.reader, static_cast<int32_t>(known.fileOffset) + 3, known.timeHigh);
    if (readPrevious(readerOf(p), r) != 0) return kNoNode;
    earliest = r.time;
    t = pullBack(t, earliest, ticks);
    seekTo(p.reader, static_cast<int32_t>(known.fileOffset) + 3, known.timeHigh);
  }

  for (int i = 0; i < m; ++i) {
    t -= ticks;
    bool atStart = false;
    for (;;) {
      if (readPrevious(readerOf(p), r) != 0) {
        atStart = true;
        break;
      }
      earliest = r.time;
      if (earliest <= t) break;
    }
    if (atStart) {
      // The start of the data. When the data's first record lies after t,
      // the row wanted is the first row of the data; otherwise there is no
      // such row. That row is the one paging from the start draws: it begins
      // at time 0, where every recording starts, and drawing it skips the
      // empty rows before the first record, never a row before time 0.
      if (earliest <= t || i + 1 < m) return kNoNode;
      seekTo(p.reader, p.reader.dataStart, 0);
      t = 0;
      break;
    }
    t = pullBack(t, earliest, ticks);
  }
  if (readNext(readerOf(p), r) != 0) return kNoNode;

  const NodeRef fresh = takeFreeNode(p);
  if (fresh == kNoNode) return kNoNode;
  PositionNode& f = node(p, fresh);
  f.next = kNoNode;
  f.fileOffset = static_cast<uint32_t>(p.reader.recordStart);
  f.rowTime = t;
  f.timeHigh = p.reader.timeHigh;
  f.modifiers = p.renderer.modifierState;
  node(p, last).next = fresh;
  return last;
}

void positionBeforeHit(Program& p, int32_t time) {
  SearchState& s = p.search;
  s.searchResumeOffset = p.reader.readerOffset;
  s.searchResumeHigh = p.reader.timeHigh;
  s.searchResumeKnown = true;
  s.searchResumeOnRecord = false;
  KeyRecord r;
  if (s.searchLeadEvents > 0) {
    bool readAny = false;
    int32_t lastTime = time;
    for (int i = 0; i < s.searchLeadEvents; ++i) {
      int result;
      while ((result = readPrevious(readerOf(p), r)) == 0) {
        readAny = true;
        lastTime = r.time;
        if (r.code < 0x70) break;
      }
      if (result != 0) break;
    }
    if (readAny) time = lastTime;
  }
  if (s.searchLeadTime > 0) {
    // Time starts at 0: a lead reaching before the recording starts there.
    time -= s.searchLeadTime;
    if (time < 0) time = 0;
    int result;
    while ((result = readPrevious(readerOf(p), r)) == 0 && r.time >= time) {
    }
    // At the start of the data the reader stands on the first record, which
    // is itself at or after the time: read it again from the very start.
    if (result != 0) seekTo(p.reader, p.reader.dataStart, 0);
    readNext(readerOf(p), r);
  }
  seekTo(p.reader, p.reader.recordStart, p.reader.timeHigh);
  p.view.rowStartTime = time;
  clearPositions(p);
  pushPosition(p);
}

}  // namespace tapvue
