// The option-command menu (ESC): the less frequent commands, dispatched to
// the devices and the data subsystem from beside the command loop.
#pragma once

namespace tapvue {

struct Program;

void optionMenu(Program& p);

}  // namespace tapvue
