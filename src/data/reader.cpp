// STUB: to be replaced.
#include "data/reader.h"
#include "program.h"
namespace tapvue {
void openReader(Program&, int, int32_t, int32_t) {}
void seekTo(Program&, int32_t, int16_t) {}
int readNext(Program&, KeyRecord&) { return -1; }
int readPrevious(Program&, KeyRecord&) { return -1; }
int readExtra(Program&, uint8_t*, int) { return 0; }
bool isHidden(const Program&, uint8_t) { return false; }
int zeroFillerEnd(Program&, const KeyRecord&) { return 0; }
int32_t findEndTime(Program&) { return 0; }
int32_t recordTime(const Program& p, const KeyRecord& r) { return timeOf(r.tick, p.reader.timeHigh); }
}  // namespace tapvue
