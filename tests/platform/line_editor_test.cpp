// The line editor, driven through a scripted front-end: the edited text and
// its length, the text screen it leaves, the console cursor between keys,
// the deletion stack, the key definitions on every way out, and hostile key
// sequences that must never reach outside the caller's buffer.
#include "platform/line_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "program.h"
#include "support/test_support.h"

namespace tapvue {
namespace {

namespace keynum = pc98::keynum;

// One key: bytes that a front-end processor types into console input, or a
// key pressed on the keyboard (its definition applies), with the shift-key
// state the keyboard then reports.
using Key = testsupport::ScriptedHost::Input;

Key typed(std::string bytes) {
  return Key(std::move(bytes));
}
Key pressed(uint8_t keyNumber) {
  return testsupport::ScriptedHost::key(keyNumber);
}
Key shifted(std::string bytes) {
  Key key(std::move(bytes));
  key.held = pc98::kShift;
  return key;
}

const Key kLeft = pressed(keynum::kLeft);
const Key kRight = pressed(keynum::kRight);
const Key kUp = pressed(keynum::kUp);
const Key kDown = pressed(keynum::kDown);
const Key kDel = pressed(keynum::kDel);
const Key kBs = typed("\x08");
const Key kCtrlP = typed("\x10");
const Key kCtrlC = typed("\x03");
const Key kRet = typed("\r");

// The double-byte characters of the tests, in Shift-JIS.
const std::string kA = pc98::toSjis("あ");
const std::string kI = pc98::toSjis("い");

// A fresh machine and program with the scripted host, and the caller's
// buffer of exactly size + 2 bytes followed by guard bytes that must survive.
class Session {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr char kGuardByte = 0x5A;

  // The scripted front-end gives one key each time the program waits for
  // one, and notes where the console cursor stood then; it ends the run when
  // the keys are used up.
  Session() {
    machine.host = &host;
    host.onWait = [this](pc98::Machine& m) {
      cursors.emplace_back(m.text.cursorRow, m.text.cursorColumn);
      if (!definitionsSeen) {
        std::vector<std::string> seen;
        for (int number : {0x19, 0x1A, 0x1B, 0x1C, 0x18})
          seen.push_back(m.keyboard.definitionString(number));
        definitionsSeen = seen;
      }
    };
    // Typed bytes, too, come with their shift-key state.
    host.onInput = [](pc98::Machine& m, const Key& key) { m.keyboard.shiftState = key.held; };
  }

  int edit(const std::string& initial, int size, const std::vector<Key>& keys,
           const std::string& prompt = "") {
    host.script.assign(keys.begin(), keys.end());
    machine.consoleWrite(prompt);
    const size_t room = static_cast<size_t>(std::max(size, 0)) + 2;
    buffer.assign(room + kGuard, kGuardByte);
    const size_t copied = std::min(initial.size(), room - 1);
    std::memcpy(buffer.data(), initial.data(), copied);
    buffer[copied] = '\0';
    guardFrom = room;
    return lineEdit(program.machine, buffer.data(), size);
  }

  // The text up to its zero byte; fails the test when the buffer holds none.
  std::string text() const {
    const void* zero = std::memchr(buffer.data(), 0, guardFrom);
    EXPECT_NE(zero, nullptr) << "no terminating zero inside the buffer";
    if (zero == nullptr) return std::string();
    return std::string(buffer.data(), static_cast<const char*>(zero));
  }
  bool guardIntact() const {
    for (size_t i = guardFrom; i < buffer.size(); ++i)
      if (buffer[i] != kGuardByte) return false;
    return true;
  }

  // A screen row as Shift-JIS bytes (double-byte characters once), without
  // the blanks at its end.
  std::string row(int r) const {
    std::string s;
    for (const pc98::TextCell& c : machine.text.cell[r]) {
      if (c.kind == pc98::TextCell::kLeftHalf) {
        s += static_cast<char>(c.code >> 8);
        s += static_cast<char>(c.code & 0xFF);
      } else if (c.kind == pc98::TextCell::kSingle) {
        s += static_cast<char>(c.code);
      }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::pair<int, int> cursor() const { return {machine.text.cursorRow, machine.text.cursorColumn}; }

  pc98::Machine machine;
  Program program{machine};
  testsupport::ScriptedHost host;
  std::vector<std::pair<int, int>> cursors;
  std::optional<std::vector<std::string>> definitionsSeen;
  std::vector<char> buffer;
  size_t guardFrom = 0;
};

using Place = std::pair<int, int>;  // a screen row and column

// A key sequence with the title it leaves and, where a case says, the screen:
// the prompt written first, rows of the text screen as Shift-JIS (without
// their trailing blanks), where the console cursor stood before each of the
// first keys, and where it stands at the end.
struct EditCase {
  const char* name;
  std::string initial;
  int size;
  std::vector<Key> keys;
  int result;
  std::string text;
  std::string prompt = "";
  std::vector<std::pair<int, std::string>> rows = {};
  std::vector<Place> cursorsAtKeys = {};
  std::optional<Place> cursorAtEnd = std::nullopt;
};

// Every case must use up exactly its keys: a key left over means the input
// ended too early, a missing one ends the run with HostExit.
void runCases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    int result = 0;
    ASSERT_NO_THROW(result = s.edit(c.initial, c.size, c.keys, c.prompt)) << "asked for more keys";
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(s.text(), c.text);
    EXPECT_TRUE(s.host.script.empty()) << s.host.script.size() << " keys left unread";
    EXPECT_TRUE(s.guardIntact());
    for (const auto& [row, shown] : c.rows) EXPECT_EQ(s.row(row), shown) << "row " << row;
    ASSERT_GE(s.cursors.size(), c.cursorsAtKeys.size());
    EXPECT_EQ(std::vector(s.cursors.begin(),
                          s.cursors.begin() + static_cast<std::ptrdiff_t>(c.cursorsAtKeys.size())),
              c.cursorsAtKeys);
    if (c.cursorAtEnd) {
      EXPECT_EQ(s.cursor(), *c.cursorAtEnd);
    }
  }
}

TEST(LineEditEnd, ReturnShiftFullTextAndCtrlC) {
  runCases({
      {"RETURN first keeps the text", "TQ1.TQD", 100, {kRet}, 7, "TQ1.TQD"},
      {"RETURN first on an empty text", "", 100, {kRet}, 0, ""},
      {"one RETURN after typing does not end",
       "ab",
       100,
       {typed("c"), kRet, typed("d"), kRet, kRet},
       4,
       "abcd"},
      {"an ignored key also asks for two RETURNs", "ab", 100, {typed("\x1b"), kRet, kRet}, 2, "ab"},
      {"SHIFT held on the first RETURN ends", "ab", 100, {typed("c"), shifted("\r")}, 3, "abc"},
      {"99 bytes and one more end at once",
       std::string(99, 'x'),
       100,
       {typed("y")},
       100,
       std::string(99, 'x') + "y"},
      {"a double-byte character at the last free byte gives size + 1",
       std::string(9, 'x'),
       10,
       {typed(kA)},
       11,
       std::string(9, 'x') + kA},
      {"CTRL-C gives -1 and keeps the edited text", "ab", 100, {typed("c"), kCtrlC}, -1, "abc"},
  });
}

TEST(LineEditInitialText, IsCutToSizeMinusOne) {
  runCases({
      {"cut to size - 1 bytes", "abcdefgh", 5, {kRet}, 4, "abcd"},
      {"exactly size - 1 bytes stays", "abcd", 5, {kRet}, 4, "abcd"},
      {"a cut leaves no first half of a double-byte character",
       "ab" + kA + "c",
       4,
       {kRet},
       2,
       "ab"},
      {"a cut after a whole double-byte character keeps it",
       "a" + kA + "c",
       4,
       {kRet},
       3,
       "a" + kA},
      {"size 1 leaves room for nothing", "abc", 1, {typed("x")}, 1, "x"},
  });
}

TEST(LineEditKeys, MoveInsertAndDelete) {
  runCases({
      {"insert in the middle", "ac", 100, {kLeft, typed("b"), kRet, kRet}, 3, "abc"},
      {"DEL in the middle", "abc", 100, {kLeft, kLeft, kDel, kRet, kRet}, 2, "ac"},
      {"BS before the cursor", "abc", 100, {kLeft, kBs, kRet, kRet}, 2, "ac"},
      {"BS at position 0 does nothing", "ab", 100, {kLeft, kLeft, kBs, kRet, kRet}, 2, "ab"},
      {"DEL at the end does nothing", "ab", 100, {kDel, kRet, kRet}, 2, "ab"},
      {"left at position 0 and right at the end do nothing",
       "ab",
       100,
       {kRight, kLeft, kLeft, kLeft, typed("x"), kRet, kRet},
       3,
       "xab"},
      {"BS takes a double-byte character whole",
       "a" + kA + "b",
       100,
       {kLeft, kBs, kRet, kRet},
       2,
       "ab"},
      {"right steps over a double-byte character",
       "a" + kA + "b",
       100,
       {kLeft, kLeft, kLeft, kRight, kRight, typed("z"), kRet, kRet},
       5,
       "a" + kA + "zb"},
      {"typed double-byte characters go in whole",
       "ab",
       100,
       {kLeft, typed(kA), typed(kI), kRet, kRet},
       6,
       "a" + kA + kI + "b"},
      {"control codes are not inserted", "ab", 100, {typed("\t\x01\x1b"), kRet, kRet}, 2, "ab"},
      {"bytes from 80h that begin no character go in as one",
       "ab",
       100,
       {typed("\xb1\xdf\x80"), kRet, kRet},
       5,
       "ab\xb1\xdf\x80"},
      {"a first byte without a second is dropped, the next byte stands",
       "ab",
       100,
       {typed("\x82 "), kRet, kRet},
       3,
       "ab "},
      {"CTRL-C after a lone first byte still ends", "ab", 100, {typed("\x82\x03")}, -1, "ab"},
  });
}

TEST(LineEditKeys, UpAndDownByRows) {
  const std::string line = [] {
    std::string s;
    for (int i = 0; i < 120; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }();
  auto with = [&](size_t at, const std::string& what) {
    std::string s = line;
    s.insert(at, what);
    return s;
  };
  runCases({
      {"up on the first row does nothing", "abc", 100, {kUp, typed("x"), kRet, kRet}, 4, "abcx"},
      {"down on the last row does nothing",
       "abc",
       100,
       {kLeft, kLeft, kDown, typed("x"), kRet, kRet},
       4,
       "axbc"},
      {"up goes back one row", line, 200, {kUp, typed("#"), kRet, kRet}, 121, with(40, "#")},
      {"up twice stops on the first row",
       line,
       200,
       {kUp, kUp, typed("#"), kRet, kRet},
       121,
       with(40, "#")},
      {"down to the end position does nothing",
       line,
       200,
       {kUp, kDown, typed("#"), kRet, kRet},
       121,
       with(40, "#")},
      {"down goes on one row",
       line,
       200,
       {kUp, kLeft, kDown, typed("#"), kRet, kRet},
       121,
       with(119, "#")},
  });
}

TEST(LineEditKeys, UpLandsOnTheStartOfACharacter) {
  {
    // "x" and 40 double-byte characters, the last of them begun in column 79
    // and so shown on row 1, then "y". Up from the end (position 82, column
    // 3) aims at position 2, the second byte of the first double-byte
    // character: it goes back to that character's start, and since the
    // character after it stands in column 3, on to that one.
    std::string initial = "x";
    for (int i = 0; i < 40; ++i) initial += kA;
    Session s;
    EXPECT_EQ(s.edit(initial + "y", 200, {kUp, typed("#"), kRet, kRet}), 83);
    std::string expected = "x";
    for (int i = 0; i < 40; ++i) expected += i == 0 ? kA + "#" : kA;
    EXPECT_EQ(s.text(), expected + "y");
  }
  {
    // "x", a double-byte character and 80 more bytes: up from position 82
    // (column 2 of row 1) aims at the second byte of the double-byte
    // character and lands on its first, in column 1.
    Session s;
    const std::string rest(80, 'q');
    EXPECT_EQ(s.edit("x" + kA + rest, 200, {kLeft, kUp, typed("#"), kRet, kRet}), 84);
    EXPECT_EQ(s.text(), "x#" + kA + rest);
    ASSERT_GE(s.cursors.size(), 3u);
    EXPECT_EQ(s.cursors[2], std::make_pair(0, 1));
  }
}

TEST(LineEditDeletionStack, KeepsTheLastThirtyAndRepeatsTheBottom) {
  const std::string initial = "0123456789ABCDEFGHIJKLMNOPQRSTU";  // 31 characters
  auto deleteAllThenTake = [&](int takes) {
    std::vector<Key> keys(initial.size(), kBs);
    keys.insert(keys.end(), static_cast<size_t>(takes), kCtrlP);
    keys.push_back(kRet);
    keys.push_back(kRet);
    return keys;
  };
  const std::string last30 = "0123456789ABCDEFGHIJKLMNOPQRST";
  runCases({
      {"CTRL-P before any deletion does nothing", "ab", 100, {kCtrlP, kRet, kRet}, 2, "ab"},
      {"31 deletions, 30 CTRL-P: the last 30 back, newest first", initial, 100,
       deleteAllThenTake(30), 30, last30},
      {"a further CTRL-P inserts the last one taken again", initial, 100, deleteAllThenTake(31), 31,
       last30 + "T"},
      {"and again", initial, 100, deleteAllThenTake(33), 33, last30 + "TTT"},
      {"DEL and CTRL-P put a double-byte character back",
       "a" + kA + "b",
       100,
       {kLeft, kLeft, kDel, kCtrlP, kRet, kRet},
       4,
       "a" + kA + "b"},
      {"a deletion after taking pushes on the top",
       "abc",
       100,
       {kBs, kBs, kCtrlP, kBs, kCtrlP, kCtrlP, kRet, kRet},
       3,
       "abc"},
  });
}

TEST(LineEditScreen, KeySequencesShowTheirText) {
  const std::string prompt78(78, '>');
  const std::string prompt77(77, '>');
  runCases({
      {"the text after the prompt, the cursor below it at the end",
       "TQ1.TQD",
       100,
       {kRet},
       7,
       "TQ1.TQD",
       "name < ",
       {{0, "name < TQ1.TQD"}, {1, ""}},
       {{0, 14}},
       Place{1, 14}},
      {"BS of a double-byte character: the redraw erases what is left",
       "ab" + kA + "cd",
       100,
       {kLeft, kLeft, kLeft, kBs, kRet, kRet},
       5,
       "a" + kA + "cd",
       "",
       {{0, "a" + kA + "cd"}}},
      {"DEL of a double-byte character: the redraw erases both its columns",
       "ab" + kA + "cd",
       100,
       {kLeft, kLeft, kLeft, kDel, kRet, kRet},
       4,
       "abcd",
       "",
       {{0, "abcd"}}},
      // Where the console cursor stood before each key: after "a", after the
      // double-byte character on the next row, on it, on "a" in column 78,
      // and after "z" in column 79.
      {"a double-byte character begun in the last column shows on the next row",
       "a",
       100,
       {typed(kA), kLeft, kLeft, typed("z"), kRet, kRet},
       4,
       "za" + kA,
       prompt78,
       {{0, prompt78 + "za"}, {1, kA}},
       {{0, 79}, {1, 2}, {1, 0}, {0, 78}, {0, 79}}},
      // "z" stood in column 79; when DEL moves the double-byte character
      // after it there, the character goes to the next row and column 79
      // shows no "z" of the old text.
      {"a double-byte character moved from column 79 leaves a blank there",
       "xyz" + kA,
       100,
       {kLeft, kLeft, kLeft, kLeft, kDel, kRet, kRet},
       4,
       "yz" + kA,
       prompt77,
       {{0, prompt77 + "yz"}, {1, kA}},
       {{1, 2}, {1, 0}, {0, 79}, {0, 78}, {0, 77}, {0, 77}, {0, 77}}},
      {"and one inserted before a character in column 79 likewise",
       "xy",
       100,
       {kLeft, typed(kA), kRet, kRet},
       4,
       "x" + kA + "y",
       prompt78,
       {{0, prompt78 + "x"}, {1, kA + "y"}}},
      // 153 bytes after a prompt of 7 columns fill rows 0 and 1; up from the
      // end must then reach the start of row 1, not of row 0.
      {"a text ending in the last column puts the cursor on the next row",
       std::string(153, 'q'),
       200,
       {kUp, typed("#"), kRet, kRet},
       154,
       std::string(73, 'q') + "#" + std::string(80, 'q'),
       "name < ",
       {},
       {{2, 0}, {1, 0}}},
      // The rows the text needs come by scrolling before the text is
      // written; editing then scrolls no more, so the prompt stays where it
      // went.
      {"a prompt on the bottom row scrolls once at the start",
       std::string(300, 'x'),
       410,
       {kUp, typed("#"), kRet, kRet},
       301,
       std::string(220, 'x') + "#" + std::string(80, 'x'),
       "\x1b[25;1Htitle <",
       {{19, "title <" + std::string(73, 'x')},
        {20, std::string(80, 'x')},
        {21, std::string(67, 'x') + "#" + std::string(12, 'x')},
        {22, std::string(68, 'x')},
        {23, ""}},
       {{22, 67}, {21, 67}}},
      // 60 columns of prompt and a text of up to 101 bytes need two rows
      // below the prompt row; with one, typing near the end would scroll the
      // screen under the editor's feet.
      {"a long prompt on the bottom row gets the rows its text needs",
       std::string(98, 'x'),
       100,
       {typed("y"), kRet, kRet},
       99,
       std::string(98, 'x') + "y",
       "\x1b[25;1H" + std::string(60, '>'),
       {{22, std::string(60, '>') + std::string(20, 'x')}, {23, std::string(78, 'x') + "y"}},
       {{23, 78}, {23, 79}}},
      // ESC, a line feed, a first byte before a blank and one at the end.
      {"control bytes of the initial text show as question marks",
       "a\x1b[2Jb\x0a\x82 c\x82",
       100,
       {kRet},
       11,
       "a\x1b[2Jb\x0a\x82 c\x82",
       "> ",
       {{0, "> a?[2Jb?? c?"}, {1, ""}}},
  });
}

// The five fields the editor changes, as set before it runs: one fills its
// field without a zero byte.
const std::vector<std::pair<int, std::string>> kOwnDefinitions = {
    {0x19, "UPKEY!"}, {0x1A, "lf"}, {0x1B, "\x1b[C"}, {0x1C, ""}, {0x18, "\x7f"}};

TEST(LineEditKeyDefinitions, AreSingleCodesWhileEditingAndSetBackOnEveryWayOut) {
  struct WayOut {
    const char* name;
    std::vector<Key> keys;
    int size;
    bool throws;
  };
  const std::vector<WayOut> ways = {
      {"RETURN", {kRet}, 100, false},
      {"CTRL-C", {kCtrlC}, 100, false},
      {"a full text", {typed("x")}, 4, false},
      {"the front-end ending the run", {typed("x")}, 100, true},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    Session s;
    for (const auto& [number, text] : kOwnDefinitions) {
      uint8_t field[6] = {};
      std::memcpy(field, text.data(), text.size());
      s.machine.keyboard.setDefinition(number, field);
    }
    if (way.throws) {
      EXPECT_THROW(s.edit("abc", way.size, way.keys), pc98::HostExit);
    } else {
      EXPECT_NO_THROW(s.edit("abc", way.size, way.keys));
    }
    ASSERT_TRUE(s.definitionsSeen.has_value());
    EXPECT_EQ(*s.definitionsSeen,
              (std::vector<std::string>{"\x1e", "\x1d", "\x1c", "\x1f", "\x11"}));
    for (const auto& [number, text] : kOwnDefinitions)
      EXPECT_EQ(s.machine.keyboard.definitionString(number), text) << "key " << number;
  }
}

TEST(LineEditSizes, ZeroAndNegative) {
  Session zero;
  EXPECT_EQ(zero.edit("abc", 0, {}), 0);
  EXPECT_EQ(zero.text(), "");
  EXPECT_TRUE(zero.guardIntact());

  Session negative;
  negative.buffer.assign(4, 'k');
  EXPECT_EQ(lineEdit(negative.machine, negative.buffer.data(), -3), -1);
  EXPECT_EQ(std::string(negative.buffer.begin(), negative.buffer.end()), "kkkk");
  EXPECT_EQ(negative.machine.keyboard.definitionString(0x19), "\x0b");
}

// Keys drawn from what a user or a broken key script can send: letters, both
// kinds of bytes of double-byte characters, the editor's control codes,
// RETURN with and without SHIFT, and odd bytes. Whatever comes, the editor
// stays inside the buffer and returns a length that matches the text.
TEST(LineEditHostileKeys, NeverLeaveTheBuffer) {
  const std::vector<uint8_t> alphabet = {'a',  'Z',  ' ',  0x82, 0xA0, 0x88, 0x9F, 0xE0, 0xFC, 0x40,
                                         0x7F, 0x80, 0xB1, 0xFD, 0xFF, 0x1C, 0x1D, 0x1E, 0x1F, 0x08,
                                         0x11, 0x10, 0x10, 0x1B, 0x00, 0x09, 0x0A, 0x0D, 0x03};
  std::mt19937 random(20261220);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int session = 0; session < 300; ++session) {
    const int size = std::vector<int>{1, 2, 3, 4, 7, 80, 81, 100}[pick(8)];
    std::string initial;
    const size_t initialLength = pick(static_cast<size_t>(size) + 2);
    for (size_t i = 0; i < initialLength; ++i) {
      const uint8_t b = alphabet[pick(alphabet.size())];
      initial += static_cast<char>(b == 0 ? 'n' : b);
    }
    std::vector<Key> keys;
    for (size_t i = 0, n = pick(60); i < n; ++i) {
      const size_t which = pick(alphabet.size() + 3);
      if (which == alphabet.size()) {
        keys.push_back(shifted("\r"));
      } else if (which > alphabet.size()) {
        keys.push_back(pressed(which % 2 ? keynum::kLeft : keynum::kUp));
      } else {
        keys.push_back(typed(std::string(1, static_cast<char>(alphabet[which]))));
      }
    }
    SCOPED_TRACE("session " + std::to_string(session));
    Session s;
    const std::string prompt(pick(80), '>');
    int result = 0;
    bool ended = false;
    try {
      result = s.edit(initial, size, keys, prompt);
      ended = true;
    } catch (const pc98::HostExit&) {
    }
    ASSERT_TRUE(s.guardIntact());
    const std::string text = s.text();
    EXPECT_LE(text.size(), static_cast<size_t>(size) + 1);
    if (ended && result >= 0) {
      EXPECT_EQ(result, static_cast<int>(text.size()));
    }
    EXPECT_EQ(s.machine.keyboard.definitionString(0x1A), "\x08");
  }
}

}  // namespace
}  // namespace tapvue
