// The option-command menu (ESC) and what lies behind it.
#pragma once

namespace tapvue {

struct Program;

void optionMenu(Program& p);

}  // namespace tapvue
