// The keyboard map of the window, shared by the window and tqtool's recorder.
#include "frontend/window_key_map.h"

#include "pc98/keyboard.h"

namespace tapvue {

// Translates SDL scancodes, which name a key by its position and not its character, into PC-98 key
// numbers or into actions of the window itself. Ordinary keys go through mapScancode, which tries
// contiguous runs by arithmetic, then the few special cases, then a table. Shift, Caps, Kana, Grph
// and Ctrl are absent there and come from specialKeyNumber, so a caller has to ask both functions
// to cover the keyboard. Neither keeps any state: the same scancode and swapRoll give the same
// answer.
MappedKey mapScancode(SDL_Scancode sc, bool swapRoll) {
  namespace kn = pc98::keynum;
  auto key = [](int n) { return MappedKey{n, WindowKey::kNone}; };
  // SDL numbers the digit row 1 to 9 and then 0, so the offset runs from 0 to 9: the 1 key gives
  // 0x01 and the 0 key, coming last, gives 0x0A.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return key(0x01 + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return key(kn::kF1 + (sc - SDL_SCANCODE_F1));
  if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12)
    return key(kn::kVf1 + (sc - SDL_SCANCODE_F11));
  // SDL's codes for F13 to F15 do not follow on from F12, so they need their own range; the + 2
  // continues after F11 and F12, making F13 kVf1 + 2 and F15 kVf1 + 4.
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F15)
    return key(kn::kVf1 + 2 + (sc - SDL_SCANCODE_F13));
  // Several host keys may share one number, as Return and keypad Enter do, but a scancode should
  // appear once, since the search stops at its first match.
  static constexpr struct {
    SDL_Scancode sc;
    int n;
  } kTable[] = {
      {SDL_SCANCODE_ESCAPE, kn::kEsc},
      {SDL_SCANCODE_MINUS, 0x0B},
      {SDL_SCANCODE_EQUALS, 0x0C},
      {SDL_SCANCODE_INTERNATIONAL3, 0x0D},
      {SDL_SCANCODE_BACKSPACE, kn::kBackspace},
      {SDL_SCANCODE_TAB, kn::kTab},
      {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_W, 0x11},
      {SDL_SCANCODE_E, 0x12},
      {SDL_SCANCODE_R, 0x13},
      {SDL_SCANCODE_T, 0x14},
      {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_U, 0x16},
      {SDL_SCANCODE_I, 0x17},
      {SDL_SCANCODE_O, 0x18},
      {SDL_SCANCODE_P, 0x19},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_RETURN, kn::kReturn},
      {SDL_SCANCODE_KP_ENTER, kn::kReturn},
      {SDL_SCANCODE_A, 0x1D},
      {SDL_SCANCODE_S, 0x1E},
      {SDL_SCANCODE_D, 0x1F},
      {SDL_SCANCODE_F, 0x20},
      {SDL_SCANCODE_G, 0x21},
      {SDL_SCANCODE_H, 0x22},
      {SDL_SCANCODE_J, 0x23},
      {SDL_SCANCODE_K, 0x24},
      {SDL_SCANCODE_L, 0x25},
      {SDL_SCANCODE_SEMICOLON, 0x26},
      {SDL_SCANCODE_APOSTROPHE, 0x27},
      {SDL_SCANCODE_BACKSLASH, 0x28},
      {SDL_SCANCODE_NONUSHASH, 0x28},
      {SDL_SCANCODE_Z, 0x29},
      {SDL_SCANCODE_X, 0x2A},
      {SDL_SCANCODE_C, 0x2B},
      {SDL_SCANCODE_V, 0x2C},
      {SDL_SCANCODE_B, 0x2D},
      {SDL_SCANCODE_N, 0x2E},
      {SDL_SCANCODE_M, 0x2F},
      {SDL_SCANCODE_COMMA, 0x30},
      {SDL_SCANCODE_PERIOD, 0x31},
      {SDL_SCANCODE_SLASH, 0x32},
      {SDL_SCANCODE_INTERNATIONAL1, 0x33},
      {SDL_SCANCODE_SPACE, kn::kSpace},
      {SDL_SCANCODE_INTERNATIONAL4, kn::kXfer},
      {SDL_SCANCODE_RALT, kn::kXfer},
      {SDL_SCANCODE_INSERT, kn::kIns},
      {SDL_SCANCODE_DELETE, kn::kDel},
      {SDL_SCANCODE_UP, kn::kUp},
      {SDL_SCANCODE_LEFT, kn::kLeft},
      {SDL_SCANCODE_RIGHT, kn::kRight},
      {SDL_SCANCODE_DOWN, kn::kDown},
      {SDL_SCANCODE_HOME, kn::kHome},
      {SDL_SCANCODE_END, kn::kHelp},
      {SDL_SCANCODE_KP_MINUS, 0x40},
      {SDL_SCANCODE_KP_DIVIDE, 0x41},
      {SDL_SCANCODE_KP_7, 0x42},
      {SDL_SCANCODE_KP_8, 0x43},
      {SDL_SCANCODE_KP_9, 0x44},
      {SDL_SCANCODE_KP_MULTIPLY, 0x45},
      {SDL_SCANCODE_KP_4, 0x46},
      {SDL_SCANCODE_KP_5, 0x47},
      {SDL_SCANCODE_KP_6, 0x48},
      {SDL_SCANCODE_KP_PLUS, 0x49},
      {SDL_SCANCODE_KP_1, 0x4A},
      {SDL_SCANCODE_KP_2, 0x4B},
      {SDL_SCANCODE_KP_3, 0x4C},
      {SDL_SCANCODE_KP_EQUALS, 0x4D},
      {SDL_SCANCODE_KP_0, 0x4E},
      {SDL_SCANCODE_KP_COMMA, 0x4F},
      {SDL_SCANCODE_KP_PERIOD, 0x50},
      {SDL_SCANCODE_INTERNATIONAL5, kn::kNfer},
      {SDL_SCANCODE_PAUSE, kn::kStop},
      {SDL_SCANCODE_PRINTSCREEN, kn::kCopy},
  };
  if (sc == SDL_SCANCODE_PAGEDOWN) return key(swapRoll ? kn::kRollDown : kn::kRollUp);
  if (sc == SDL_SCANCODE_PAGEUP) return key(swapRoll ? kn::kRollUp : kn::kRollDown);
  // Keys for the window carry -1 as their number, so the action must be checked before the number
  // is used.
  if (sc == SDL_SCANCODE_SCROLLLOCK) return MappedKey{-1, WindowKey::kFullscreen};
  if (sc == SDL_SCANCODE_APPLICATION || sc == SDL_SCANCODE_RGUI) {
    return MappedKey{-1, WindowKey::kSwitch};
  }
  for (const auto& entry : kTable) {
    if (entry.sc == sc) return key(entry.n);
  }
  // A scancode with no entry, modifiers included, yields a default MappedKey.
  return {};
}

// Left and right Shift merge into one number, while the Ctrl keys differ: the left is CTRL and the
// right is KANA. Right Alt is missing here because mapScancode gives it as XFER.
int specialKeyNumber(SDL_Scancode sc) {
  namespace kn = pc98::keynum;
  switch (sc) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
      return kn::kShiftKey;
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_LANG2:
      return kn::kCapsKey;
    case SDL_SCANCODE_INTERNATIONAL2:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LANG1:
      return kn::kKanaKey;
    case SDL_SCANCODE_LALT:
      return kn::kGrphKey;
    case SDL_SCANCODE_LCTRL:
      return kn::kCtrlKey;
    // -1 means the key is not one of these, since 0 could be mistaken for a key number.
    default:
      return -1;
  }
}

}  // namespace tapvue
