// The console over the text screen: printable bytes, control codes and their
// wrapping, Shift-JIS double-byte characters and the escape sequences the
// program writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc98/text_screen.h"

namespace pc98 {
namespace {

// Feeds bytes to a Console bound to a TextScreen, then checks the cells, the cursor and the
// callbacks that result. The fixture holds the pair and the helpers that write, place the cursor
// and read rows back; the parameterised suites derive from it and run one table row per test.
// GoogleTest builds a new fixture for each test, so the screen starts blank, but within a test a
// held first byte, a half-read sequence and the attributes carry over from one write to the next.
// The last test drops exact results and checks the screen's invariants under pseudo-random input.
class ConsoleTest : public ::testing::Test {
 protected:
  void put(std::string_view bytes) { console.write(bytes); }
  // Sets the screen's fields directly, with no range check, so a test can begin at column 80 or
  // off the screen altogether.
  void at(int row, int column) {
    screen.cursorRow = row;
    screen.cursorColumn = column;
  }
  // The single-byte characters of a row as text; double-byte halves as '#',
  // right halves of them as '+'.
  std::string row(int r) const {
    std::string s;
    for (const TextCell& c : screen.cell[r]) {
      if (c.kind == TextCell::kLeftHalf) {
        // The two halves get different marks so that a pair torn apart shows up as a lone # or +.
        s += '#';
      } else if (c.kind == TextCell::kRightHalf) {
        s += '+';
      } else {
        s += static_cast<char>(c.code);
      }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Trailing blanks are cut, so an untouched row reads as "". Attributes do not show here, so
    // tests that care about them compare whole cells.
    return s;
  }
  void expectCursor(int r, int c) {
    EXPECT_EQ(screen.cursorRow, r);
    EXPECT_EQ(screen.cursorColumn, c);
    // The console's own report of the column must agree with the screen's, column 80 included.
    EXPECT_EQ(console.cursorColumnByte(), c);
  }

  // Must stay declared before the console, which is built from it: members are constructed in the
  // order of declaration.
  TextScreen screen;
  Console console{screen};
};

TEST_F(ConsoleTest, PrintableBytesAdvanceTheCursor) {
  put("AB\\~");
  EXPECT_EQ(row(0), "AB\\~");
  expectCursor(0, 4);
  put("\xB1\xDF");  // half-width katakana take one column each
  // 0xB1 and 0xDF lie between the two Shift-JIS ranges of first bytes, so each fills a cell at
  // once instead of waiting for a second byte.
  EXPECT_EQ(screen.cell[0][4].code, 0xB1);
  EXPECT_EQ(screen.cell[0][5].kind, TextCell::kSingle);
  expectCursor(0, 6);
}

// Column 80 is a real cursor value meaning the row is full. The wrap is put off until the next
// printable byte, so y leaves the cursor at 80 and z lands at row 4, column 0.
TEST_F(ConsoleTest, LastColumnLeavesColumnEightyThenWraps) {
  at(3, 78);
  put("xy");
  expectCursor(3, 80);
  EXPECT_EQ(screen.cell[3][79].code, 'y');
  put("z");  // the next printable goes to the start of the row below
  expectCursor(4, 1);
  EXPECT_EQ(screen.cell[4][0].code, 'z');
}

TEST_F(ConsoleTest, WrapOnTheBottomRowScrolls) {
  put("top");
  at(24, 79);
  // The a fills column 79 without scrolling. The b then needs a new row, so the screen moves up
  // once, taking a to row 23, and b starts row 24.
  put("ab");
  EXPECT_EQ(row(23), std::string(79, ' ') + "a");
  EXPECT_EQ(row(24), "b");
  EXPECT_EQ(row(0), "");  // "top" scrolled away
  expectCursor(24, 1);
}

TEST_F(ConsoleTest, EightyCharactersFillExactlyOneRow) {
  put(std::string(80, 'x'));
  expectCursor(0, 80);
  EXPECT_EQ(row(1), "");
  // Because the wrap is still pending, CR LF moves down just one row. Wrapping at once after the
  // 80th character would end on row 2 and leave a blank line.
  put("\r\n");
  expectCursor(1, 0);
}

struct ControlCase {
  const char* name;
  int row, column;
  uint8_t byte;
  int wantRow, wantColumn;
};

class ConsoleControlTest : public ConsoleTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ConsoleControlTest, MovesTheCursor) {
  const ControlCase& c = GetParam();
  at(c.row, c.column);
  console.write(c.byte);
  expectCursor(c.wantRow, c.wantColumn);
  // Checking the whole screen shows that no control code left a character behind, wherever the
  // cursor went.
  for (int r = 0; r < TextScreen::kRows; ++r) EXPECT_EQ(row(r), "") << "row " << r;
}

// Here 0x0C moves right and 0x0B moves up. A tab goes to the next multiple of 8 beyond the cursor:
// 13 gives 16, 16 gives 24 and 75 gives 80. From column 80 the tab wraps first and then advances,
// ending at column 8 of the next row.
INSTANTIATE_TEST_SUITE_P(
    Codes, ConsoleControlTest,
    ::testing::Values(ControlCase{"LeftInRow", 5, 10, 0x08, 5, 9},
                      ControlCase{"LeftFromColumn0GoesUp", 5, 0, 0x08, 4, 79},
                      ControlCase{"LeftAtHomeStays", 0, 0, 0x08, 0, 0},
                      ControlCase{"LeftFromColumn80", 5, 80, 0x08, 5, 79},
                      ControlCase{"RightInRow", 5, 10, 0x0C, 5, 11},
                      ControlCase{"RightFromColumn79GoesDown", 5, 79, 0x0C, 6, 0},
                      ControlCase{"RightFromColumn80GoesDown", 5, 80, 0x0C, 6, 0},
                      ControlCase{"DownKeepsColumn", 5, 33, 0x0A, 6, 33},
                      ControlCase{"UpKeepsColumn", 5, 33, 0x0B, 4, 33},
                      ControlCase{"UpAtTopStays", 0, 33, 0x0B, 0, 33},
                      ControlCase{"CarriageReturn", 7, 55, 0x0D, 7, 0},
                      ControlCase{"TabFromStart", 2, 0, 0x09, 2, 8},
                      ControlCase{"TabFromMiddle", 2, 13, 0x09, 2, 16},
                      ControlCase{"TabOnAStop", 2, 16, 0x09, 2, 24},
                      ControlCase{"TabNearTheEnd", 2, 75, 0x09, 2, 80},
                      ControlCase{"TabAfterTheLastColumn", 2, 80, 0x09, 3, 8},
                      ControlCase{"BellDoesNotMove", 3, 3, 0x07, 3, 3},
                      ControlCase{"OtherControlIgnored", 3, 3, 0x01, 3, 3},
                      ControlCase{"DelIgnored", 3, 3, 0x7F, 3, 3}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(ConsoleTest, DownAndRightScrollAtTheBottomRow) {
  put("first");
  at(24, 5);
  // A line feed on the bottom row scrolls but keeps column 5, which is why the word written next
  // appears after five spaces.
  put("\n");
  expectCursor(24, 5);
  EXPECT_EQ(row(0), "");
  put("last");
  at(24, 79);
  put("\x0C");
  expectCursor(24, 0);
  EXPECT_EQ(row(23), "     last");
  EXPECT_EQ(row(24), "");
}

TEST_F(ConsoleTest, BellRingsAndPrintsNothing) {
  int bells = 0;
  console.onBell = [&] { ++bells; };
  put("a\ab\a");
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(row(0), "ab");
  expectCursor(0, 2);
}

TEST_F(ConsoleTest, EveryByteReachesTheLog) {
  std::string log;
  console.onByte = [&](uint8_t b) { log += static_cast<char>(b); };
  // The log is the raw stream: it includes the bytes of sequences, the BEL that ends the title and
  // the final first byte that still waits for its second.
  const std::string bytes = "\e[33mA\x82\xA0\a\e[2J\e]0;t\a\x82";
  put(bytes);
  EXPECT_EQ(log, bytes);
}

TEST_F(ConsoleTest, DoubleByteLeadIsHeldWithoutMovingTheCursor) {
  at(2, 10);
  console.write(uint8_t{0x82});
  expectCursor(2, 10);
  EXPECT_EQ(row(2), "");
  console.write(uint8_t{0xA0});
  expectCursor(2, 12);
  EXPECT_EQ(screen.cell[2][10].kind, TextCell::kLeftHalf);
  EXPECT_EQ(screen.cell[2][11].kind, TextCell::kRightHalf);
  // Both halves store the full code, first byte high: 0x82 and 0xA0 give 0x82A0. Either cell alone
  // thus identifies the character.
  EXPECT_EQ(screen.cell[2][10].code, 0x82A0);
  EXPECT_EQ(screen.cell[2][11].code, 0x82A0);
}

struct WideCase {
  const char* name;
  int column;
  int wantRow, wantColumn;  // where the character lands
  int afterColumn;          // the cursor after it
};

class ConsoleWideTest : public ConsoleTest, public ::testing::WithParamInterface<WideCase> {};

TEST_P(ConsoleWideTest, DoubleByteNearTheRowEnd) {
  const WideCase& c = GetParam();
  at(4, c.column);
  put("\x88\x9F");
  EXPECT_EQ(screen.cell[c.wantRow][c.wantColumn].kind, TextCell::kLeftHalf);
  EXPECT_EQ(screen.cell[c.wantRow][c.wantColumn + 1].kind, TextCell::kRightHalf);
  expectCursor(c.wantRow, c.afterColumn);
  if (c.wantRow != 4) {
    EXPECT_EQ(row(4), "");  // column 79 is left as it was
  }
}

// A double-byte character is not split across rows. From column 78 it fills 78 and 79 and leaves
// the cursor at 80; from column 79 one cell is too few, so it starts the next row and leaves the
// cursor at 2.
INSTANTIATE_TEST_SUITE_P(Columns, ConsoleWideTest,
                         ::testing::Values(WideCase{"Column77", 77, 4, 77, 79},
                                           WideCase{"Column78FillsTheRow", 78, 4, 78, 80},
                                           WideCase{"Column79GoesToNextRow", 79, 5, 0, 2},
                                           WideCase{"Column80GoesToNextRow", 80, 5, 0, 2}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(ConsoleTest, DoubleByteBegunInColumn79OnTheBottomRowScrolls) {
  at(24, 0);
  put("mark");
  at(24, 79);
  put("\x82\xA0");
  EXPECT_EQ(row(23), "mark");
  EXPECT_EQ(row(24), "#+");
  expectCursor(24, 2);
}

TEST_F(ConsoleTest, BadSecondByteDropsTheFirst) {
  // A space cannot be a second byte, so the held 0x82 is dropped and the space itself prints. The
  // later 0x82 is dropped by the CR, which still acts.
  put("\x82 a\x82\r");
  EXPECT_EQ(row(0), " a");
  expectCursor(0, 0);
  put("\x82\e[5Cx");  // an escape after a first byte is still an escape
  EXPECT_EQ(row(0), " a   x");
}

TEST_F(ConsoleTest, OverwritingHalfACharacterBlanksTheOtherHalf) {
  put("\x82\xA0\x82\xA2\x82\xA4");  // three characters in columns 0 to 5
  at(0, 1);
  put("x");  // over the right half of the first
  at(0, 2);
  put("y");  // over the left half of the second
  EXPECT_EQ(row(0), " xy #+");
  at(0, 3);
  // The new pair covers columns 3 and 4. Column 4 held the third character's left half, so its
  // right half in column 5 is blanked and row() trims it.
  put("\x82\xA6");  // a character straddling the third's left half
  EXPECT_EQ(row(0), " xy#+");
}

struct SequenceCase {
  const char* name;
  const char* bytes;
  int wantRow, wantColumn;
};

class ConsoleSequenceTest : public ConsoleTest,
                            public ::testing::WithParamInterface<SequenceCase> {};

// Starting at row 10, column 40, away from the edges, makes an ignored sequence distinguishable
// from one that goes home or is clamped.
TEST_P(ConsoleSequenceTest, PositionsTheCursor) {
  const SequenceCase& c = GetParam();
  at(10, 40);
  put(c.bytes);
  expectCursor(c.wantRow, c.wantColumn);
  EXPECT_EQ(row(10), "");  // nothing of a sequence is printed
}

// Positions count from 1, and a missing or zero number counts as 1: 5;10 gives row 4, column 9.
// Results are held to the screen, even for a number too large for an integer, and a move right
// stops at 79, not 80. A restore with no save goes home, and a second ESC begins the sequence
// afresh.
INSTANTIATE_TEST_SUITE_P(
    Moves, ConsoleSequenceTest,
    ::testing::Values(
        SequenceCase{"PromptRow", "\e[25;0H", 24, 0}, SequenceCase{"TopRow", "\e[0;0H", 0, 0},
        SequenceCase{"Home", "\e[H", 0, 0}, SequenceCase{"RowAndColumn", "\e[5;10H", 4, 9},
        SequenceCase{"WithF", "\e[5;10f", 4, 9}, SequenceCase{"RowOnly", "\e[7H", 6, 0},
        SequenceCase{"ColumnOnly", "\e[;12H", 0, 11}, SequenceCase{"LastCell", "\e[25;80H", 24, 79},
        SequenceCase{"BeyondTheScreen", "\e[99;999H", 24, 79},
        SequenceCase{"HugeNumber", "\e[99999999999999999999;3H", 24, 2},
        SequenceCase{"Up", "\e[3A", 7, 40}, SequenceCase{"UpDefault", "\e[A", 9, 40},
        SequenceCase{"UpPastTop", "\e[30A", 0, 40}, SequenceCase{"Down", "\e[2B", 12, 40},
        SequenceCase{"DownPastBottom", "\e[30B", 24, 40}, SequenceCase{"Right", "\e[5C", 10, 45},
        SequenceCase{"RightPastEnd", "\e[99C", 10, 79}, SequenceCase{"Left", "\e[0D", 10, 39},
        SequenceCase{"LeftPastStart", "\e[99D", 10, 0},
        SequenceCase{"SaveMoveRestore", "\e[s\e[1;1H\e[u", 10, 40},
        SequenceCase{"RestoreWithoutSave", "\e[u", 0, 0}, SequenceCase{"Unknown", "\e[5z", 10, 40},
        SequenceCase{"Private", "\e[>5h\e[?25l", 10, 40}, SequenceCase{"Charset", "\e(B", 10, 40},
        SequenceCase{"WindowTitle", "\e]0;a title\a", 10, 40},
        SequenceCase{"WindowTitleWithSt", "\e]2;title\e\\", 10, 40},
        SequenceCase{"IntermediateDropped", "\e[1 q", 10, 40},
        SequenceCase{"EscEsc", "\e\e[H", 0, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(ConsoleTest, SaveAndRestoreKeepColumnEighty) {
  at(3, 78);
  // The save happens at row 3, column 80, and the CR and line feeds then move to row 5, column 0.
  // The restore must bring back the pending wrap too, or c would not land at the start of row 4.
  put("ab\e[s\r\n\n\e[u");
  expectCursor(3, 80);
  put("c");
  EXPECT_EQ(screen.cell[4][0].code, 'c');
}

TEST_F(ConsoleTest, UnfinishedSequencesAreDroppedAndTheRestShows) {
  int bells = 0;
  console.onBell = [&] { ++bells; };
  put("\e[12\nA");  // a control code ends the sequence, then acts
  expectCursor(1, 1);
  EXPECT_EQ(row(1), "A");
  // The final H is swallowed with the digits: it neither prints nor moves the cursor, so B follows
  // A directly.
  put("\e[" + std::string(200, '1') + "HB");  // too long: dropped whole
  EXPECT_EQ(row(1), "AB");
  put("\e]title without end\r");
  put(std::string(600, 'x'));  // a runaway title gives the screen back
  // Asks just that some x reaches row 1, not how many of them the title swallows first.
  EXPECT_NE(row(1), "AB");
  EXPECT_EQ(bells, 0);
}

TEST_F(ConsoleTest, ClearScreenBlanksAllAndGoesHome) {
  put("\e[7mabc\e[10;10Hdef");
  put("\e[2J");
  for (int r = 0; r < TextScreen::kRows; ++r) {
    // Comparing whole cells covers attributes too: reverse is still on when the screen is cleared,
    // yet the blanks must be normal.
    for (const TextCell& c : screen.cell[r]) EXPECT_EQ(c, TextCell{});
  }
  expectCursor(0, 0);
}

TEST_F(ConsoleTest, EraseFromTheCursor) {
  for (int r = 0; r < 3; ++r) put("\e[" + std::to_string(r + 1) + ";1H0123456789");
  // The cursor is at row 1, column 4, and its own cell is erased as well, leaving 0123. Erasing
  // leaves the cursor in place, unlike the full clear.
  put("\e[2;5H\e[J");
  EXPECT_EQ(row(0), "0123456789");
  EXPECT_EQ(row(1), "0123");
  EXPECT_EQ(row(2), "");
  expectCursor(1, 4);
  put("\e[1;3H\e[K");
  EXPECT_EQ(row(0), "01");
  expectCursor(0, 2);
}

TEST_F(ConsoleTest, EraseOtherParts) {
  for (int r = 0; r < 3; ++r) put("\e[" + std::to_string(r + 1) + ";1H0123456789");
  // Erasing up to the cursor includes its cell: columns 0 to 4 go blank and 56789 stays.
  put("\e[2;5H\e[1K");
  EXPECT_EQ(row(1), "     56789");
  put("\e[1J");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "     56789");
  EXPECT_EQ(row(2), "0123456789");
  put("\e[3;3H\e[2K");
  EXPECT_EQ(row(2), "");
  expectCursor(2, 2);
}

TEST_F(ConsoleTest, EraseThroughHalfACharacterTakesAllOfIt) {
  // The literal is split because c and d are hexadecimal digits and would otherwise be read as
  // part of the \xA2 escape.
  put("ab\x82\xA0\x82\xA2"
      "cd");           // wide characters in columns 2-3 and 4-5
  put("\e[1;4H\e[K");  // from the right half of the first
  EXPECT_EQ(row(0), "ab");
  // The erase covers columns 0 to 2 and must also take column 3, the right half of the second
  // character.
  put("\r\x82\xA0\x82\xA2\e[1;3H\e[1K");  // up to the left half of the second
  EXPECT_EQ(row(0), "");
}

struct ColourCase {
  int ansi;
  uint8_t digital;
};

TEST_F(ConsoleTest, ColoursMapToDigitalNumbers) {
  // Red, green and blue become 2, 4 and 1, and mixed colours are their sums: yellow, 33, is red
  // plus green, 2 + 4 = 6.
  const ColourCase cases[] = {{30, 0}, {31, 2}, {32, 4}, {33, 6},
                              {34, 1}, {35, 3}, {36, 5}, {37, 7}};
  for (const ColourCase& c : cases) {
    put("\e[" + std::to_string(c.ansi) + "mx");
    EXPECT_EQ(screen.cell[0][screen.cursorColumn - 1].attr.colour, c.digital) << c.ansi;
  }
}

TEST_F(ConsoleTest, AttributesStackAndReset) {
  // Codes add to what is already set. 1, 4 and 8 change nothing, so d looks like c. An empty m
  // resets just as 0 does, and one sequence may carry several codes.
  put("\e[33ma\e[5mb\e[7mc\e[1;4;8md\e[mE\e[36;7;5mF\e[0mG");
  const TextAttr normal{};
  const TextAttr yellow{6, false, false};
  const TextAttr yellowBlink{6, true, false};
  const TextAttr yellowBlinkReverse{6, true, true};
  const TextAttr cyanAll{5, true, true};
  const TextAttr want[] = {yellow,  yellowBlink, yellowBlinkReverse, yellowBlinkReverse, normal,
                           cyanAll, normal};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(screen.cell[0][c].attr, want[c]) << "column " << c;
}

TEST_F(ConsoleTest, ScrollBlanksTheBottomRowWithNormalCells) {
  // The line feed scrolls while reverse is on, and the new bottom row must not pick that up.
  put("\e[7m\e[25;1Hbottom\n");
  EXPECT_EQ(row(23), "bottom");
  for (const TextCell& c : screen.cell[24]) EXPECT_EQ(c, TextCell{});
}

TEST_F(ConsoleTest, ClearKeepsTheCursor) {
  put("\e[5;6Hhello");
  // Called on the screen itself, this blanks the cells but does not go home, unlike the clear
  // sequence sent through the console.
  screen.clear();
  expectCursor(4, 10);
  EXPECT_EQ(row(4), "");
}

TEST_F(ConsoleTest, CursorSetOffTheScreenIsBroughtBack) {
  // Each coordinate is clamped by itself when the next byte is written: row 40 becomes 24 and
  // column -3 becomes 0.
  at(40, -3);
  put("x");
  EXPECT_EQ(screen.cell[24][0].code, 'x');
  expectCursor(24, 1);
}

// Whatever arrives, the cursor stays on the screen and every double-byte
// character keeps both its halves side by side.
TEST_F(ConsoleTest, ArbitraryBytesKeepTheScreenWhole) {
  // Chosen so that sequences and character pairs form often and also break often: sequence letters
  // and digits, control codes, first and second bytes, and bytes such as 0x7F and 0xFF that cannot
  // complete a pair.
  const std::string alphabet = std::string("\e[;0123456789HfABCDJKmsu]\a\b\t\n\v\f\r \\x?>") +
                               "\x82\xA0\x88\x9F\xE0\xFC\x80\xFF\x7F\x40\xB1";
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int chunk = 0; chunk < 400; ++chunk) {
    for (int i = 0; i < 500; ++i)
      console.write(static_cast<uint8_t>(alphabet[random() % alphabet.size()]));
    ASSERT_GE(screen.cursorRow, 0);
    ASSERT_LT(screen.cursorRow, TextScreen::kRows);
    ASSERT_GE(screen.cursorColumn, 0);
    // Column 80 is allowed here, as it stands for a pending wrap; the row has no such extra value.
    ASSERT_LE(screen.cursorColumn, TextScreen::kColumns);
    for (int r = 0; r < TextScreen::kRows; ++r) {
      for (int c = 0; c < TextScreen::kColumns; ++c) {
        const TextCell& cell = screen.cell[r][c];
        if (cell.kind == TextCell::kLeftHalf) {
          // Must come before the next check, which reads the cell to the right; a failed ASSERT
          // leaves the test before that read.
          ASSERT_LT(c + 1, TextScreen::kColumns);
          ASSERT_EQ(screen.cell[r][c + 1].kind, TextCell::kRightHalf) << r << "," << c;
          ASSERT_EQ(screen.cell[r][c + 1].code, cell.code);
        } else if (cell.kind == TextCell::kRightHalf) {
          ASSERT_GT(c, 0);
          ASSERT_EQ(screen.cell[r][c - 1].kind, TextCell::kLeftHalf) << r << "," << c;
        } else {
          // A single cell holds one printable byte's code, so a control code stored as a character
          // would fail here.
          ASSERT_GE(cell.code, 0x20);
          ASSERT_LE(cell.code, 0xFF);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pc98
