// The thin interface to the graphics library in ROM (LIO). Each operation
// stores its arguments into the one parameter block, byte fields taking the
// low byte and words the low 16 bits (little-endian), and issues the library
// call with what the block holds. LIO's status is not examined.
#include "display/graphics_library.h"

#include "pc98/machine.h"

namespace tapvue {

namespace {

constexpr int kLioVectors = 0xA0;  // A0h to AFh
constexpr int kLioExtraVector = 0xCE;

void putByte(GraphicsLibrary& lio, int at, int value) {
  lio.parameterBlock[at] = static_cast<uint8_t>(value & 0xFF);
}
void putWord(GraphicsLibrary& lio, int at, int value) {
  putByte(lio, at, value);
  putByte(lio, at + 1, value >> 8);
}
// A coordinate or style word as LIO reads it: a signed 16-bit value.
int wordAt(const GraphicsLibrary& lio, int at) {
  return static_cast<int16_t>(lio.parameterBlock[at] | (lio.parameterBlock[at + 1] << 8));
}

uint32_t romEntry(int k) {
  return (static_cast<uint32_t>(kLioRomSegment) << 16) |
         pc98::InterruptVectors::lioRomEntryOffset(k);
}

}  // namespace

void GINIT(GraphicsLibrary& lio, pc98::Machine& machine) {
  uint32_t* vector = machine.vectors.vector;
  for (int k = 0; k < 16; ++k) vector[kLioVectors + k] = romEntry(k);
  vector[kLioExtraVector] = romEntry(16);
  // Only the first call keeps the former values: later calls would find the
  // do-nothing handlers there and lose the originals.
  if (!lio.initialised) {
    lio.savedC0 = vector[0xC0];
    lio.savedC5 = vector[0xC5];
    lio.saved83 = vector[0x83];
    lio.initialised = true;
  }
  vector[0xC0] = kDoNothingC0;
  vector[0xC5] = kDoNothingC5;
  vector[0x83] = kDoNothing83;
  machine.lio.ginit();
}

void GSCREEN(GraphicsLibrary& lio, pc98::Machine& machine, int mode, int screenSwitch,
             int activeScreen, int displayScreen) {
  putByte(lio, 0, mode);
  putByte(lio, 1, screenSwitch);
  putByte(lio, 2, activeScreen);
  putByte(lio, 3, displayScreen);
  const uint8_t* block = lio.parameterBlock;
  machine.lio.gscreen(block[0], block[1], block[2], block[3]);
}

void GLINE(GraphicsLibrary& lio, pc98::Machine& machine, int x1, int y1, int x2, int y2,
           int palette, int drawCode, int styleSwitch, int lineStyle) {
  putWord(lio, 0, x1);
  putWord(lio, 2, y1);
  putWord(lio, 4, x2);
  putWord(lio, 6, y2);
  putByte(lio, 8, palette);
  putByte(lio, 9, drawCode);
  putByte(lio, 10, styleSwitch);
  putWord(lio, 11, lineStyle);
  const uint8_t* block = lio.parameterBlock;
  machine.noteWork();
  machine.lio.gline(wordAt(lio, 0), wordAt(lio, 2), wordAt(lio, 4), wordAt(lio, 6), block[8],
                    block[9], block[10], block[11] | (block[12] << 8));
}

void restoreInterruptVectors(GraphicsLibrary& lio, pc98::Machine& machine) {
  if (!lio.initialised) return;
  uint32_t* vector = machine.vectors.vector;
  vector[0xC0] = lio.savedC0;
  vector[0xC5] = lio.savedC5;
  vector[0x83] = lio.saved83;
  lio.initialised = false;
}

}  // namespace tapvue
