// The thin interface to the graphics library in ROM (LIO). Each operation
// stores its arguments into the one parameter block, byte fields taking the
// low byte and words the low 16 bits (little-endian), and issues the library
// call with what the block holds. LIO's status is not examined.
#include "display/graphics_library.h"

#include "program.h"

namespace tapvue {

namespace {

constexpr int kLioVectors = 0xA0;  // A0h to AFh
constexpr int kLioExtraVector = 0xCE;

void putByte(Program& p, int at, int value) {
  p.lio.parameterBlock[at] = static_cast<uint8_t>(value & 0xFF);
}
void putWord(Program& p, int at, int value) {
  putByte(p, at, value);
  putByte(p, at + 1, value >> 8);
}
// A coordinate or style word as LIO reads it: a signed 16-bit value.
int wordAt(const Program& p, int at) {
  return static_cast<int16_t>(p.lio.parameterBlock[at] | (p.lio.parameterBlock[at + 1] << 8));
}

uint32_t romEntry(int k) {
  return (static_cast<uint32_t>(kLioRomSegment) << 16) |
         pc98::InterruptVectors::lioRomEntryOffset(k);
}

}  // namespace

void GINIT(Program& p) {
  uint32_t* vector = p.machine.vectors.vector;
  for (int k = 0; k < 16; ++k) vector[kLioVectors + k] = romEntry(k);
  vector[kLioExtraVector] = romEntry(16);
  // Only the first call keeps the former values: later calls would find the
  // do-nothing handlers there and lose the originals.
  if (!p.lio.initialised) {
    p.lio.savedC0 = vector[0xC0];
    p.lio.savedC5 = vector[0xC5];
    p.lio.saved83 = vector[0x83];
    p.lio.initialised = true;
  }
  vector[0xC0] = kDoNothingC0;
  vector[0xC5] = kDoNothingC5;
  vector[0x83] = kDoNothing83;
  p.machine.lio.ginit();
}

void GSCREEN(Program& p, int mode, int screenSwitch, int activeScreen, int displayScreen) {
  putByte(p, 0, mode);
  putByte(p, 1, screenSwitch);
  putByte(p, 2, activeScreen);
  putByte(p, 3, displayScreen);
  const uint8_t* block = p.lio.parameterBlock;
  p.machine.lio.gscreen(block[0], block[1], block[2], block[3]);
}

void GLINE(Program& p, int x1, int y1, int x2, int y2, int palette, int drawCode, int styleSwitch,
           int lineStyle) {
  putWord(p, 0, x1);
  putWord(p, 2, y1);
  putWord(p, 4, x2);
  putWord(p, 6, y2);
  putByte(p, 8, palette);
  putByte(p, 9, drawCode);
  putByte(p, 10, styleSwitch);
  putWord(p, 11, lineStyle);
  const uint8_t* block = p.lio.parameterBlock;
  p.machine.noteWork();
  p.machine.lio.gline(wordAt(p, 0), wordAt(p, 2), wordAt(p, 4), wordAt(p, 6), block[8], block[9],
                      block[10], block[11] | (block[12] << 8));
}

void restoreInterruptVectors(Program& p) {
  if (!p.lio.initialised) return;
  uint32_t* vector = p.machine.vectors.vector;
  vector[0xC0] = p.lio.savedC0;
  vector[0xC5] = p.lio.savedC5;
  vector[0x83] = p.lio.saved83;
  p.lio.initialised = false;
}

}  // namespace tapvue
