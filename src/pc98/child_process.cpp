// STUB: to be replaced.
#include "pc98/child_process.h"
namespace pc98 {
int ChildProcess::run(Machine&, const std::optional<std::string>&) { return -1; }
}  // namespace pc98
