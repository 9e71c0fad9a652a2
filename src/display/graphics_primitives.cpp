// STUB: to be replaced.
#include "display/graphics_primitives.h"
namespace tapvue {
void showCursorSprite(Program&, int, int) {}
void hideCursorSprite(Program&) {}
void setScrollRegion(Program&, int, int) {}
void scrollRegionUp(Program&, int) {}
void scrollRegionDown(Program&, int) {}
void clearLines(Program&, int, int) {}
}  // namespace tapvue
