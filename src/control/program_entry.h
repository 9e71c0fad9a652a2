// Program entry: the driver check, options and pattern, the key
// redefinitions, the file loop and the expansion of the file-name pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapvue {

struct Program;
struct FileNameSearch;

// The program's own version, as its help screen and its usage show it.
constexpr const char* kProgramVersion = "1993 4/4 v-5.9";

// The exit status of a run that could not write all it was asked to: a
// cut-and-write output (and, for the front-ends, pictures or a console log).
constexpr int kOutputNotWritten = 4;

// Runs the whole program on its machine with the DOS command-line arguments;
// returns the exit status (the ends through programExit included).
int runProgram(Program& p, const std::vector<std::string>& args);

uint16_t parseOption(Program& p, const std::string& argument);
// After the run: when the file loop went through the whole pattern without
// offering a single file, the lines that say so on standard error (which
// pattern found nothing, and why); empty otherwise.
std::string nothingOfferedMessage(const Program& p);
// The view set-up for a file about to be displayed (control.inputHandle and
// the data bounds already known): the reader at the first record, time 0,
// the cursor on the top row of one full-screen window.
void setUpView(Program& p);
// 0 with the next path, or -1 with an empty path. pattern: nullptr to go on.
int nextFileName(Program& p, const std::string* pattern, std::string& path, FileNameSearch& search);
// The matching rule of the expansion (name as DOS returns it, upper case).
bool matchesComponent(const std::string& name, const std::string& component);

}  // namespace tapvue
