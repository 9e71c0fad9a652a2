// The special-key screens of the option menu: the special-key state assumed
// at the top of the window, the keys taken into account, the driver table.
#pragma once

#include <cstdint>

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

uint16_t editModifiers(pc98::Machine& machine, uint16_t bits);
void printModifierNames(pc98::Machine& machine, uint16_t bits);

}  // namespace tapvue
