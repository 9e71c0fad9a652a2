// STUB: to be replaced.
#include "data/file_format.h"
namespace tapvue {
FileKind identifyFile(const uint8_t*) { return FileKind::kUnrecognised; }
void inspectRecorderHeader(Program&) {}
void inspectTrailer(Program&) {}
int32_t findDataEnd(Program&, int32_t) { return 3; }
}  // namespace tapvue
