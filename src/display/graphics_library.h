// The graphics library interface: GINIT, GSCREEN and GLINE with plain integer
// arguments, through the one parameter block.
#pragma once

namespace tapvue {

struct Program;

void GINIT(Program& p);
void GSCREEN(Program& p, int mode, int screenSwitch, int activeScreen, int displayScreen);
void GLINE(Program& p, int x1, int y1, int x2, int y2, int palette, int drawCode = 0,
           int styleSwitch = 0, int lineStyle = 0);
// Gives vectors C0h, C5h and 83h back the values they had before the first
// GINIT; nothing when GINIT never ran. Called on every way out.
void restoreInterruptVectors(Program& p);

}  // namespace tapvue
