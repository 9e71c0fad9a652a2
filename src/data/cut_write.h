// Cut-and-write: stretches of the recording into a new keystroke data file,
// and the title of its trailer.
#pragma once

#include <cstdint>
#include <string>

#include "data/data_state.h"
#include "data/reader.h"

namespace pc98 {
class Machine;
}

namespace tapvue {

// Where a stretch that begins or ends at `target` is cut: the offset of the
// first record at or after the target, or the end of the data. The reader
// stands at the start of the row that holds the target, which begins at
// `rowStart`, and reads on from there up to that record.
int32_t cutPointAt(const ReaderAccess& p, int32_t rowStart, int32_t target);
// Writes the stretch from the start remembered (its offset and time) to
// `endTime` into the output, asking for the output's name first when none is
// open; `currentFileName` is the file being viewed, which the output may not
// be. False when the user gave up at the name and nothing was written.
bool writeRange(const ReaderAccess& p, CutWrite& cut, const std::string& currentFileName,
                int32_t startOffset, int32_t startTime, int32_t endTime);
// The created file's handle, or 0 when the user gave up (CTRL-C at the name).
int askOutputName(pc98::Machine& m, const std::string& currentFileName);
// The output's trailer: the version, start time and title of the trailer of
// the input (open as `inputHandle`) when it has one, the title edited.
void finishOutput(pc98::Machine& m, CutWrite& cut, int inputHandle);

// The name first proposed for the output of a file of this name, before the
// existing names are looked at: the letter is "A" (or the name is TQ1.TQD).
std::string proposeOutputName(const std::string& currentFileName);
// When the viewing of a file ends: an open output gets its trailer and is
// closed, and outputHandle becomes 0. Nothing happens without an output.
void endOutput(pc98::Machine& m, CutWrite& cut, int inputHandle);

}  // namespace tapvue
