// Keys as typed: the layer over the window's by-position key map that turns
// a character the desktop's keyboard layout typed into the PC-9801 key (with
// SHIFT or without) that gives that character. The by-position map stays
// where it is (window.cpp); this piece only knows the PC-9801 keyboard.
#pragma once

#include <cstdint>

namespace tapvue {

// The key of the PC-9801 JIS keyboard that gives character c under the
// shift state `state` (its CAPS lock counts; its SHIFT bit is what the answer
// sets), and whether SHIFT is to be held for it. False when no key gives c.
bool keyForTypedCharacter(char32_t c, uint8_t state, uint8_t& keyNumber, bool& withShift);

}  // namespace tapvue
