// STUB: to be replaced.
#include "pc98/graphics_memory.h"
namespace pc98 {
void Lio::ginit() { ++initCount_; }
void Lio::gscreen(int, int, int, int) { memory_.shown = true; }
void Lio::gline(int, int, int, int, int, int, int, int) {}
InterruptVectors::InterruptVectors() {}
uint16_t InterruptVectors::lioRomEntryOffset(int k) { return static_cast<uint16_t>(0x100 + 0x10 * k); }
}  // namespace pc98
