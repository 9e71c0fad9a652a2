// Keys as typed: a character to the PC-9801 key that gives it.
#include "frontend/typed_keys.h"

#include "pc98/keyboard.h"

namespace tapvue {

bool keyForTypedCharacter(char32_t c, uint8_t state, uint8_t& keyNumber, bool& withShift) {
  if (c == 0xA5) c = 0x5C;  // the yen sign is the yen key's 5Ch
  if (c <= 0x20 || c >= 0x7F) return false;
  // Only the locks count: CTRL, GRPH and kana are never typed as characters.
  const auto locks = static_cast<uint8_t>(state & pc98::kCaps);
  for (const bool shift : {false, true}) {
    const auto s = static_cast<uint8_t>(locks | (shift ? pc98::kShift : 0));
    for (int k = 0x01; k <= 0x33; ++k) {
      if (pc98::keyCharacter(static_cast<uint8_t>(k), s) == c) {
        keyNumber = static_cast<uint8_t>(k);
        withShift = shift;
        return true;
      }
    }
  }
  return false;
}

}  // namespace tapvue
