// The PC-9801 keyboard as the program sees it: the keyboard BIOS buffer of
// 16-bit key codes (key number in the high byte, character in the low byte),
// the shift-key state, and the key definitions that MS-DOS applies to console
// input. Front-ends put keys in with pressKey; the console input path expands
// key definitions, the BIOS path does not.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace pc98 {

// Bits of the shift-key state.
enum ShiftBits : uint8_t {
  kShift = 0x01,
  kCaps = 0x02,
  kKana = 0x04,
  kGrph = 0x08,
  kCtrl = 0x10,
};

// Key numbers of the PC-9801 keyboard that the machine names.
namespace keynum {
constexpr uint8_t kEsc = 0x00, kBackspace = 0x0E, kTab = 0x0F, kReturn = 0x1C, kSpace = 0x34,
                  kXfer = 0x35, kRollUp = 0x36, kRollDown = 0x37, kIns = 0x38, kDel = 0x39,
                  kUp = 0x3A, kLeft = 0x3B, kRight = 0x3C, kDown = 0x3D, kHome = 0x3E, kHelp = 0x3F,
                  kNfer = 0x51, kVf1 = 0x52, kStop = 0x60, kCopy = 0x61, kF1 = 0x62, kF10 = 0x6B,
                  kShiftKey = 0x70, kCapsKey = 0x71, kKanaKey = 0x72, kGrphKey = 0x73,
                  kCtrlKey = 0x74;
}

// The character a key gives on the PC-9801 JIS keyboard under a shift state
// (kana lock gives JIS X 0201 katakana, CTRL control codes, GRPH the graphic
// characters); 0 when the key gives none.
uint8_t keyCharacter(uint8_t keyNumber, uint8_t shiftState);
// The key and the held keys (SHIFT, and kana for katakana) that type a
// character (Unicode) on the JIS keyboard, unshifted where both would; false
// when no key gives it. The one map from characters to keys, for the key
// script, the recording generator and the tests.
bool keyForCharacter(char32_t c, uint8_t& keyNumber, uint8_t& held);

// Number of the key definition (INT DCh CL=0Ch/0Dh) that a key press uses under
// a shift state, or 0 when the key has none: f.1-f.10 are 01h-0Ah, with SHIFT
// 0Bh-14h; ROLL UP 15h, ROLL DOWN 16h, INS 17h, DEL 18h, up 19h, left 1Ah,
// right 1Bh, down 1Ch, HOME/CLR 1Dh, HELP 1Eh, and HOME/CLR with SHIFT (CLR)
// 1Fh.
int keyDefinitionNumber(uint8_t keyNumber, uint8_t shiftState);

class Keyboard {
 public:
  static constexpr int kDefinitions = 0x20;  // definition numbers 1 to 1Fh
  static int fieldSize(int number) { return number < 0x15 ? 16 : 6; }

  Keyboard();  // the MS-DOS default definitions

  // A key typed with the given shift state: its code goes into the BIOS buffer.
  void pressKey(uint8_t keyNumber, uint8_t shiftState);
  // A scripted key typed with `held` (SHIFT, CTRL, GRPH, and kana for a
  // katakana character) held over the locks. When the program reads it, the
  // shift state becomes the locks plus `held`, and stays so until the next
  // scripted key is read: a command that polls the shift state while it runs
  // sees the keys its own key was typed with.
  void pressHeldKey(uint8_t keyNumber, uint8_t held);
  // CAPS or kana lock (kCaps, kKana) toggled by a script.
  void toggleLock(uint8_t lockBit);
  bool lockOn(uint8_t lockBit) const { return (locks_ & lockBit) != 0; }
  // SHIFT, CTRL or GRPH pressed alone (bits set) and released (0) by a script.
  void setLonePress(uint8_t bits);
  // Bytes typed through a front-end processor: they reach console input only.
  void typeConsoleBytes(const std::string& bytes);

  // Keyboard BIOS buffer.
  bool biosEmpty() const { return bios_.empty(); }
  uint16_t biosPeek() const { return bios_.front().code; }
  uint16_t biosTake();

  // DOS console input: the next byte, taking keys from the BIOS buffer and
  // expanding their definitions; nullopt when nothing is there.
  std::optional<uint8_t> consoleTake();
  bool consoleEmpty() const { return console_.empty() && bios_.empty(); }

  // The shift-key state as the BIOS reports it.
  uint8_t shiftState = 0;

  // Key definition fields (INT DCh): read copies the whole field (16 or 6
  // bytes), set takes a field already filled to its size. Numbers outside 1 to
  // 1Fh are ignored.
  void readDefinition(int number, uint8_t* field) const;
  void setDefinition(int number, const uint8_t* field);
  // The bytes a definition sends: up to its zero byte, or the whole field.
  std::string definitionString(int number) const;

  void clear() {
    bios_.clear();
    console_.clear();
  }

 private:
  struct Entry {
    uint16_t code;
    uint8_t shiftState;  // at the press, for the choice of key definition
    bool scripted;       // from pressHeldKey
    uint8_t held;
  };
  void updateShiftState() { shiftState = static_cast<uint8_t>(locks_ | held_ | lone_); }

  std::deque<Entry> bios_;
  std::deque<uint8_t> console_;
  std::array<std::array<uint8_t, 16>, kDefinitions> definitions_{};
  // The scripted shift state: locks, the keys held with the scripted key read
  // last, and a lone press.
  uint8_t locks_ = 0;
  uint8_t held_ = 0;
  uint8_t lone_ = 0;
};

}  // namespace pc98
