// STUB: to be replaced.
#include "display/renderer.h"
namespace tapvue {
int32_t drawRow(Program&, int) { return -1; }
void drawRuler(Program&, int) {}
int drawKeyLabel(Program&, uint8_t, int cursor, int, int) { return cursor; }
void trackModifiers(Program&, uint8_t) {}
}  // namespace tapvue
