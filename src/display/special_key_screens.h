// The special-key screens of the option menu: the special-key state assumed
// at the top of the window, the keys taken into account, the driver table.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

uint16_t editModifiers(Program& p, uint16_t bits);
void printModifierNames(Program& p, uint16_t bits);

}  // namespace tapvue
