// Cut-and-write: stretches of the recording into a new keystroke data file,
// and the title of its trailer.
#pragma once

#include <cstdint>
#include <string>

namespace tapvue {

struct Program;

// "c" remembers the start of a stretch at `target`, "w" writes the stretch
// from the start remembered to `target`; the reader stands at the start of
// the row that holds the target, which begins at `rowStart`. True when a
// stretch was written (its prompts may have covered the screen's bottom).
bool cutOrWrite(Program& p, uint8_t key, int32_t rowStart, int32_t target);
void writeRange(Program& p, int32_t startOffset, int32_t startTime, int32_t endTime);
// The created file's handle, or 0 when the user gave up (CTRL-C at the name).
int askOutputName(Program& p);
void finishOutput(Program& p);

// The name first proposed for the output of a file of this name, before the
// existing names are looked at: the letter is "A" (or the name is TQ1.TQD).
std::string proposeOutputName(const std::string& currentFileName);
// When the viewing of a file ends: an open output gets its trailer and is
// closed, and outputHandle becomes 0. Nothing happens without an output.
void endOutput(Program& p);

}  // namespace tapvue
