// The special-key editor of the option menu's screens "r" and "R": the keys
// are chosen by pressing the real SHIFT, CAPS, kana, GRPH and CTRL keys. The
// screens themselves, which redraw through the view, are in
// devices/special_key_commands.cpp.
#include "display/special_key_screens.h"

#include "platform/console_services.h"

namespace tapvue {

namespace {

constexpr uint16_t kSpecialKeys = 0x1F;

}  // namespace

void printModifierNames(pc98::Machine& machine, uint16_t bits) {
  static constexpr const char* kNames[] = {"SHIFT ", "CAPS ", "カナ ", "GRPH ", "CTRL "};
  for (int i = 0; i < 5; ++i) {
    if (bits & (1u << i)) printText(machine, kNames[i]);
  }
  printText(machine, "\033[J");
}

uint16_t editModifiers(pc98::Machine& machine, uint16_t bits) {
  if (bits == 0) {
    printText(machine, "すべて無効です．");
  } else {
    printModifierNames(machine, bits);
    printText(machine, "のキーが有効です．");
  }
  printText(machine, "\nセットしたい状態にしてリターンキーをたたいて下さい\n");
  uint16_t prev = keyShiftState(machine) & kSpecialKeys;
  // Each press of a special key toggles its bit; releases do nothing. The
  // key that ends the choice stays waiting for the caller.
  while (keySense(machine) == -1) {
    const uint16_t cur = keyShiftState(machine) & kSpecialKeys;
    if (cur == prev) continue;
    const uint16_t pressed = cur & static_cast<uint16_t>(~prev);
    prev = cur;
    if (pressed != 0) {
      bits ^= pressed;
      printText(machine, "\033[25;0H");
      printModifierNames(machine, bits);
    }
  }
  return bits;
}

}  // namespace tapvue
