// STUB: to be replaced.
#include "platform/line_editor.h"

#include <cstring>

namespace tapvue {
int lineEdit(Program&, char* text, int) { return static_cast<int>(std::strlen(text)); }
}  // namespace tapvue
