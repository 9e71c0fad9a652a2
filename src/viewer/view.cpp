// STUB: to be replaced.
#include "viewer/view.h"
namespace tapvue {
void initWindows(Program&) {}
int selectWindow(Program&, int) { return -1; }
void pushPosition(Program&) {}
void clearPositions(Program&) {}
void releasePositions(Program&, NodeRef) {}
void trimPositionLists(Program&) {}
int stepBackRows(Program&, int) { return -1; }
int seekPosition(Program&, int) { return -1; }
int32_t positionTime(Program&, int) { return -1; }
void setScale(Program&, int, int) {}
int pixelToTicks(const Program&, int) { return 0; }
int drawRows(Program&, int) { return 0; }
void scrollRows(Program&, int) {}
int moveCommand(Program&, uint8_t) { return 0; }
CursorPlace cursorPosition(Program&) { return {}; }
void redrawWindow(Program&, int) {}
void redrawAllWindows(Program&) {}
NodeRef findRowBack(Program&, int) { return kNoNode; }
void positionBeforeHit(Program&, int32_t) {}
}  // namespace tapvue
