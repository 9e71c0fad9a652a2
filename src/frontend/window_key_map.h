// The keyboard map of the window: keys of a modern keyboard taken by their
// position (SDL scancodes) onto the keys of the PC-9801 keyboard. One table,
// shared by the viewer's window and by the recorder of tqtool, so that a key
// records as the key the viewer would take it for.
#pragma once

#include <SDL_scancode.h>

namespace tapvue {

// Special keys of the window that are not PC-9801 keys.
enum class WindowKey { kNone, kFullscreen, kSwitch };

struct MappedKey {
  int keyNumber = -1;  // PC-9801 key number, or -1
  WindowKey windowKey = WindowKey::kNone;
};

// Position-based map: the character a key gives follows the PC-9801 key at
// that position, whatever the desktop's layout says. The special keys
// (SHIFT, CAPS, kana, GRPH, CTRL) are not in it: see specialKeyNumber.
MappedKey mapScancode(SDL_Scancode sc, bool swapRoll);

// The key numbers of the special keys (70h SHIFT, 71h CAPS, 72h kana, 73h
// GRPH, 74h CTRL) at the window's positions for them, or -1: either Shift,
// Caps Lock or Eisu, Katakana/Hiragana or right Ctrl or Kana, left Alt, left
// Ctrl.
int specialKeyNumber(SDL_Scancode sc);

}  // namespace tapvue
