// The graphics library interface: GINIT, GSCREEN and GLINE with plain integer
// arguments, through the one parameter block.
#pragma once

#include <cstdint>

#include "display/display_state.h"

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

// The LIO entry points live in the ROM segment F990h; vectors A0h to AFh take
// the first 16 entries of its table and CEh the 17th.
constexpr uint16_t kLioRomSegment = 0xF990;
// The program's do-nothing interrupt handlers (an IRET each) that GINIT puts on
// vectors C0h, C5h and 83h, as segment:offset.
constexpr uint32_t kDoNothingC0 = 0x0B00'0100;
constexpr uint32_t kDoNothingC5 = 0x0B00'0101;
constexpr uint32_t kDoNothing83 = 0x0B00'0102;

// Installs the LIO vectors, saves C0h, C5h and 83h at the first call and
// points them at the do-nothing handlers, then issues INT A0h.
void GINIT(GraphicsLibrary& lio, pc98::Machine& machine);
// INT A1h with the four bytes of the GSCREEN block.
void GSCREEN(GraphicsLibrary& lio, pc98::Machine& machine, int mode, int screenSwitch,
             int activeScreen, int displayScreen);
// INT A7h with the 13 bytes of the GLINE block.
void GLINE(GraphicsLibrary& lio, pc98::Machine& machine, int x1, int y1, int x2, int y2,
           int palette, int drawCode = 0, int styleSwitch = 0, int lineStyle = 0);
// Gives vectors C0h, C5h and 83h back the values they had before the first
// GINIT; nothing when GINIT never ran. Called on every way out; a later GINIT
// saves them afresh.
void restoreInterruptVectors(GraphicsLibrary& lio, pc98::Machine& machine);

}  // namespace tapvue
