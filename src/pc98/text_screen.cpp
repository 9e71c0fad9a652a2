// The text screen and its console. The console reads bytes one at a time: a
// small state machine for escape sequences and for Shift-JIS double-byte
// characters, whose first byte waits (without moving the cursor) for its
// second. The text screen holds the cells and does the erasing and scrolling.
#include "pc98/text_screen.h"

#include <algorithm>
#include <vector>

#include "pc98/sjis.h"

namespace pc98 {

namespace {

constexpr TextCell kBlank{};

// ANSI colour order (bit 0 red, bit 1 green, bit 2 blue) to the PC-9801's
// digital colour numbers (bit 0 blue, bit 1 red, bit 2 green).
uint8_t digitalFromAnsi(int n) {
  return static_cast<uint8_t>(((n & 1) ? 2 : 0) | ((n & 2) ? 4 : 0) | ((n & 4) ? 1 : 0));
}

}  // namespace

void TextScreen::clear() {
  for (auto& row : cell) std::fill(std::begin(row), std::end(row), kBlank);
}

void TextScreen::scrollUp() {
  for (int r = 0; r + 1 < kRows; ++r)
    std::copy(std::begin(cell[r + 1]), std::end(cell[r + 1]), cell[r]);
  std::fill(std::begin(cell[kRows - 1]), std::end(cell[kRows - 1]), kBlank);
}

void TextScreen::erase(int row, int from, int to) {
  if (row < 0 || row >= kRows) return;
  from = std::clamp(from, 0, kColumns);
  to = std::clamp(to, 0, kColumns);
  if (from >= to) return;
  if (cell[row][from].kind == TextCell::kRightHalf && from > 0) --from;
  if (to < kColumns && cell[row][to].kind == TextCell::kRightHalf) ++to;
  std::fill(&cell[row][from], &cell[row][from] + (to - from), kBlank);
}

void TextScreen::put(int row, int column, uint16_t code, TextCell::Kind kind, TextAttr attr) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  TextCell& target = cell[row][column];
  // The other half of a double-byte character being overwritten goes blank.
  if (target.kind == TextCell::kLeftHalf && column + 1 < kColumns &&
      cell[row][column + 1].kind == TextCell::kRightHalf) {
    cell[row][column + 1] = kBlank;
  }
  if (target.kind == TextCell::kRightHalf && kind != TextCell::kRightHalf && column > 0 &&
      cell[row][column - 1].kind == TextCell::kLeftHalf) {
    cell[row][column - 1] = kBlank;
  }
  target = TextCell{code, kind, attr};
}

void Console::write(uint8_t byte) {
  if (onByte) onByte(byte);
  // Whoever moved the cursor by hand cannot move it off the screen.
  screen_.cursorRow = std::clamp(screen_.cursorRow, 0, TextScreen::kRows - 1);
  screen_.cursorColumn = std::clamp(screen_.cursorColumn, 0, TextScreen::kColumns);
  execute(byte);
}

void Console::execute(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      if (leadByte_ >= 0) {
        const int lead = leadByte_;
        leadByte_ = -1;
        if (isSjisTrail(byte)) {
          putCharacter(static_cast<uint16_t>(lead << 8 | byte), true);
          return;
        }
        // The held byte began no character: it is dropped, this one stands.
      }
      if (byte == 0x1B) {
        state_ = State::kEscape;
      } else if (byte < 0x20) {
        control(byte);
      } else if (byte == 0x7F) {
        // DEL shows nothing.
      } else if (isSjisLead(byte)) {
        leadByte_ = byte;
      } else {
        putCharacter(byte, false);
      }
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kBracket;
        params_.clear();
        paramsBad_ = false;
      } else if (byte == ']') {
        state_ = State::kString;
        stringLength_ = 0;
      } else if (byte == 0x1B || (byte >= 0x20 && byte <= 0x2F)) {
        // Another ESC starts afresh; intermediates ("ESC ( B") wait for the final.
      } else if (byte >= 0x30 && byte <= 0x7E) {
        state_ = State::kGround;  // a two-byte escape of no meaning here
      } else {
        state_ = State::kGround;  // not an escape after all
        execute(byte);
      }
      return;

    case State::kBracket:
      if ((byte >= '0' && byte <= '9') || byte == ';' || (byte >= 0x3C && byte <= 0x3F)) {
        if (params_.size() < kMaxParams) {
          params_ += static_cast<char>(byte);
        } else {
          paramsBad_ = true;
        }
      } else if (byte >= 0x20 && byte <= 0x2F) {
        paramsBad_ = true;  // intermediate bytes: no such sequence here
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        if (!paramsBad_) runSequence(byte);
      } else if (byte == 0x1B) {
        state_ = State::kEscape;  // the unfinished sequence is dropped
      } else {
        state_ = State::kGround;  // unfinished: dropped, the byte stands
        execute(byte);
      }
      return;

    case State::kString:
      if (byte == 0x07) {
        state_ = State::kGround;  // the terminator, not a bell
      } else if (byte == 0x1B) {
        state_ = State::kStringEscape;
      } else if (++stringLength_ > kMaxString) {
        state_ = State::kGround;  // never terminated: give the screen back
      }
      return;

    case State::kStringEscape:
      if (byte == '\\') {
        state_ = State::kGround;
      } else {
        state_ = State::kEscape;
        execute(byte);
      }
      return;
  }
}

void Console::lineFeed() {
  if (screen_.cursorRow + 1 < TextScreen::kRows) {
    ++screen_.cursorRow;
  } else {
    screen_.scrollUp();
  }
}

void Console::wrapIfPending() {
  if (screen_.cursorColumn >= TextScreen::kColumns) {
    screen_.cursorColumn = 0;
    lineFeed();
  }
}

void Console::control(uint8_t byte) {
  int& column = screen_.cursorColumn;
  int& row = screen_.cursorRow;
  switch (byte) {
    case 0x07:  // BEL: heard or seen, never printed
      if (onBell) onBell();
      break;
    case 0x08:  // left; from column 0 to the end of the row above
      if (column > 0) {
        column = std::min(column, TextScreen::kColumns) - 1;
      } else if (row > 0) {
        --row;
        column = TextScreen::kColumns - 1;
      }
      break;
    case 0x09:  // tab to the next multiple of 8
      wrapIfPending();
      column = std::min(TextScreen::kColumns, (column / 8 + 1) * 8);
      break;
    case 0x0A:  // down, scrolling at the bottom row; the column stays
      lineFeed();
      break;
    case 0x0B:  // up, stopping at the top row
      if (row > 0) --row;
      break;
    case 0x0C:  // right; from the last column to the start of the row below
      if (column >= TextScreen::kColumns - 1) {
        column = 0;
        lineFeed();
      } else {
        ++column;
      }
      break;
    case 0x0D:  // carriage return
      column = 0;
      break;
    default:
      break;
  }
}

void Console::putCharacter(uint16_t code, bool doubleByte) {
  int& column = screen_.cursorColumn;
  if (doubleByte) {
    // A double-byte character does not fit in the last column: it goes to
    // the start of the next row.
    if (column >= TextScreen::kColumns - 1) {
      column = 0;
      lineFeed();
    }
    screen_.put(screen_.cursorRow, column, code, TextCell::kLeftHalf, attr_);
    screen_.put(screen_.cursorRow, column + 1, code, TextCell::kRightHalf, attr_);
    column += 2;
  } else {
    wrapIfPending();
    screen_.put(screen_.cursorRow, column, code, TextCell::kSingle, attr_);
    ++column;
  }
}

void Console::runSequence(uint8_t final) {
  // Private sequences ("\e[>5h", "\e[?25l") change nothing here.
  if (params_.find_first_of("<=>?") != std::string::npos) return;
  std::vector<int> p;  // a missing parameter reads as 0
  p.push_back(0);
  for (char c : params_) {
    if (c == ';') {
      p.push_back(0);
    } else {
      p.back() = std::min(p.back() * 10 + (c - '0'), 9999);
    }
  }
  const auto arg = [&](size_t i) { return i < p.size() ? p[i] : 0; };
  const auto count = [&](size_t i) { return std::max(1, arg(i)); };
  int& row = screen_.cursorRow;
  int& column = screen_.cursorColumn;
  constexpr int kRows = TextScreen::kRows;
  constexpr int kColumns = TextScreen::kColumns;

  switch (final) {
    case 'H':  // CUP -- cursor position, rows and columns from 1
    case 'f':
      row = std::min(count(0), kRows) - 1;
      column = std::min(count(1), kColumns) - 1;
      break;
    case 'A':  // CUU -- cursor up
      row = std::max(0, row - count(0));
      break;
    case 'B':  // CUD -- cursor down, no scrolling
      row = std::min(kRows - 1, row + count(0));
      break;
    case 'C':  // CUF -- cursor forward
      column = std::min(kColumns - 1, column + count(0));
      break;
    case 'D':  // CUB -- cursor back
      column = std::max(0, std::min(column, kColumns) - count(0));
      break;
    case 's':  // save the cursor position
      savedRow_ = row;
      savedColumn_ = column;
      break;
    case 'u':  // restore it
      row = std::clamp(savedRow_, 0, kRows - 1);
      column = std::clamp(savedColumn_, 0, kColumns);
      break;
    case 'J':  // ED -- erase in display
      if (arg(0) == 0) {
        screen_.erase(row, column, kColumns);
        for (int r = row + 1; r < kRows; ++r) screen_.erase(r, 0, kColumns);
      } else if (arg(0) == 1) {
        for (int r = 0; r < row; ++r) screen_.erase(r, 0, kColumns);
        screen_.erase(row, 0, column + 1);
      } else if (arg(0) == 2) {
        screen_.clear();
        row = 0;
        column = 0;
      }
      break;
    case 'K':  // EL -- erase in line
      if (arg(0) == 0) {
        screen_.erase(row, column, kColumns);
      } else if (arg(0) == 1) {
        screen_.erase(row, 0, column + 1);
      } else if (arg(0) == 2) {
        screen_.erase(row, 0, kColumns);
      }
      break;
    case 'm':  // SGR -- attributes
      for (int v : p) {
        if (v == 0) {
          attr_ = TextAttr{};
        } else if (v == 5) {
          attr_.blink = true;
        } else if (v == 7) {
          attr_.reverse = true;
        } else if (v >= 30 && v <= 37) {
          attr_.colour = digitalFromAnsi(v - 30);
        }
      }
      break;
    default:
      break;  // anything else is dropped
  }
}

}  // namespace pc98
