// The graphics library in ROM (LIO) as far as the program uses it, and the
// interrupt vector table it changes.
#include "pc98/graphics_memory.h"

#include <algorithm>
#include <cstdlib>

namespace pc98 {

void Lio::ginit() {
  ++initCount_;
}

void Lio::gscreen(int mode, int /*screenSwitch*/, int /*activeScreen*/, int displayScreen) {
  // Mode 3 is the only one this machine has: 640 x 400 pixels in 8 colours.
  // A display screen of 0 keeps the graphics hidden. Other modes are refused,
  // as the library refuses a mode the hardware lacks, and change nothing.
  if ((mode & 0xFF) != 3) return;
  memory_.shown = (displayScreen & 0xFF) != 0;
}

void Lio::gline(int x1, int y1, int x2, int y2, int palette, int drawCode, int /*styleSwitch*/,
                int /*lineStyle*/) {
  // Only draw code 0 (a line) exists here; the program draws nothing else.
  // Every line is solid, as the program never asks for a line style.
  if ((drawCode & 0xFF) != 0) return;
  const int colour = palette & 7;
  // The parameter block holds signed 16-bit coordinates.
  x1 = static_cast<int16_t>(x1);
  y1 = static_cast<int16_t>(y1);
  x2 = static_cast<int16_t>(x2);
  y2 = static_cast<int16_t>(y2);
  // The end points are put in one order first, so that a line and its reverse
  // draw exactly the same pixels.
  if (x1 > x2 || (x1 == x2 && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int64_t dx = int64_t{x2} - x1;  // >= 0
  const int64_t dy = int64_t{y2} - y1;
  const int64_t ady = std::llabs(dy);
  const int64_t sy = dy < 0 ? -1 : 1;
  constexpr int kW = GraphicsMemory::kWidth;
  constexpr int kH = GraphicsMemory::kHeight;

  // Bresenham's line in closed form: along the major axis, step i puts the
  // minor coordinate at round(i * minor / major), halves rounded away from
  // the start. Being closed, it lets the loop run over the visible stretch of
  // the major axis only, so a line far off the screen costs nothing.
  if (dx >= ady) {
    if (dx == 0) {  // a single point
      if (x1 >= 0 && x1 < kW && y1 >= 0 && y1 < kH) memory_.setPixel(x1, y1, colour);
      return;
    }
    const int64_t first = std::max<int64_t>(0, -int64_t{x1});
    const int64_t last = std::min<int64_t>(dx, int64_t{kW - 1} - x1);
    for (int64_t i = first; i <= last; ++i) {
      const int64_t y = y1 + sy * ((2 * i * ady + dx) / (2 * dx));
      if (y >= 0 && y < kH) memory_.setPixel(static_cast<int>(x1 + i), static_cast<int>(y), colour);
    }
  } else {
    // Steep: the y axis leads. i counts steps from (x1, y1) towards y2.
    const int64_t lo =
        sy > 0 ? std::max<int64_t>(0, -int64_t{y1}) : std::max<int64_t>(0, int64_t{y1} - (kH - 1));
    const int64_t hi =
        sy > 0 ? std::min<int64_t>(ady, int64_t{kH - 1} - y1) : std::min<int64_t>(ady, y1);
    for (int64_t i = lo; i <= hi; ++i) {
      const int64_t x = x1 + (2 * i * dx + ady) / (2 * ady);
      const int64_t y = y1 + sy * i;
      if (x >= 0 && x < kW) memory_.setPixel(static_cast<int>(x), static_cast<int>(y), colour);
    }
  }
}

namespace {

// Where the vectors point before anything changes them: BIOS and DOS entry
// points of no meaning here, each vector its own address.
constexpr uint32_t kBiosSegment = 0xFD80;
constexpr uint32_t kLioSegmentOffsetBase = 0x0A40;

}  // namespace

InterruptVectors::InterruptVectors() {
  for (int k = 0; k < 256; ++k)
    vector[k] = (kBiosSegment << 16) | static_cast<uint32_t>(0x0100 + 4 * k);
}

uint16_t InterruptVectors::lioRomEntryOffset(int k) {
  // Entries 0 to 15 serve INT A0h to AFh, entry 16 serves INT CEh. Each entry
  // of the table at F990h:0006h starts with the offset of its routine.
  if (k < 0 || k > 16) return 0;
  return static_cast<uint16_t>(kLioSegmentOffsetBase + 0x60 * k);
}

}  // namespace pc98
