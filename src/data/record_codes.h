// The codes of the 3-byte units of a keystroke data file, and the display
// filter's bit for each kind of record it can hide. Every reader and writer
// of records names them from here.
#pragma once

#include <cstdint>

namespace tapvue::record {

// Bytes of one unit: a code and a 16-bit value.
constexpr int kUnitBytes = 3;

// 00h-7Fh a key press of that key number (where no code below is meant),
// 80h-FFh a key release of key number code - 80h.
constexpr uint8_t kReleaseBit = 0x80;
// The special keys SHIFT, CAPS, kana, GRPH and CTRL (bits 0 to 4 of the
// modifier state), pressed; with kReleaseBit, released.
constexpr uint8_t kFirstModifier = 0x70;
constexpr uint8_t kLastModifier = 0x74;

// Recorder events without data of their own.
constexpr uint8_t kEvent78 = 0x78;
constexpr uint8_t kEvent79 = 0x79;
constexpr uint8_t kEvent7A = 0x7A;
constexpr uint8_t kEvent7E = 0x7E;
constexpr uint8_t kEventF8 = 0xF8;
// Events followed by units of their own: one unit whose byte 1 is the label
// character, two units whose third byte holds flags, one unit whose byte 1 is
// a digit.
constexpr uint8_t kLabelledEvent = 0x7C;
constexpr uint8_t kFlaggedEvent = 0x7D;
constexpr uint8_t kDigitEvent = 0x7F;
constexpr int kLabelBytes = 3;
constexpr int kFlagBytes = 6;
constexpr int kDigitBytes = 3;
// The flags of kFlaggedEvent, in the third of its bytes.
constexpr uint8_t kFlagShown = 0x20;
constexpr uint8_t kFlagRight = 0x40;
constexpr uint8_t kFlagLeft = 0x80;

// A parameter record: its value is a parameter, not a tick. Parameter
// kExtendedKey is followed by one unit (key code, tick), an extended key.
constexpr uint8_t kParameter = 0xFD;
constexpr uint16_t kExtendedKey = 0xF001;
// A unit that is passed over.
constexpr uint8_t kSkipped = 0xFE;
// A mark: kNextInterval starts the next interval, any other value that one.
constexpr uint8_t kMark = 0xFF;
constexpr uint16_t kNextInterval = 0xFFFF;

// The bytes that follow a record of this code as part of it (0 for most).
constexpr int extraBytesOf(uint8_t code) {
  return code == kFlaggedEvent                           ? kFlagBytes
         : code == kLabelledEvent || code == kDigitEvent ? kLabelBytes
                                                         : 0;
}

// The display filter's bits: a set bit hides that kind of record.
constexpr uint16_t kFilterReleases = 0x0002;
constexpr uint16_t kFilterEvent78 = 0x0004;
constexpr uint16_t kFilterEvent79 = 0x0008;
constexpr uint16_t kFilterEvent7A = 0x0010;
constexpr uint16_t kFilterLabelled = 0x0020;
constexpr uint16_t kFilterEventF8 = 0x0040;
constexpr uint16_t kFilterEvent7E = 0x0080;
constexpr uint16_t kFilterParameters = 0x0100;

}  // namespace tapvue::record
