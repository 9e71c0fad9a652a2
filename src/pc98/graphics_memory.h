// Graphics memory of the PC-9801: blue, red and green planes of 32 KiB each.
// Pixel line y starts at byte y * 80; bit 7 of a byte is the leftmost pixel.
// The bytes past line 399 exist but are never shown. A pixel's colour number
// takes bit 0 from the blue plane, bit 1 from the red and bit 2 from the green.
#pragma once

#include <cstdint>

namespace pc98 {

struct GraphicsMemory {
  static constexpr int kPlaneBytes = 32768;
  static constexpr int kBytesPerLine = 80;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  static constexpr int kVisibleBytes = kBytesPerLine * kHeight;  // 32000

  enum Plane { kBlue = 0, kRed = 1, kGreen = 2 };

  uint8_t plane[3][kPlaneBytes] = {};
  // graphicsShow / graphicsHide (CRT BIOS 40h / 41h): contents are kept.
  bool shown = false;

  int colourAt(int x, int y) const {
    const int o = y * kBytesPerLine + x / 8;
    const int bit = 7 - (x % 8);
    return ((plane[kBlue][o] >> bit) & 1) | (((plane[kRed][o] >> bit) & 1) << 1) |
           (((plane[kGreen][o] >> bit) & 1) << 2);
  }
  void setPixel(int x, int y, int colour) {
    const int o = y * kBytesPerLine + x / 8;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    for (int k = 0; k < 3; ++k) {
      if (colour & (1 << k)) {
        plane[k][o] |= mask;
      } else {
        plane[k][o] &= static_cast<uint8_t>(~mask);
      }
    }
  }
};

// The graphics library in ROM (LIO), as far as the program uses it.
class Lio {
 public:
  explicit Lio(GraphicsMemory& memory) : memory_(memory) {}

  // INT A0h: initialise the library's state (the vector set-up that precedes
  // it is the program's own).
  void ginit();
  // INT A1h: mode 3 is 640 x 400 in 8 colours; the graphics screen is shown
  // (kept hidden for display screen 0). Other modes change nothing.
  void gscreen(int mode, int screenSwitch, int activeScreen, int displayScreen);
  // INT A7h with draw code 0: a one-pixel line, both end points drawn, in any
  // direction, clipped to 640 x 400; the same pixels whichever end comes first.
  // Coordinates are taken as signed 16-bit values; other draw codes draw nothing.
  void gline(int x1, int y1, int x2, int y2, int palette, int drawCode, int styleSwitch,
             int lineStyle);

  int initCount() const { return initCount_; }

 private:
  GraphicsMemory& memory_;
  int initCount_ = 0;
};

// Interrupt vectors (segment in the high word, offset in the low word) as far
// as the program changes them: the LIO entries and the three vectors that the
// graphics set-up points at do-nothing handlers.
struct InterruptVectors {
  uint32_t vector[256] = {};
  InterruptVectors();
  // The LIO entry table in ROM at F990h:0006h, four bytes per entry.
  static uint16_t lioRomEntryOffset(int k);
};

}  // namespace pc98
