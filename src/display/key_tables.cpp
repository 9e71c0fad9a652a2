// STUB: to be replaced.
#include "display/key_tables.h"
namespace tapvue {
const uint8_t builtinKeyTable[128] = {};
const uint8_t builtinKanaTable[52] = {};
GlyphList keyGlyphs(const Program&, uint8_t, int&) { return {}; }
GlyphList driverKeyGlyphs(const Program&, uint8_t, int) { return {}; }
}  // namespace tapvue
