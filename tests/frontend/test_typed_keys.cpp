// Keys as typed: the PC-9801 key and SHIFT that give a character the
// desktop's layout typed, under the CAPS lock.
#include <gtest/gtest.h>

#include "frontend/typed_keys.h"
#include "pc98/keyboard.h"

namespace tapvue {
namespace {

struct TypedCase {
  char32_t c;
  uint8_t state;
  int key;  // -1: no key gives it
  bool shift;
};

TEST(TypedKeys, EachCharacterGoesToTheKeyThatGivesIt) {
  const TypedCase cases[] = {
      // Where a US layout and the PC-9801 differ: ( ) = ' " ` ~ @ ^ : + * _.
      {U'(', 0, 0x08, true},
      {U')', 0, 0x09, true},
      {U'=', 0, 0x0B, true},
      {U'\'', 0, 0x07, true},
      {U'"', 0, 0x02, true},
      {U'`', 0, 0x1A, true},
      {U'~', 0, 0x0C, true},
      {U'@', 0, 0x1A, false},
      {U'^', 0, 0x0C, false},
      {U':', 0, 0x27, false},
      {U'+', 0, 0x26, true},
      {U'*', 0, 0x27, true},
      {U'_', 0, 0x33, false},
      {U'\\', 0, 0x0D, false},
      {U'|', 0, 0x0D, true},
      {U'x', 0, 0x2A, false},
      {U'X', 0, 0x2A, true},
      {U'7', 0, 0x07, false},
      // CAPS lock on: the capital without SHIFT, the small letter with it.
      {U'X', pc98::kCaps, 0x2A, false},
      {U'x', pc98::kCaps, 0x2A, true},
      // SHIFT held on the desktop does not count; CTRL and kana never type.
      {U'=', pc98::kShift | pc98::kCtrl | pc98::kKana, 0x0B, true},
      {0xA5, 0, 0x0D, false},  // the yen sign
      {U' ', 0, -1, false},
      {U'\u00e9', 0, -1, false},
      {U'\u3042', 0, -1, false},
  };
  for (const TypedCase& t : cases) {
    uint8_t key = 0xFF;
    bool shift = false;
    const bool found = keyForTypedCharacter(t.c, t.state, key, shift);
    EXPECT_EQ(found, t.key >= 0) << "U+" << std::hex << static_cast<unsigned>(t.c);
    if (!found || t.key < 0) continue;
    EXPECT_EQ(key, t.key) << "U+" << std::hex << static_cast<unsigned>(t.c);
    EXPECT_EQ(shift, t.shift) << "U+" << std::hex << static_cast<unsigned>(t.c);
    // The key gives the character back under that shift state.
    const auto state = static_cast<uint8_t>((t.state & pc98::kCaps) | (shift ? pc98::kShift : 0));
    EXPECT_EQ(pc98::keyCharacter(key, state), t.c == 0xA5 ? 0x5C : t.c);
  }
}

}  // namespace
}  // namespace tapvue
