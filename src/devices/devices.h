// The devices behind the option menu: the tape recorder link and the screen
// hardcopy, and the cut-and-write and special-key commands it reaches.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

// Video tape recorder link.
int vtrKey(Program& p, int digit);
void vtrPlayAt(Program& p, int32_t time);

// Screen hardcopy.
void hardcopyCommand(Program& p);
void hardcopy(Program& p, int x0, int y0, int x1, int y1);
void setDotSize(Program& p, int n);

// Child programs.
void runChildShell(Program& p);
void runEditor(Program& p);

}  // namespace tapvue
