// The view: windows, their position lists and the movement of the current
// window through the recording.
#pragma once

#include <cstdint>

#include "display/renderer.h"
#include "viewer/viewer_state.h"

namespace tapvue {

struct Program;

void initWindows(Program& p);
int selectWindow(Program& p, int n);
// The current window's geometry, which lives in the view while the window is
// current, copied into its entry.
inline void keepGeometry(const ViewState& v, WindowEntry& e) {
  e.windowBottom = v.windowBottom;
  e.windowTop = v.windowTop;
  e.rowHeight = v.rowHeight;
  e.topRowDepth = v.topRowDepth;
  e.rowsPerWindow = v.rowsPerWindow;
  e.rowTicks = v.rowTicks;
  e.rowWidth = v.rowWidth;
}
void pushPosition(Program& p);
void clearPositions(Program& p);
void releasePositions(Program& p, NodeRef chain);
void trimPositionLists(Program& p);
int stepBackRows(Program& p, int n);
int seekPosition(Program& p, int k);
// The left edge of the k-th row start's row as it is drawn, or -1.
int32_t positionTime(Program& p, int k);
// seekPosition, with rowStartTime then at that row's left edge as it is
// drawn, for the commands that take a time from the row; drawing from there
// would not show the rows skipped before it.
int seekRowStart(Program& p, int k);
void setScale(Program& p, int width, int ticks);
// The current window's row from the view's row start, as the renderer takes it.
inline RowFrame rowFrame(const ViewState& v) {
  return {v.rowStartTime, v.rowTicks, v.rowWidth, v.rowHeight, v.windowTop};
}
int pixelToTicks(const Program& p, int x);
// Draws the row at baseline y from the reader's place and sets the reader
// at the first record it did not draw: the rows skipped before it, or -1 when
// the data ended in it.
int32_t drawNextRow(Program& p, int y);
int drawRows(Program& p, int n);
void scrollRows(Program& p, int n);
// Clears the lines of the current window below its last row.
void clearBelowRows(Program& p);
int moveCommand(Program& p, uint8_t key);
struct CursorPlace {
  int row = 0;
  int ticks = 0;
};
CursorPlace cursorPosition(Program& p);
// Whether the cursor stands on a row baseline of the current window; a
// window without rows has none.
bool cursorOnRow(const ViewState& v);
// Draws the cursor sprite, only where the cursor stands on a row of the
// current window.
void showCursor(Program& p);
// Puts the cursor on the row baseline of the current window nearest to it
// (the top row's place in a window without rows).
void fitCursorToRows(Program& p);
void redrawWindow(Program& p, int n);
void redrawAllWindows(Program& p);
// Redraws the windows, other than skipWindow (-1: none), that the lines
// cleared for text at the bottom of the screen cut into, and forgets those
// lines.
void redrawUnderText(Program& p, int skipWindow);

// Reading back over the file (they work on the current window's list).
NodeRef findRowBack(Program& p, int n);
void positionBeforeHit(Program& p, int32_t time);

}  // namespace tapvue
