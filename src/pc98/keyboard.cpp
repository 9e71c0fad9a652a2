// The PC-9801 JIS keyboard: the characters of its keys under the shift-key
// state, the MS-DOS key definitions and the two ways in (keyboard BIOS codes
// and DOS console input with the definitions expanded).
#include "pc98/keyboard.h"

#include <algorithm>
#include <cstring>

namespace pc98 {
namespace {

// Unshifted and SHIFT characters of the main keys 00h to 34h; 0 where the key
// gives none. The yen key gives 5Ch, which the PC-9801 shows as the yen sign.
constexpr uint8_t kPlain[0x35] = {
    0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '^',  0x5C, 0x08, 0x09,  //
    'q',  'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '@', '[', 0x0D, 'a',  's',  'd',   //
    'f',  'g', 'h', 'j', 'k', 'l', ';', ':', ']', 'z', 'x', 'c', 'v',  'b',  'n',  'm',   //
    ',',  '.', '/', '_', ' '};
constexpr uint8_t kShifted[0x35] = {
    0x1B, '!', '"', '#', '$', '%', '&', '\'', '(', ')', '0', '=', '~',  '|', 0x08, 0x09,  //
    'Q',  'W', 'E', 'R', 'T', 'Y', 'U', 'I',  'O', 'P', '`', '{', 0x0D, 'A', 'S',  'D',   //
    'F',  'G', 'H', 'J', 'K', 'L', '+', '*',  '}', 'Z', 'X', 'C', 'V',  'B', 'N',  'M',   //
    '<',  '>', '?', '_', ' '};

// Kana lock: the JIS kana layout of keys 01h to 33h (JIS X 0201 katakana), and
// the small kana and kana punctuation that SHIFT gives on some of them.
constexpr uint8_t kKanaPlain[0x34] = {
    0x1B, 0xC7, 0xCC, 0xB1, 0xB3, 0xB4, 0xB5, 0xD4, 0xD5, 0xD6, 0xDC, 0xCE, 0xCD,
    0xB0, 0x08, 0x09, 0xC0, 0xC3, 0xB2, 0xBD, 0xB6, 0xDD, 0xC5, 0xC6, 0xD7, 0xBE,
    0xDE, 0xDF, 0x0D, 0xC1, 0xC4, 0xBC, 0xCA, 0xB7, 0xB8, 0xCF, 0xC9, 0xD8, 0xDA,
    0xB9, 0xD1, 0xC2, 0xBB, 0xBF, 0xCB, 0xBA, 0xD0, 0xD3, 0xC8, 0xD9, 0xD2, 0xDB};
struct KanaShift {
  uint8_t key, character;
};
constexpr KanaShift kKanaShifted[] = {
    {0x03, 0xA7}, {0x04, 0xA9}, {0x05, 0xAA}, {0x06, 0xAB}, {0x07, 0xAC},  // ァ ゥ ェ ォ ャ
    {0x08, 0xAD}, {0x09, 0xAE}, {0x0A, 0xA6}, {0x12, 0xA8}, {0x29, 0xAF},  // ュ ョ ヲ ィ ッ
    {0x1B, 0xA2}, {0x28, 0xA3}, {0x30, 0xA4}, {0x31, 0xA1}, {0x32, 0xA5},  // 「 」 、 。 ・
};

// The ten-key 40h to 50h gives the same characters with or without SHIFT.
constexpr uint8_t kTenKey[0x11] = {'-', '/', '7', '8', '9', '*', '4', '5', '6',
                                   '+', '1', '2', '3', '=', '0', ',', '.'};

// CTRL on the keys that have a control code.
struct CtrlCode {
  uint8_t key, code;
};
constexpr CtrlCode kCtrlSymbols[] = {
    {0x1A, 0x00}, {0x1B, 0x1B}, {0x0D, 0x1C}, {0x28, 0x1D}, {0x0C, 0x1E}, {0x33, 0x1F},
};

bool isLetterKey(uint8_t k) {
  return (k >= 0x10 && k <= 0x19) || (k >= 0x1D && k <= 0x25) || (k >= 0x29 && k <= 0x2F);
}

// Keys whose character stays what it is under CTRL, GRPH and kana.
uint8_t namedKeyCharacter(uint8_t k) {
  switch (k) {
    case keynum::kEsc:
      return 0x1B;
    case keynum::kBackspace:
      return 0x08;
    case keynum::kTab:
      return 0x09;
    case keynum::kReturn:
      return 0x0D;
    case keynum::kSpace:
      return 0x20;
    case keynum::kUp:
      return 0x0B;
    case keynum::kDown:
      return 0x0A;
    case keynum::kLeft:
      return 0x08;
    case keynum::kRight:
      return 0x0C;
    default:
      return 0;
  }
}

bool isNamedKey(uint8_t k) {
  return k == keynum::kEsc || k == keynum::kBackspace || k == keynum::kTab ||
         k == keynum::kReturn || (k >= keynum::kSpace && k <= 0x3F) || k >= 0x51;
}

// GRPH: the PC-9801's graphic characters, laid out on the four rows of the
// main keys in key order (block elements 80h-8Fh on the Q row, lines and
// corners 90h-9Fh on the A row, E0h-EFh on the digit row, F0h-FFh on the Z
// row).
uint8_t graphCharacter(uint8_t k) {
  if (k >= 0x01 && k <= 0x0D) return static_cast<uint8_t>(0xE0 + (k - 0x01));
  if (k >= 0x10 && k <= 0x1B) return static_cast<uint8_t>(0x80 + (k - 0x10));
  if (k >= 0x1D && k <= 0x28) return static_cast<uint8_t>(0x90 + (k - 0x1D));
  if (k >= 0x29 && k <= 0x33) return static_cast<uint8_t>(0xF0 + (k - 0x29));
  return 0;
}

}  // namespace

uint8_t keyCharacter(uint8_t keyNumber, uint8_t shiftState) {
  const uint8_t k = keyNumber & 0x7F;
  if (isNamedKey(k)) return namedKeyCharacter(k);
  if (k >= 0x40 && k <= 0x50) return kTenKey[k - 0x40];
  if (k > 0x33) return 0;
  const bool shift = (shiftState & kShift) != 0;
  if (shiftState & kCtrl) {
    if (isLetterKey(k)) return static_cast<uint8_t>(kPlain[k] - 'a' + 1);
    for (const CtrlCode& c : kCtrlSymbols)
      if (c.key == k) return c.code;
    return 0;
  }
  if (shiftState & kGrph) return graphCharacter(k);
  if (shiftState & kKana) {
    if (shift) {
      for (const KanaShift& s : kKanaShifted)
        if (s.key == k) return s.character;
    }
    return kKanaPlain[k];
  }
  bool upper = shift;
  // CAPS lock turns the letters only; SHIFT with CAPS gives small letters.
  if ((shiftState & kCaps) && isLetterKey(k)) upper = !upper;
  if (isLetterKey(k)) return upper ? kShifted[k] : kPlain[k];
  return shift ? kShifted[k] : kPlain[k];
}

int keyDefinitionNumber(uint8_t keyNumber, uint8_t shiftState) {
  const uint8_t k = keyNumber & 0x7F;
  const bool shift = (shiftState & kShift) != 0;
  if (k >= keynum::kF1 && k <= keynum::kF10) return (k - keynum::kF1) + (shift ? 0x0B : 0x01);
  switch (k) {
    case keynum::kRollUp:
      return 0x15;
    case keynum::kRollDown:
      return 0x16;
    case keynum::kIns:
      return 0x17;
    case keynum::kDel:
      return 0x18;
    case keynum::kUp:
      return 0x19;
    case keynum::kLeft:
      return 0x1A;
    case keynum::kRight:
      return 0x1B;
    case keynum::kDown:
      return 0x1C;
    case keynum::kHome:
      return shift ? 0x1F : 0x1D;
    case keynum::kHelp:
      return 0x1E;
    default:
      return 0;
  }
}

// The MS-DOS defaults: f.1-f.10 send ESC S, T, U, V, W, E, J, P, Q, Z; the
// function keys with SHIFT, ROLL UP, ROLL DOWN and HELP send nothing until a
// program defines them; INS sends ESC P, DEL 7Fh, the cursor keys 0Bh, 08h,
// 0Ch, 0Ah, HOME/CLR 1Eh and CLR (with SHIFT) 1Ah.
Keyboard::Keyboard() {
  const char fLetters[] = "STUVWEJPQZ";
  for (int i = 0; i < 10; ++i) {
    definitions_[1 + i][0] = 0x1B;
    definitions_[1 + i][1] = static_cast<uint8_t>(fLetters[i]);
  }
  definitions_[0x17][0] = 0x1B;
  definitions_[0x17][1] = 'P';
  definitions_[0x18][0] = 0x7F;
  definitions_[0x19][0] = 0x0B;
  definitions_[0x1A][0] = 0x08;
  definitions_[0x1B][0] = 0x0C;
  definitions_[0x1C][0] = 0x0A;
  definitions_[0x1D][0] = 0x1E;
  definitions_[0x1F][0] = 0x1A;
}

void Keyboard::pressKey(uint8_t keyNumber, uint8_t state) {
  const uint16_t code = static_cast<uint16_t>(keyNumber << 8 | keyCharacter(keyNumber, state));
  bios_.push_back(Entry{code, state, false, 0});
}

void Keyboard::pressHeldKey(uint8_t keyNumber, uint8_t held) {
  const uint8_t state = static_cast<uint8_t>(locks_ | held);
  const uint16_t code = static_cast<uint16_t>(keyNumber << 8 | keyCharacter(keyNumber, state));
  bios_.push_back(Entry{code, state, true, held});
}

void Keyboard::toggleLock(uint8_t lockBit) {
  locks_ ^= static_cast<uint8_t>(lockBit & (kCaps | kKana));
  updateShiftState();
}

void Keyboard::setLonePress(uint8_t bits) {
  lone_ = static_cast<uint8_t>(bits & (kShift | kCtrl | kGrph));
  updateShiftState();
}

void Keyboard::typeConsoleBytes(const std::string& bytes) {
  for (char c : bytes) console_.push_back(static_cast<uint8_t>(c));
}

uint16_t Keyboard::biosTake() {
  const Entry e = bios_.front();
  bios_.pop_front();
  if (e.scripted) {
    held_ = e.held;
    updateShiftState();
  }
  return e.code;
}

std::optional<uint8_t> Keyboard::consoleTake() {
  while (console_.empty()) {
    if (bios_.empty()) return std::nullopt;
    const Entry e = bios_.front();
    biosTake();
    const auto keyNumber = static_cast<uint8_t>(e.code >> 8);
    // STOP breaks as CTRL-C does: MS-DOS console input gives it as 03h.
    if (keyNumber == keynum::kStop) return static_cast<uint8_t>(0x03);
    const int number = keyDefinitionNumber(keyNumber, e.shiftState);
    if (number > 0) {
      // A defined key sends its string; an empty definition sends nothing.
      for (char c : definitionString(number)) console_.push_back(static_cast<uint8_t>(c));
    } else if ((e.code & 0xFF) != 0) {
      return static_cast<uint8_t>(e.code & 0xFF);
    }
  }
  const uint8_t b = console_.front();
  console_.pop_front();
  return b;
}

void Keyboard::readDefinition(int number, uint8_t* field) const {
  if (number <= 0 || number >= kDefinitions) return;
  std::memcpy(field, definitions_[static_cast<size_t>(number)].data(),
              static_cast<size_t>(fieldSize(number)));
}

void Keyboard::setDefinition(int number, const uint8_t* field) {
  if (number <= 0 || number >= kDefinitions) return;
  auto& d = definitions_[static_cast<size_t>(number)];
  d.fill(0);
  std::memcpy(d.data(), field, static_cast<size_t>(fieldSize(number)));
}

std::string Keyboard::definitionString(int number) const {
  if (number <= 0 || number >= kDefinitions) return std::string();
  const auto& d = definitions_[static_cast<size_t>(number)];
  const size_t size = static_cast<size_t>(fieldSize(number));
  const size_t length = static_cast<size_t>(std::find(d.begin(), d.begin() + size, 0) - d.begin());
  return std::string(reinterpret_cast<const char*>(d.data()), length);
}

}  // namespace pc98
