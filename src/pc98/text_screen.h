// The PC-9801 text screen (80 x 25 cells of character and attribute, lying over
// the graphics) and the console that writes bytes onto it. The console is a
// parser (ANSI sequences, Shift-JIS lead and trail bytes) calling the text
// screen as its executor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pc98 {

// Attribute of a text cell: a digital colour number (bit 0 blue, bit 1 red,
// bit 2 green) and the blink and reverse flags.
struct TextAttr {
  uint8_t colour = 7;
  bool blink = false;
  bool reverse = false;
  bool operator==(const TextAttr&) const = default;
};

struct TextCell {
  enum Kind : uint8_t { kSingle = 0, kLeftHalf = 1, kRightHalf = 2 };
  // A single-byte cell holds its ANK byte (20h blank); both halves of a
  // double-byte character hold its Shift-JIS code (lead byte high).
  uint16_t code = 0x20;
  Kind kind = kSingle;
  TextAttr attr;
  bool operator==(const TextCell&) const = default;
};

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextCell cell[kRows][kColumns];
  // Cursor; column 80 means "just wrote the last column", row 0 is the top.
  int cursorRow = 0;
  int cursorColumn = 0;

  // CRT BIOS 16h: every cell blank (attribute white, normal); cursor unchanged.
  void clear();
  // Every row one up; the bottom row becomes blank. The cursor stays.
  void scrollUp();
  // Blanks columns [from, to) of a row. A double-byte character cut in two by
  // either edge loses its other half too, so no half is left alone.
  void erase(int row, int from, int to);
  // Writes one cell (a single byte or one half of a double-byte character),
  // blanking the other half of a double-byte character it overwrites.
  void put(int row, int column, uint16_t code, TextCell::Kind kind, TextAttr attr);
};

class Console {
 public:
  explicit Console(TextScreen& screen) : screen_(screen) {}

  // Everything the program writes to the console, byte by byte.
  void write(uint8_t byte);
  void write(std::string_view bytes) {
    for (char c : bytes) write(static_cast<uint8_t>(c));
  }

  // The console cursor column byte (0 to 79, 80 right after a write in the
  // last column), as the line editor reads it.
  int cursorColumnByte() const { return screen_.cursorColumn; }

  // Called for the bell (07h), which is never printed.
  std::function<void()> onBell;
  // Called with every byte as written (the console log).
  std::function<void(uint8_t)> onByte;

 private:
  void execute(uint8_t byte);
  void control(uint8_t byte);
  void putCharacter(uint16_t code, bool doubleByte);
  void runSequence(uint8_t final);
  void lineFeed();
  void wrapIfPending();

  // Longest parameter text kept; a longer sequence is dropped whole.
  static constexpr size_t kMaxParams = 32;
  // Longest operating-system command (window title and the like) skipped.
  static constexpr size_t kMaxString = 512;

  TextScreen& screen_;
  // kEscape: after ESC; kBracket: after "ESC ["; kString: inside "ESC ]" up to
  // BEL or "ESC \" (a child program's window title), shown nowhere.
  enum class State { kGround, kEscape, kBracket, kString, kStringEscape } state_ = State::kGround;
  std::string params_;
  bool paramsBad_ = false;  // the sequence is malformed or too long: drop it
  size_t stringLength_ = 0;
  int leadByte_ = -1;  // a Shift-JIS first byte held back for its second
  TextAttr attr_;
  int savedRow_ = 0;
  int savedColumn_ = 0;
};

}  // namespace pc98
