// The option-command menu: not built yet, so ESC does nothing.
#include "devices/option_menu.h"
namespace tapvue {
void optionMenu(Program&) {}
}  // namespace tapvue
