// Wrappers of the resident recorder driver's services.
#pragma once

#include <cstdint>
#include <functional>

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

// The driver's version when it is resident, else 0.
uint16_t driverVersion(pc98::Machine& m);
// Requests conversion table set `number`: 0 on success, with its far address
// in `address`; else the driver's non-zero answer, `address` untouched.
int driverKeyTable(pc98::Machine& m, int number, uint32_t& address);
void driverCountdownStart(pc98::Machine& m, int ticks);
int driverCountdownState(pc98::Machine& m);
int driverSwitchRequest(pc98::Machine& m);
// Runs `function` once, `ticks` driver ticks from now, at a point where the
// program's own code was interrupted (see timerSafePoint).
void driverCallLater(pc98::Machine& m, int ticks, std::function<void()> function);
void driverEndCallLater(pc98::Machine& m);
// Where the program's own code may be interrupted by a due callback. The
// record reader calls this as it goes.
void timerSafePoint(pc98::Machine& m);

}  // namespace tapvue
