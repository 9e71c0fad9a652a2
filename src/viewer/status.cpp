// What the viewer hands to the front-end's status line, and the desktop's
// events at the command prompt: a click places the fine-adjustment cursor as
// the cursor keys would, a right click or the marker key sets the marker.
// None of this draws into the planes or writes to the console.
#include <algorithm>

#include "data/reader.h"
#include "display/graphics_primitives.h"
#include "display/renderer.h"
#include "platform/console_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue {

namespace {

// The geometry of window w; the current window's lives in the view.
WindowEntry windowAt(const Program& p, int w) {
  const ViewState& v = p.view;
  if (w == v.currentWindow) {
    WindowEntry e = p.windowTable[static_cast<size_t>(w)];
    keepGeometry(v, e);
    return e;
  }
  return p.windowTable[static_cast<size_t>(w)];
}

// The window that holds screen line y, or -1.
int windowOfLine(const Program& p, int y) {
  for (int w = 0; w < p.view.windowCount; ++w) {
    const WindowEntry e = windowAt(p, w);
    if (y >= e.windowTop && y < e.windowBottom) return w;
  }
  return -1;
}

// The baseline of the row of window e nearest to line y, kept to the rows
// the cursor keys reach.
int baselineNear(const WindowEntry& e, int y) {
  const int first = e.windowTop + 25;
  if (e.rowsPerWindow <= 0 || e.rowHeight <= 0) return first;
  int lowest = first + (e.rowsPerWindow - 1) * e.rowHeight;
  if (lowest > e.windowBottom) lowest = e.windowBottom;
  int row = (y - first + e.rowHeight / 2);
  row = row < 0 ? 0 : row / e.rowHeight;
  row = std::min(row, static_cast<int>(e.rowsPerWindow) - 1);
  int baseline = first + row * e.rowHeight;
  while (baseline > lowest && baseline > first) baseline -= e.rowHeight;
  return baseline;
}

// The time shown at column x of the row drawn on `baseline` with the scale
// of window e: the row's label time and the ticks of the columns before x.
bool timeAt(const Program& p, const WindowEntry& e, int x, int baseline, int32_t& time) {
  if (baseline < 0 || baseline >= static_cast<int>(p.gmem.rowTimeAtLine.size())) return false;
  const int32_t row = p.gmem.rowTimeAtLine[static_cast<size_t>(baseline)];
  if (row == GraphicsPrimitives::kNoRowTime) return false;
  const int width = std::max<int>(e.rowWidth, 1);
  const int d = std::clamp(x - 36, 0, width - 1);
  time = row + mulDiv(static_cast<uint16_t>(d), static_cast<uint16_t>(e.rowTicks),
                      static_cast<uint16_t>(width));
  return true;
}

// Key presses (not the special keys, not the events) at times from `from`
// up to, not including, `to`. The reader is put back where it stood.
int64_t countKeys(Program& p, int32_t from, int32_t to) {
  Reader& rd = p.reader;
  const int32_t savedStart = rd.recordStart;
  const int32_t savedOffset = rd.readerOffset;
  const int16_t savedHigh = rd.timeHigh;
  int k = std::clamp<int>(timeHighOf(from), 0, kMarkTableSize - 1);
  while (k > 0 && rd.markTable[static_cast<size_t>(k)] == kUnknownOffset) --k;
  seekTo(p.reader, rd.markTable[static_cast<size_t>(k)], static_cast<int16_t>(k));
  int64_t count = 0;
  KeyRecord r;
  while (readNext(readerOf(p), r) == 0) {
    const int32_t t = r.time;
    if (t >= to) break;
    if (t < from) continue;
    const bool extended = r.code == 0xFD && r.param == 0xF001;
    const uint8_t code = extended ? r.extCode : r.code;
    if ((r.code < 0x70 || extended) && code < 0x70) ++count;
  }
  seekTo(p.reader, savedOffset, savedHigh);
  rd.recordStart = savedStart;
  return count;
}

}  // namespace

bool cursorTime(const Program& p, int32_t& time) {
  const ViewState& v = p.view;
  return timeAt(p, windowAt(p, v.currentWindow), v.cursorX, v.cursorY, time);
}

void placeCursor(Program& p, int x, int y) {
  ViewState& v = p.view;
  const int w = windowOfLine(p, y);
  if (w < 0) return;
  if (v.cursorState != CursorState::kHidden) hideCursorSprite(p.gmem, p.machine);
  // As CTRL with the cursor keys: the window becomes current, with its scale.
  if (w != v.currentWindow) selectWindow(p, w);
  v.cursorY = static_cast<int16_t>(baselineNear(windowAt(p, w), y));
  v.cursorX = static_cast<int16_t>(std::clamp(x, 36, 36 + v.limitWidth - 1));
  v.cursorState = CursorState::kMoved;
}

bool placeMarker(Program& p, int x, int y) {
  const int w = windowOfLine(p, y);
  if (w < 0) return false;
  const WindowEntry e = windowAt(p, w);
  int32_t t = 0;
  if (!timeAt(p, e, std::clamp(x, 36, 36 + e.rowWidth - 1), baselineNear(e, y), t)) return false;
  p.marker.markerSet = true;
  p.marker.markerTime = t;
  return true;
}

bool markAtCursor(Program& p) {
  int32_t t = 0;
  if (!cursorTime(p, t)) return false;
  p.marker.markerSet = true;
  p.marker.markerTime = t;
  return true;
}

const char* droppedFileTrouble(Program& p, const std::string& path) {
  const int handle = p.machine.dos.open(path, pc98::Dos::kRead);
  if (handle > 0) {
    p.machine.dos.close(handle);
    return nullptr;
  }
  const int attributes = p.machine.dos.attributes(path);
  if (attributes < 0) return "このファイルはありません。";
  if (attributes & pc98::kDirectory) return "これはフォルダです。ファイルを落として下さい。";
  return "このファイルは読めません。";
}

void handStatus(Program& p, bool viewing) {
  pc98::ViewSnapshot s;
  s.fileName = p.control.currentFileName;
  s.viewing = viewing;
  s.haveStartTime = p.file.haveStartTime;
  s.startHour = p.file.startTime[3];
  s.startMinute = p.file.startTime[4];
  s.startSecond = p.file.startTime[5];
  if (viewing) {
    const ViewState& v = p.view;
    s.cursorShown = v.cursorState != CursorState::kHidden;
    s.haveCursorTime = cursorTime(p, s.cursorTime);
    s.window = v.currentWindow;
    s.windowCount = v.windowCount;
    s.rowTicks = v.rowTicks;
    // How far into the data the window reaches: its continuation point.
    const NodeRef head = p.windowTable[static_cast<size_t>(v.currentWindow)].positions;
    const int64_t span = static_cast<int64_t>(p.file.dataEnd) - p.file.dataStart;
    if (v.endOfData) {
      s.percent = 100;
    } else if (head != kNoNode && span > 0) {
      const int64_t at =
          static_cast<int64_t>(p.positionPool.node[static_cast<size_t>(head)].fileOffset) -
          p.file.dataStart;
      s.percent = static_cast<int>(std::clamp<int64_t>(at * 100 / span, 0, 100));
    }
    MarkerState& m = p.marker;
    s.markerSet = m.markerSet;
    s.markerTime = m.markerTime;
    if (m.markerSet && s.haveCursorTime) {
      const int32_t from = std::min(m.markerTime, s.cursorTime);
      const int32_t to = std::max(m.markerTime, s.cursorTime);
      if (!m.countKnown || m.countedFrom != from || m.countedTo != to) {
        m.keysBetween = countKeys(p, from, to);
        m.countedFrom = from;
        m.countedTo = to;
        m.countKnown = true;
      }
      s.keysBetween = m.keysBetween;
    }
  }
  statusShow(p.machine, s);
}

}  // namespace tapvue
