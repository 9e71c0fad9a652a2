// The line editor. It works directly on the console: it writes the text and
// cursor-movement codes, and reads the console's cursor column back before
// every byte it writes to learn where that byte landed. The columns so
// recorded are the editor's only picture of the screen: two equal columns in
// a row mark the two bytes of a double-byte character.
#include "platform/line_editor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "pc98/text_screen.h"
#include "platform/console_services.h"

namespace tapvue {

namespace {

constexpr int kColumns = pc98::TextScreen::kColumns;
// The longest text that fits below a prompt row on the screen.
constexpr int kMaxSize = kColumns * 22;
// Column entry of the place before position 0: equal to no real column.
constexpr uint8_t kBeforeStart = 0xFF;
// Deleted characters kept for CTRL-P.
constexpr int kStackDepth = 30;
// A cursor walk to a column on the same or the neighbouring row takes at most
// one pass over a row; more means the screen is not what the columns say.
constexpr int kMaxSteps = 2 * kColumns;

// Console control codes and the codes the redefined keys send.
constexpr uint8_t kLeftCode = 0x08, kDownCode = 0x0A, kUpCode = 0x0B, kRightCode = 0x0C;
constexpr uint8_t kReturn = 0x0D, kCtrlC = 0x03, kBackspace = 0x08, kDelete = 0x11, kCtrlP = 0x10,
                  kLeftKey = 0x1D, kRightKey = 0x1C, kUpKey = 0x1E, kDownKey = 0x1F;

// The keys redefined while a line is edited, with the code each then sends.
struct Redefinition {
  int keyNumber;
  uint8_t code;
};
constexpr std::array<Redefinition, 5> kRedefinitions{{
    {0x19, kUpKey},     // up arrow
    {0x1A, kLeftKey},   // left arrow
    {0x1B, kRightKey},  // right arrow
    {0x1C, kDownKey},   // down arrow
    {0x18, kDelete},    // DEL
}};

// Sets the arrow keys and DEL to their single codes for as long as it lives,
// and their old definitions back when it goes, however the editor is left.
class KeyRedefinition {
 public:
  explicit KeyRedefinition(pc98::Machine& m) : m_(m) {
    for (size_t i = 0; i < kRedefinitions.size(); ++i) {
      keyDefRead(m_, kRedefinitions[i].keyNumber, saved_[i].data());
      const uint8_t single[2] = {kRedefinitions[i].code, 0};
      keyDefSet(m_, kRedefinitions[i].keyNumber, single);
    }
  }
  ~KeyRedefinition() {
    for (size_t i = 0; i < kRedefinitions.size(); ++i)
      keyDefSet(m_, kRedefinitions[i].keyNumber, saved_[i].data());
  }
  KeyRedefinition(const KeyRedefinition&) = delete;
  KeyRedefinition& operator=(const KeyRedefinition&) = delete;

 private:
  pc98::Machine& m_;
  // A field is 6 bytes for these keys; the rest stays zero.
  std::array<std::array<uint8_t, 16>, kRedefinitions.size()> saved_{};
};

// Deleted characters, newest on top: first byte in the low half, the second
// byte of a double-byte character in the high half.
class DeletionStack {
 public:
  void push(uint16_t character) {
    if (count_ == kStackDepth) {
      // Full: the oldest goes.
      std::copy(entries_.begin() + 1, entries_.end(), entries_.begin());
      --count_;
    }
    entries_[static_cast<size_t>(count_++)] = character;
    used_ = true;
  }
  // The newest entry, taken off; once all are taken, the bottom place again
  // without taking it, so the character taken last can be had again and
  // again. Nothing before the first deletion.
  std::optional<uint16_t> take() {
    if (!used_) return std::nullopt;
    if (count_ == 0) return entries_[0];
    return entries_[static_cast<size_t>(--count_)];
  }

 private:
  std::array<uint16_t, kStackDepth> entries_{};
  int count_ = 0;
  bool used_ = false;
};

class LineEditor {
 public:
  LineEditor(pc98::Machine& m, char* text, int size)
      : m_(m), text_(text), size_(size), columns_(static_cast<size_t>(size) + 3, 0) {
    columns_[0] = kBeforeStart;
  }

  int run() {
    makeRoom();
    takeInitialText();
    writeFrom(0);
    cursor_ = end_;
    // Right after a character in the last column the console cursor waits in
    // column 80 for the next one; the end of the text is at the start of the
    // row below, so the cursor goes there.
    if (column() >= kColumns) conPutChar(m_, kRightCode);

    const bool cancelled = editUntilDone();

    // Below the text, so that what comes next does not write over it.
    const int rest = end_ - cursor_;
    const int feeds = std::max(1, (rest + kColumns - 1) / kColumns);
    for (int i = 0; i < feeds; ++i) conPutChar(m_, kDownCode);
    return cancelled ? -1 : end_;
  }

 private:
  int column() const { return m_.console.cursorColumnByte(); }
  uint8_t byteAt(int i) const { return static_cast<uint8_t>(text_[i]); }
  // Column entry of position i, from -1 (before the start) to size + 1.
  uint8_t& entry(int i) { return columns_[static_cast<size_t>(i + 1)]; }
  uint8_t entry(int i) const { return columns_[static_cast<size_t>(i + 1)]; }
  // The character at position i is two bytes long.
  bool wideAt(int i) const { return i >= 0 && i + 1 < end_ && entry(i) == entry(i + 1); }

  // The rows below the prompt come into being now, by scrolling if need be,
  // not while the text is edited; the cursor goes back after the prompt.
  void makeRoom() {
    const int start = std::min(column(), kColumns - 1);
    // The text with one more double-byte character, the two blanks of a
    // redraw, and a column per row that a double-byte character may skip.
    // A long prompt may need a row more than one per 80 bytes of the size.
    const int widest = start + size_ + 3 + size_ / kColumns + 2;
    const int rows = std::max({1, size_ / kColumns, widest / kColumns});
    for (int i = 0; i < rows; ++i) conPutChar(m_, kDownCode);
    for (int i = 0; i < rows; ++i) conPutChar(m_, kUpCode);
    conPutString(m_, "\x1b[s");
    for (int i = 0; i < size_; ++i) conPutChar(m_, ' ');
    conPutString(m_, "\x1b[u");
  }

  // The initial text, cut to size - 1 bytes; a cut that would keep only the
  // first byte of a double-byte character cuts that byte too.
  void takeInitialText() {
    const int limit = std::max(size_ - 1, 0);
    const size_t length = strnlen(text_, static_cast<size_t>(limit) + 1);
    if (length <= static_cast<size_t>(limit)) {
      end_ = static_cast<int>(length);
      return;
    }
    const uint8_t cutOff = byteAt(limit);
    text_[limit] = 0;
    end_ = limit;
    if (end_ > 0 && pc98::isSjisTrail(cutOff) && startsCharacter(end_ - 1) &&
        pc98::isSjisLead(byteAt(end_ - 1))) {
      text_[--end_] = 0;
    }
  }

  // Position i begins a character when the text is read from its start.
  bool startsCharacter(int i) const {
    int at = 0;
    while (at < i) at += pairsAt(at) ? 2 : 1;
    return at == i;
  }
  // Position i holds a first byte with its second after it.
  bool pairsAt(int i) const {
    return pc98::isSjisLead(byteAt(i)) && i + 1 < end_ && pc98::isSjisTrail(byteAt(i + 1));
  }

  // Writes the text from a position to its end, recording the column of
  // every byte before writing it, and the column after the last character at
  // the terminating zero.
  void writeFrom(int from) {
    bool secondByte = false;
    for (int i = from;; ++i) {
      int c = column();
      if (c == kColumns - 1 && i < end_ && !secondByte && pairsAt(i)) {
        // A double-byte character does not fit in the last column and shows
        // at the start of the next row: the last column gets a blank, or it
        // would keep what stood there before the text moved.
        conPutChar(m_, ' ');
        c = column();
      }
      if (c >= kColumns) {
        entry(i) = 0;
      } else if (c == kColumns - 1 && entry(i - 1) == kColumns - 1) {
        // The second byte of a double-byte character begun in the last
        // column: the character shows at the start of the next row.
        entry(i) = 0;
        entry(i - 1) = 0;
      } else {
        entry(i) = static_cast<uint8_t>(c);
      }
      if (i == end_) return;
      conPutChar(m_, shownByte(i, secondByte));
    }
  }

  // The byte written for position i. A control byte would move the cursor or
  // begin an escape sequence, and a first byte without its second would be
  // held back by the console for good: both show as "?" instead.
  uint8_t shownByte(int i, bool& secondByte) const {
    const uint8_t b = byteAt(i);
    if (secondByte) {
      secondByte = false;
      return b;
    }
    if (pairsAt(i)) {
      secondByte = true;
      return b;
    }
    if (b < 0x20 || b == 0x7F || pc98::isSjisLead(b)) return '?';
    return b;
  }

  // Writes a movement code until the console column is the goal.
  void walkTo(uint8_t code, int goal) {
    for (int i = 0; i < kMaxSteps && column() != goal; ++i) conPutChar(m_, code);
  }

  void moveLeft() {
    if (cursor_ == 0) return;
    cursor_ -= (cursor_ >= 2 && entry(cursor_ - 1) == entry(cursor_ - 2)) ? 2 : 1;
    walkTo(kLeftCode, entry(cursor_));
  }

  void moveRight() {
    if (cursor_ == end_) return;
    cursor_ += wideAt(cursor_) ? 2 : 1;
    walkTo(kRightCode, entry(cursor_));
  }

  // One row up (rows = -1) or down (rows = 1), to about the same column.
  void moveVertically(int rows) {
    int target = cursor_ + rows * kColumns;
    if (target < 0 || (rows > 0 && target >= end_)) return;
    // On the second byte of a double-byte character: to its first.
    if (target != 0 && entry(target) == entry(target - 1)) --target;
    conPutChar(m_, rows < 0 ? kUpCode : kDownCode);
    const int here = entry(cursor_);
    const int after = target + (wideAt(target) ? 2 : 1);
    int goal = entry(target);
    if (here == entry(after)) {
      target = after;
      goal = here;
    }
    for (int i = 0; i < kMaxSteps && column() < goal; ++i) conPutChar(m_, kRightCode);
    for (int i = 0; i < kMaxSteps && column() > goal; ++i) conPutChar(m_, kLeftCode);
    cursor_ = target;
  }

  void redraw() {
    conPutString(m_, "\x1b[s");
    writeFrom(cursor_);
    // Blanks over what is left of a longer old text, up to one double-byte
    // character.
    conPutString(m_, "  ");
    conPutString(m_, "\x1b[u");
  }

  void deleteAtCursor() {
    if (cursor_ >= end_) return;
    const int length = wideAt(cursor_) ? 2 : 1;
    uint16_t character = byteAt(cursor_);
    if (length == 2) character = static_cast<uint16_t>(character | byteAt(cursor_ + 1) << 8);
    deleted_.push(character);
    std::memmove(text_ + cursor_, text_ + cursor_ + length,
                 static_cast<size_t>(end_ - cursor_ - length + 1));
    end_ -= length;
    redraw();
  }

  void insert(uint16_t character) {
    const int length = (character >> 8) != 0 ? 2 : 1;
    // The main loop stops at size bytes, so this always fits; the check
    // keeps the buffer safe all the same.
    if (end_ + length > size_ + 1) return;
    std::memmove(text_ + cursor_ + length, text_ + cursor_,
                 static_cast<size_t>(end_ - cursor_ + 1));
    text_[cursor_] = static_cast<char>(character & 0xFF);
    if (length == 2) text_[cursor_ + 1] = static_cast<char>(character >> 8);
    end_ += length;
    redraw();
    moveRight();
  }

  // Reads and acts on keys until RETURN, CTRL-C or a full text; true for
  // CTRL-C.
  bool editUntilDone() {
    // RETURN ends the input when it is the first key; after any other key it
    // takes two in a row, or one with SHIFT held.
    int returns = 1;
    // A byte read as the second of a double-byte character that was none:
    // it is a key of its own.
    std::optional<uint8_t> pending;
    while (end_ < size_) {
      const uint8_t key = pending ? *pending : conGetCharWait(m_);
      pending.reset();
      if (key == kReturn) {
        if (--returns <= 0 || (keyShiftState(m_) & pc98::kShift) != 0) return false;
        continue;
      }
      returns = 2;
      switch (key) {
        case kCtrlC:
          return true;
        case kLeftKey:
          moveLeft();
          break;
        case kRightKey:
          moveRight();
          break;
        case kUpKey:
          moveVertically(-1);
          break;
        case kDownKey:
          moveVertically(1);
          break;
        case kBackspace:
          if (cursor_ > 0) {
            moveLeft();
            deleteAtCursor();
          }
          break;
        case kDelete:
          deleteAtCursor();
          break;
        case kCtrlP:
          if (const auto character = deleted_.take()) insert(*character);
          break;
        default:
          if (pc98::isSjisLead(key)) {
            const uint8_t second = conGetCharWait(m_);
            if (pc98::isSjisTrail(second)) {
              insert(static_cast<uint16_t>(key | second << 8));
            } else {
              pending = second;  // the first byte alone is dropped
            }
          } else if (key >= 0x20) {
            insert(key);
          }
          break;
      }
    }
    return false;
  }

  pc98::Machine& m_;
  char* text_;
  const int size_;
  // Position of the cursor and of the terminating zero.
  int cursor_ = 0;
  int end_ = 0;
  // Size + 3 entries: the place before position 0, then positions 0 to
  // size + 1.
  std::vector<uint8_t> columns_;
  DeletionStack deleted_;
};

}  // namespace

int lineEdit(pc98::Machine& m, char* text, int size) {
  if (text == nullptr || size < 0) return -1;
  size = std::min(size, kMaxSize);
  const KeyRedefinition keys(m);
  LineEditor editor(m, text, size);
  return editor.run();
}

}  // namespace tapvue
