// Graphics memory primitives: the scroll region, its scrolling and clearing,
// and the cursor sprite.
#pragma once

namespace tapvue {

struct Program;

void showCursorSprite(Program& p, int x, int y);
void hideCursorSprite(Program& p);
void setScrollRegion(Program& p, int a, int b);
void scrollRegionUp(Program& p, int n);
void scrollRegionDown(Program& p, int n);
// where: bit 0 top (0) or bottom (1); bit 1 scroll region (0) or screen (1).
void clearLines(Program& p, int n, int where);

}  // namespace tapvue
