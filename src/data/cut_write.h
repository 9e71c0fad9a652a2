// Cut-and-write: stretches of the recording into a new keystroke data file,
// and the title of its trailer.
#pragma once

#include <cstdint>

namespace tapvue {

struct Program;

void cutOrWrite(Program& p, uint8_t key);
void writeRange(Program& p, int32_t startOffset, int32_t startTime, int32_t endTime);
int askOutputName(Program& p);
void finishOutput(Program& p);

}  // namespace tapvue
