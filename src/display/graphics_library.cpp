// STUB: to be replaced.
#include "display/graphics_library.h"
namespace tapvue {
void GINIT(Program&) {}
void GSCREEN(Program&, int, int, int, int) {}
void GLINE(Program&, int, int, int, int, int, int, int, int) {}
void restoreInterruptVectors(Program&) {}
}  // namespace tapvue
