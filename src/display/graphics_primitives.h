// Graphics memory primitives: the scroll region, its scrolling and clearing,
// and the cursor sprite. They write the planes directly, never through LIO,
// and never outside the planes whatever their arguments.
#pragma once

#include "display/display_state.h"

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

// Draws the arrow sprite with its tip at (x, y) by exclusive-or on the green
// plane, saving the bytes it covers (the save of an earlier sprite is
// replaced, not put back: callers hide a sprite still shown first).
// Near the right edge the sprite is cut at the line's end; a sprite
// standing in the scroll region is cut at its last line.
void showCursorSprite(GraphicsPrimitives& gmem, pc98::Machine& machine, int x, int y);
// Puts back the bytes under the sprite, if one is shown.
void hideCursorSprite(GraphicsPrimitives& gmem, pc98::Machine& machine);
// The region is the lines min(a, b) up to, not including, max(a, b), each
// kept to 0 to 400.
void setScrollRegion(GraphicsPrimitives& gmem, int a, int b);
// Content moves up n lines; the bottom n lines become black. With n at least
// the region's height the whole region becomes black and nothing below it.
void scrollRegionUp(GraphicsPrimitives& gmem, pc98::Machine& machine, int n);
// Content moves down n lines; the top n lines become black. With n at least
// the region's height the whole region becomes black.
void scrollRegionDown(GraphicsPrimitives& gmem, pc98::Machine& machine, int n);
// n lines become black. where: bit 0 top (0) or bottom (1); bit 1 scroll
// region (0) or the whole 400-line screen (1). Kept to the screen's lines.
void clearLines(GraphicsPrimitives& gmem, pc98::Machine& machine, int n, int where);

}  // namespace tapvue
