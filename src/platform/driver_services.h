// Wrappers of the resident recorder driver's services.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

// The driver's version when it is resident, else 0.
uint16_t driverVersion(Program& p);
// Requests conversion table set `number`: 0 on success (the far address is
// kept), else the driver's non-zero answer (the address kept before stays).
int driverKeyTable(Program& p, int number);
void driverCountdownStart(Program& p, int ticks);
int driverCountdownState(Program& p);
int driverSwitchRequest(Program& p);
// Runs `function` once, `ticks` driver ticks from now, at a point where the
// program's own code was interrupted (see timerSafePoint).
void driverCallLater(Program& p, int ticks, void (*function)(Program&));
void driverEndCallLater(Program& p);
// Where the program's own code may be interrupted by a due callback. The
// record reader calls this as it goes.
void timerSafePoint(Program& p);

}  // namespace tapvue
