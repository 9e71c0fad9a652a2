// The keystroke data file: its kinds and the summaries that fix the bounds of
// its data area.
#pragma once

#include <cstdint>

#include "data/data_state.h"
#include "data/trailer.h"

namespace pc98 {
class Machine;
}

namespace tapvue {

enum class FileKind { kRecorderHeader, kTrailer, kUnrecognised };

FileKind identifyFile(const uint8_t firstThree[3]);
// The file open as `handle` stands just past its first three bytes. Both
// print the summary and set file.dataStart and file.dataEnd (and the start
// time, when the summary has one).
void inspectRecorderHeader(pc98::Machine& m, int handle, DataFile& file);
void inspectTrailer(pc98::Machine& m, int handle, DataFile& file);
// The end of the data of the file open as `handle`: just past the last unit
// that is not all zero, searched back from the end candidate; never below 3.
int32_t findDataEnd(pc98::Machine& m, int handle, int32_t endCandidate);

}  // namespace tapvue
