// STUB: to be replaced.
#include "control/program_entry.h"
#include "program.h"
namespace tapvue {
int runProgram(Program&, const std::vector<std::string>&) { return 0; }
uint16_t parseOption(Program&, const std::string&) { return 0; }
int nextFileName(Program&, const std::string*, std::string& path, FileNameSearch&) { path.clear(); return -1; }
bool matchesComponent(const std::string&, const std::string&) { return false; }
}  // namespace tapvue
