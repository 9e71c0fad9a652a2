// STUB: to be replaced.
#include "pc98/recorder_driver.h"
namespace pc98 {
bool RecorderDriver::loadTables(const std::string&, std::string& error) {
  error = "not yet";
  return false;
}
void RecorderDriver::install(uint16_t, std::vector<uint8_t>, std::array<int32_t, kTableSets>) {}
int RecorderDriver::keyTable(int, uint32_t&) const { return 1; }
uint8_t RecorderDriver::peek(uint32_t, uint32_t) const { return 0; }
}  // namespace pc98
