// The keystroke data file: its kinds and the summaries that fix the bounds of
// its data area.
#pragma once

#include <cstdint>

#include "data/trailer.h"

namespace tapvue {

struct Program;

enum class FileKind { kRecorderHeader, kTrailer, kUnrecognised };

FileKind identifyFile(const uint8_t firstThree[3]);
// The file (control.inputHandle) stands just past its first three bytes.
// Both print the summary and set file.dataStart and file.dataEnd.
void inspectRecorderHeader(Program& p);
void inspectTrailer(Program& p);
// The end of the data: just past the last unit that is not all zero, searched
// back from the end candidate; never below 3.
int32_t findDataEnd(Program& p, int32_t endCandidate);

}  // namespace tapvue
