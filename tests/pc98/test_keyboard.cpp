// The keyboard: characters of the JIS keyboard, the key definition numbers,
// and console input (definitions expanded) against keyboard BIOS input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc98/keyboard.h"

namespace pc98 {
namespace {

struct CharCase {
  uint8_t key;
  uint8_t state;
  uint8_t expected;
};

class KeyCharacterTest : public testing::TestWithParam<CharCase> {};

TEST_P(KeyCharacterTest, GivesTheKeysCharacter) {
  const CharCase& c = GetParam();
  EXPECT_EQ(keyCharacter(c.key, c.state), c.expected)
      << "key " << std::hex << int(c.key) << " state " << int(c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyCharacterTest,
    testing::Values(
        // Letters, digits and symbols, with and without SHIFT.
        CharCase{0x1D, 0, 'a'}, CharCase{0x1D, kShift, 'A'}, CharCase{0x2F, 0, 'm'},
        CharCase{0x01, 0, '1'}, CharCase{0x01, kShift, '!'}, CharCase{0x07, kShift, '\''},
        CharCase{0x0A, 0, '0'}, CharCase{0x0B, kShift, '='}, CharCase{0x0D, 0, 0x5C},
        CharCase{0x0D, kShift, '|'}, CharCase{0x1A, 0, '@'}, CharCase{0x27, kShift, '*'},
        CharCase{0x26, kShift, '+'}, CharCase{0x32, 0, '/'}, CharCase{0x32, kShift, '?'},
        CharCase{0x33, 0, '_'},
        // CAPS turns letters only; SHIFT with CAPS gives small letters.
        CharCase{0x10, kCaps, 'Q'}, CharCase{0x10, kCaps | kShift, 'q'}, CharCase{0x01, kCaps, '1'},
        // Kana lock: the JIS kana layout, small kana and punctuation with SHIFT.
        CharCase{0x1D, kKana, 0xC1}, CharCase{0x03, kKana, 0xB1},
        CharCase{0x03, kKana | kShift, 0xA7}, CharCase{0x29, kKana | kShift, 0xAF},
        CharCase{0x31, kKana | kShift, 0xA1}, CharCase{0x1D, kKana | kShift, 0xC1},
        CharCase{0x0A, kKana | kShift, 0xA6}, CharCase{0x34, kKana, ' '},
        // CTRL: control codes, CTRL-@ 0, the named keys unchanged.
        CharCase{0x1D, kCtrl, 0x01}, CharCase{0x2B, kCtrl, 0x03}, CharCase{0x11, kCtrl, 0x17},
        CharCase{0x1D, kCtrl | kShift, 0x01}, CharCase{0x1D, kCtrl | kKana, 0x01},
        CharCase{0x1A, kCtrl, 0x00}, CharCase{0x1B, kCtrl, 0x1B}, CharCase{0x01, kCtrl, 0},
        CharCase{keynum::kDown, kCtrl, 0x0A}, CharCase{keynum::kReturn, kCtrl, 0x0D},
        // GRPH: graphic characters on the main keys, nothing elsewhere.
        CharCase{0x10, kGrph, 0x80}, CharCase{0x1D, kGrph, 0x90}, CharCase{0x34, kGrph, ' '},
        // The named keys.
        CharCase{keynum::kEsc, 0, 0x1B}, CharCase{keynum::kBackspace, 0, 0x08},
        CharCase{keynum::kTab, 0, 0x09}, CharCase{keynum::kReturn, 0, 0x0D},
        CharCase{keynum::kSpace, kShift, 0x20}, CharCase{keynum::kDel, 0, 0x00},
        CharCase{keynum::kUp, 0, 0x0B}, CharCase{keynum::kDown, 0, 0x0A},
        CharCase{keynum::kLeft, 0, 0x08}, CharCase{keynum::kRight, 0, 0x0C},
        CharCase{keynum::kRollUp, 0, 0}, CharCase{keynum::kHelp, 0, 0}, CharCase{keynum::kF1, 0, 0},
        CharCase{keynum::kXfer, 0, 0}, CharCase{keynum::kCtrlKey, 0, 0},
        // The ten-key, SHIFT or not.
        CharCase{0x42, 0, '7'}, CharCase{0x42, kShift, '7'}, CharCase{0x40, 0, '-'},
        CharCase{0x4D, 0, '='}, CharCase{0x50, 0, '.'},
        // A release code (bit 7) is the same key.
        CharCase{0x9D, 0, 'a'}));

struct DefNumberCase {
  uint8_t key;
  uint8_t state;
  int expected;
};

TEST(KeyDefinitionNumber, FollowsTheKeyAndShift) {
  const DefNumberCase cases[] = {
      {keynum::kF1, 0, 0x01},      {keynum::kF10, 0, 0x0A},
      {keynum::kF1, kShift, 0x0B}, {keynum::kF10, kShift, 0x14},
      {keynum::kRollUp, 0, 0x15},  {keynum::kRollDown, kShift, 0x16},
      {keynum::kIns, 0, 0x17},     {keynum::kDel, 0, 0x18},
      {keynum::kUp, 0, 0x19},      {keynum::kLeft, 0, 0x1A},
      {keynum::kRight, 0, 0x1B},   {keynum::kDown, 0, 0x1C},
      {keynum::kHome, 0, 0x1D},    {keynum::kHome, kShift, 0x1F},
      {keynum::kHelp, 0, 0x1E},    {0x1D, 0, 0},
      {keynum::kReturn, 0, 0},     {keynum::kVf1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyDefinitionNumber(c.key, c.state), c.expected) << std::hex << int(c.key);
  }
}

// Everything console input gives until it runs dry.
std::string drainConsole(Keyboard& kb) {
  std::string out;
  while (auto b = kb.consoleTake()) out.push_back(static_cast<char>(*b));
  return out;
}

struct InputCase {
  const char* what;
  uint8_t key;
  uint8_t state;
  std::string console;  // what DOS console input gives
  uint16_t bios;        // what the keyboard BIOS gives
};

TEST(ConsoleAgainstBios, DefaultDefinitionsApplyOnlyToConsoleInput) {
  const InputCase cases[] = {
      {"letter", 0x1D, 0, "a", 0x1D61},
      {"CTRL-C", 0x2B, kCtrl, "\x03", 0x2B03},
      {"RETURN", keynum::kReturn, 0, "\r", 0x1C0D},
      {"ESC", keynum::kEsc, 0, "\x1b", 0x001B},
      {"f.1", keynum::kF1, 0, "\x1bS", 0x6200},
      {"f.6", keynum::kF1 + 5, 0,
       "\x1b"
       "E",
       0x6700},
      {"f.10", keynum::kF10, 0, "\x1bZ", 0x6B00},
      {"SHIFT f.1 (empty)", keynum::kF1, kShift, "", 0x6200},
      {"up", keynum::kUp, 0, "\x0b", 0x3A0B},
      {"down", keynum::kDown, 0, "\x0a", 0x3D0A},
      {"left", keynum::kLeft, 0, "\x08", 0x3B08},
      {"right", keynum::kRight, 0, "\x0c", 0x3C0C},
      {"DEL: 7Fh by its definition, no character for the BIOS", keynum::kDel, 0, "\x7f", 0x3900},
      {"INS", keynum::kIns, 0, "\x1bP", 0x3800},
      {"HOME/CLR", keynum::kHome, 0, "\x1e", 0x3E00},
      {"CLR", keynum::kHome, kShift, "\x1a", 0x3E00},
      {"ROLL UP (empty)", keynum::kRollUp, 0, "", 0x3600},
      {"HELP (empty)", keynum::kHelp, 0, "", 0x3F00},
      {"XFER (no character)", keynum::kXfer, 0, "", 0x3500},
      {"kana", 0x1D, kKana, "\xc1", 0x1DC1},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard console;
    console.pressKey(c.key, c.state);
    EXPECT_EQ(drainConsole(console), c.console);
    EXPECT_TRUE(console.biosEmpty());

    Keyboard bios;
    bios.pressKey(c.key, c.state);
    ASSERT_FALSE(bios.biosEmpty());
    EXPECT_EQ(bios.biosPeek(), c.bios);
    EXPECT_EQ(bios.biosTake(), c.bios);
    EXPECT_TRUE(bios.biosEmpty());
  }
}

TEST(ConsoleAgainstBios, ProgramDefinitionsReplaceTheDefaults) {
  Keyboard kb;
  // As the viewer sets ROLL UP, ROLL DOWN and HELP for its run.
  const uint8_t d[6] = {'d'}, u[6] = {'u'}, q[6] = {'?'};
  kb.setDefinition(0x15, d);
  kb.setDefinition(0x16, u);
  kb.setDefinition(0x1E, q);
  kb.pressKey(keynum::kRollUp, 0);
  kb.pressKey(keynum::kRollDown, 0);
  kb.pressKey(keynum::kHelp, 0);
  EXPECT_EQ(drainConsole(kb), "du?");
  kb.pressKey(keynum::kRollUp, 0);
  EXPECT_EQ(kb.biosTake(), 0x3600) << "the BIOS path ignores definitions";
}

TEST(ConsoleAgainstBios, EmptyDefinitionSendsNothingAndTheNextKeyFollows) {
  Keyboard kb;
  kb.pressKey(keynum::kRollUp, 0);  // empty by default
  kb.pressKey(keynum::kXfer, 0);    // no character
  kb.pressKey(0x1E, 0);             // s
  EXPECT_EQ(kb.consoleTake(), std::optional<uint8_t>('s'));
  EXPECT_EQ(kb.consoleTake(), std::nullopt);
}

TEST(ConsoleAgainstBios, StopBreaksAsCtrlCAtConsoleInputOnly) {
  Keyboard kb;
  kb.pressKey(keynum::kStop, 0);
  kb.pressKey(keynum::kStop, kShift);
  EXPECT_EQ(kb.consoleTake(), std::optional<uint8_t>(0x03));
  EXPECT_EQ(kb.consoleTake(), std::optional<uint8_t>(0x03));
  EXPECT_EQ(kb.consoleTake(), std::nullopt);
  // The keyboard BIOS still gives the key itself, as a search pattern takes it.
  kb.pressKey(keynum::kStop, 0);
  EXPECT_EQ(kb.biosTake(), keynum::kStop << 8);
}

TEST(ConsoleAgainstBios, ConsoleBytesComeBeforeLaterKeysAndNeverReachTheBios) {
  Keyboard kb;
  kb.typeConsoleBytes("\x88\x9f");
  EXPECT_TRUE(kb.biosEmpty());
  EXPECT_FALSE(kb.consoleEmpty());
  kb.pressKey(keynum::kF1, 0);
  EXPECT_EQ(drainConsole(kb), "\x88\x9f\x1bS");
}

TEST(KeyDefinitions, FieldsOfSixAndSixteenBytes) {
  Keyboard kb;
  EXPECT_EQ(Keyboard::fieldSize(0x14), 16);
  EXPECT_EQ(Keyboard::fieldSize(0x15), 6);

  // A 6-byte field filled to its end has no zero byte and sends all six.
  const uint8_t six[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'X', 'Y'};
  kb.setDefinition(0x15, six);
  EXPECT_EQ(kb.definitionString(0x15), "abcdef");
  uint8_t read[16];
  std::memset(read, 0xEE, sizeof read);
  kb.readDefinition(0x15, read);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 6), "abcdef");
  EXPECT_EQ(read[6], 0xEE) << "a 6-byte field is read as 6 bytes";

  // A full 16-byte function key field sends its 16 bytes.
  const uint8_t sixteen[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  kb.setDefinition(0x0A, sixteen);
  kb.pressKey(keynum::kF10, 0);
  EXPECT_EQ(drainConsole(kb), "0123456789abcdef");

  // Numbers out of range do nothing and read nothing.
  kb.setDefinition(0, six);
  kb.setDefinition(0x20, six);
  std::memset(read, 0xEE, sizeof read);
  kb.readDefinition(0, read);
  kb.readDefinition(-3, read);
  EXPECT_EQ(read[0], 0xEE);
}

TEST(ScriptedShiftState, HeldKeysShowFromTheirReadUntilTheNextRead) {
  Keyboard kb;
  kb.pressHeldKey(0x1D, kShift | kCtrl);  // CTRL+SHIFT+A
  kb.pressHeldKey(0x1E, 0);               // s
  EXPECT_EQ(kb.shiftState, 0) << "nothing is held before the key is read";
  EXPECT_EQ(kb.biosTake(), 0x1D01);
  EXPECT_EQ(kb.shiftState, kShift | kCtrl);
  EXPECT_EQ(kb.consoleTake(), std::optional<uint8_t>('s'));
  EXPECT_EQ(kb.shiftState, 0);
}

TEST(ScriptedShiftState, LocksChangeWhatKeysGiveAndStay) {
  Keyboard kb;
  kb.toggleLock(kKana);
  EXPECT_TRUE(kb.lockOn(kKana));
  kb.pressHeldKey(0x1D, 0);
  EXPECT_EQ(kb.biosTake(), 0x1DC1);
  EXPECT_EQ(kb.shiftState, kKana);
  kb.toggleLock(kKana);
  kb.toggleLock(kCaps);
  kb.pressHeldKey(0x1D, 0);
  EXPECT_EQ(kb.biosTake(), 0x1D41);
  EXPECT_EQ(kb.shiftState, kCaps);
  kb.setLonePress(kGrph);
  EXPECT_EQ(kb.shiftState, kCaps | kGrph);
  kb.setLonePress(0);
  EXPECT_EQ(kb.shiftState, kCaps);
}

TEST(ScriptedShiftState, KatakanaHeldWithoutTheLockGoesWithTheNextRead) {
  Keyboard kb;
  kb.pressHeldKey(0x1D, kKana);  // a katakana character of the script
  kb.pressHeldKey(0x1D, 0);
  EXPECT_EQ(kb.biosTake(), 0x1DC1);
  EXPECT_EQ(kb.shiftState, kKana);
  EXPECT_EQ(kb.biosTake(), 0x1D61);
  EXPECT_EQ(kb.shiftState, 0);
}

TEST(ScriptedShiftState, FrontEndKeysLeaveTheStateToTheFrontEnd) {
  Keyboard kb;
  kb.shiftState = kShift;
  kb.pressKey(0x1D, kShift);
  kb.shiftState = 0;  // released before the program reads the key
  EXPECT_EQ(kb.biosTake(), 0x1D41);
  EXPECT_EQ(kb.shiftState, 0);
}

}  // namespace
}  // namespace pc98
