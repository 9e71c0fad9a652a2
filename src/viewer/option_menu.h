// The option-command menu (ESC): the less frequent commands, dispatched to
// the devices and the data subsystem from beside the command loop.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

void optionMenu(Program& p);
// "c" and "w" of cut-and-write: the cursor's place gives the time; the start
// of a stretch is remembered there, or the stretch up to there written.
void cutOrWriteAtCursor(Program& p, uint8_t key);

}  // namespace tapvue
