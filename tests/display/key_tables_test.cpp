// Key labels: the built-in tables under the special-key state and mask, and
// the driver's conversion tables with every entry kind, including damaged
// table images.
#include "display/key_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/driver_services.h"
#include "program.h"
#include "support/test_support.h"

namespace tapvue {
namespace {

constexpr uint16_t kShift = 1, kCaps = 2, kKana = 4, kGrph = 8, kCtrl = 16;
constexpr uint16_t kDefaultMask = 0xFFEF;

std::vector<int> glyphs(const GlyphList& l) {
  return {l.code, l.code + l.count};
}

class KeyTablesTest : public ::testing::Test {
 protected:
  // Makes the driver resident with the tables of `text` and holds set 0.
  void holdTables(const std::string& text) {
    const std::string path = drive_.textFile("t.tables", text);
    std::string error;
    ASSERT_TRUE(m.driver.loadTables(path, error)) << error;
    ASSERT_EQ(driverKeyTable(p.machine, 0, p.keyTables.tableAddress), 0);
    p.keyTables.keyTableMode = KeyTableMode::kDriverTable;
  }

  // The label of a key under a state and mask: the glyphs and the colour.
  std::pair<std::vector<int>, int> label(uint8_t code, uint16_t state,
                                         uint16_t mask = kDefaultMask) {
    p.renderer.modifierState = state;
    p.keyTables.modifierMask = mask;
    int colour = 7;
    const GlyphList l = keyGlyphs(p.keyTables, p.machine, p.renderer.modifierState, code, colour);
    return {glyphs(l), colour};
  }

  pc98::Machine m;
  Program p{m};
  testsupport::TempDrive drive_;
};

struct Case {
  uint8_t code;
  uint16_t state, mask;
  std::vector<int> glyphs;
  int colour;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "key " << std::hex << int(c.code) << " state " << c.state << " mask " << c.mask;
}

TEST_F(KeyTablesTest, BuiltInTablesFollowKanaAndCtrlOnly) {
  const Case cases[] = {
      {0x1D, 0, kDefaultMask, {'a'}, 7},
      {0x1D, kShift, kDefaultMask, {'a'}, 7},
      {0x1D, kCaps | kGrph, kDefaultMask, {'a'}, 7},
      {0x1D, kKana, kDefaultMask, {0xC1}, 7},
      {0x1D, kKana, 0xFFEB, {'a'}, 7},  // kana not taken into account
      {0x33, kKana, kDefaultMask, {0xDB}, 7},
      {0x34, kKana, kDefaultMask, {0x20}, 7},  // past the kana table
      {0x3A, kKana, kDefaultMask, {0x1E}, 7},
      {0x00, kKana, kDefaultMask, {0x1B}, 7},
      {0x1D, kCtrl, kDefaultMask, {'a'}, 3},
      {0x1D, kCtrl | kKana, kDefaultMask, {0xC1}, 3},
      {0x1D, kCtrl | kKana, 0xFFFF, {0xC1}, 3},
      {0x0D, 0, kDefaultMask, {0x5C}, 7},
      {0x32, 0, kDefaultMask, {'?'}, 7},
      {0x70, 0, kDefaultMask, {0x01}, 7},
      {0x7B, 0, kDefaultMask, {0xE8}, 7},
      {0x7F, 0, kDefaultMask, {0x20}, 7},
      {0x9D, 0, kDefaultMask, {'a'}, 7},  // a break bit never indexes past the table
  };
  for (const Case& c : cases) {
    const auto [g, colour] = label(c.code, c.state, c.mask);
    EXPECT_EQ(g, c.glyphs) << ::testing::PrintToString(c);
    EXPECT_EQ(colour, c.colour) << ::testing::PrintToString(c);
  }
}

// Table set 0 marks each combination: the A key gives the digit of its
// combination number, so a label tells which table it came from.
constexpr const char* kMarkedTables =
    "version 0250h\n"
    "set 0\n"
    "table 0 type 2\n"
    "01h none \"\" \"abcdefghijkl\" 8260h \"\\e1234\" \"\\xFFz\" \"x\\x00y\" ｱ\n"
    "1Dh 0\n"
    "table 1 type 1\n1Dh 1\n"
    "table 2 type 1\n1Dh 2\n"
    "table 3 type 3\n1Dh 3\n"
    "table 4 type 1\n1Dh 4\n"
    "table 5 type 1\n1Dh 5\n"
    "table 6 type 1\n1Dh 6\n"
    "table 7 type 5\n"
    "table 8 type 1\n1Dh 8\n"
    "table 9 type 1\n1Dh 9\n";

TEST_F(KeyTablesTest, DriverTableOfEachShiftCombination) {
  holdTables(kMarkedTables);
  const Case cases[] = {
      {0x1D, 0, kDefaultMask, {'0'}, 7},
      {0x1D, kShift, kDefaultMask, {'1'}, 7},
      {0x1D, kCaps, kDefaultMask, {'2'}, 7},
      {0x1D, kShift | kCaps, kDefaultMask, {'3'}, 7},
      {0x1D, kKana, kDefaultMask, {'4'}, 7},
      {0x1D, kShift | kKana, kDefaultMask, {'5'}, 7},
      {0x1D, kCaps | kKana, kDefaultMask, {'6'}, 7},
      {0x1D, kShift | kCaps | kKana, kDefaultMask, {0x20}, 7},  // a type of no meaning
      {0x1D, kGrph, kDefaultMask, {'8'}, 7},
      {0x1D, kShift | kGrph, kDefaultMask, {'8'}, 7},  // GRPH wins over SHIFT
      {0x1D, kShift, 0xFFEE, {'0'}, 7},                // SHIFT not taken into account
      // CTRL with the default mask: the plain table, in magenta.
      {0x1D, kCtrl, kDefaultMask, {'0'}, 3},
      {0x1D, kCtrl | kShift | kGrph | kKana, kDefaultMask, {'0'}, 3},
      // CTRL taken into account: its own table, still magenta; it wins over all.
      {0x1D, kCtrl, 0xFFFF, {'9'}, 3},
      {0x1D, kCtrl | kShift | kGrph, 0xFFFF, {'9'}, 3},
      // Keys the driver is not asked for.
      {0x00, 0, kDefaultMask, {0x1B}, 7},
      {0x34, 0, kDefaultMask, {0x20}, 7},
      {0x34, kKana, kDefaultMask, {0x20}, 7},
  };
  for (const Case& c : cases) {
    const auto [g, colour] = label(c.code, c.state, c.mask);
    EXPECT_EQ(g, c.glyphs) << ::testing::PrintToString(c);
    EXPECT_EQ(colour, c.colour) << ::testing::PrintToString(c);
  }
}

TEST_F(KeyTablesTest, DriverEntriesOfEveryKind) {
  holdTables(kMarkedTables);
  const Case cases[] = {
      // "No character": the built-in character in magenta.
      {0x01, 0, kDefaultMask, {'1'}, 3},
      {0x1D, kShift | kCaps | kKana, kDefaultMask, {0x20}, 7},
      // The empty string: nothing at all.
      {0x02, 0, kDefaultMask, {}, 7},
      // A string longer than a label: its first ten glyphs.
      {0x03, 0, kDefaultMask, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}, 7},
      // A double-byte character: its two bytes, the first one first.
      {0x04, 0, kDefaultMask, {0x82, 0x60}, 7},
      // The escape stands for the second of its two bytes.
      {0x05, 0, kDefaultMask, {0x34}, 7},
      // An escaped FFh as the first glyph counts as "no character"; the list
      // keeps its length.
      {0x06, 0, kDefaultMask, {'6', 'z'}, 3},
      {0x07, 0, kDefaultMask, {'x', 0x00, 'y'}, 7},
      {0x08, 0, kDefaultMask, {0xB1}, 7},
      // Keys not given in a table are "no character" too.
      {0x33, 0, kDefaultMask, {'_'}, 3},
  };
  for (const Case& c : cases) {
    const auto [g, colour] = label(c.code, c.state, c.mask);
    EXPECT_EQ(g, c.glyphs) << ::testing::PrintToString(c);
    EXPECT_EQ(colour, c.colour) << ::testing::PrintToString(c);
  }
}

TEST_F(KeyTablesTest, BuiltInTablesWhenTheTableIsNotUsed) {
  holdTables(kMarkedTables);
  for (KeyTableMode mode : {KeyTableMode::kNoDriver, KeyTableMode::kBuiltIn}) {
    p.keyTables.keyTableMode = mode;
    EXPECT_EQ(label(0x1D, kShift).first, std::vector<int>{'a'}) << static_cast<int>(mode);
    EXPECT_EQ(label(0x1D, kKana).first, std::vector<int>{0xC1}) << static_cast<int>(mode);
    EXPECT_EQ(label(0x02, 0).first, std::vector<int>{'2'}) << static_cast<int>(mode);
  }
}

TEST_F(KeyTablesTest, TheJisSampleShowsTheTypedCharacters) {
  std::ifstream in(TAPVUE_SOURCE_DIR "/samples/jis.tables");
  holdTables(std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(label(0x01, kShift).first, std::vector<int>{'!'});
  EXPECT_EQ(label(0x1D, kCaps).first, std::vector<int>{'A'});
  EXPECT_EQ(label(0x1D, kCaps | kShift).first, std::vector<int>{'a'});
  EXPECT_EQ(label(0x03, kKana | kShift).first, std::vector<int>{0xA7});
  EXPECT_EQ((label(0x1D, kGrph).first), (std::vector<int>{0xE0, 'a'}));
  const auto ctrlA = label(0x1D, kCtrl, 0xFFFF);
  EXPECT_EQ(ctrlA.first, (std::vector<int>{'^', 'A'}));
  EXPECT_EQ(ctrlA.second, 3);
  EXPECT_EQ(label(0x2D, kCtrl, 0xFFFF).first, std::vector<int>{0x02});
  // A key without a control code shows its plain character.
  EXPECT_EQ(label(0x01, kCtrl, 0xFFFF), (std::pair<std::vector<int>, int>{{'1'}, 3}));
}

// A table image whose offsets point anywhere gives odd labels, never a read
// outside the driver's memory.
TEST_F(KeyTablesTest, DamagedTableImagesStayInsideTheDriversMemory) {
  struct Image {
    const char* what;
    std::vector<uint8_t> memory;
    std::vector<int> glyphs;
  };
  std::vector<uint8_t> filled(0x10000, 0x41);
  std::vector<uint8_t> escapes(0x10000, 0xFF);
  std::vector<uint8_t> shortImage(0x100, 0);
  const auto setType = [](std::vector<uint8_t>& mem, uint16_t table, uint8_t type, uint16_t word) {
    for (int c = 0; c < 10; ++c) {
      mem[2 * c] = static_cast<uint8_t>(table);
      mem[2 * c + 1] = static_cast<uint8_t>(table >> 8);
    }
    mem[table - 1] = type;
    mem[table + 2 * 0x1D] = static_cast<uint8_t>(word);
    mem[table + 2 * 0x1D + 1] = static_cast<uint8_t>(word >> 8);
  };
  // A string that runs without a terminator: ten glyphs, then the label is full.
  std::vector<uint8_t> unterminated = filled;
  setType(unterminated, 0x20, 2, 0x0100);
  // A string made of escapes without an end: ten glyphs.
  std::vector<uint8_t> escaped = escapes;
  setType(escaped, 0x20, 2, 0x0100);
  // Escapes that run past the end of a short image: the missing bytes are 0.
  std::vector<uint8_t> escapedShort(0x3001, 0xFF);
  setType(escapedShort, 0x20, 2, 0x2FFF);
  // A table at the last byte of the segment: its entries lie past it.
  std::vector<uint8_t> atEnd = filled;
  for (int c = 0; c < 10; ++c) {
    atEnd[2 * c] = 0xFF;
    atEnd[2 * c + 1] = 0xFF;
  }
  atEnd[0xFFFE] = 2;
  // A string offset past the end of a short image.
  std::vector<uint8_t> shortString = shortImage;
  setType(shortString, 0x10, 2, 0x2000);
  shortString.resize(0x10 + 2 * 0x1D + 2);

  const Image images[] = {
      {"unterminated string", unterminated, std::vector<int>(10, 0x41)},
      {"escapes without an end", escaped, std::vector<int>(10, 0xFF)},
      {"escapes past a short image", escapedShort, {0x00}},
      {"table at the end", atEnd, {0x00}},
      {"string past a short image", shortString, {}},
      {"empty image", {}, {0x20}},  // the type byte reads as 0
  };
  for (const Image& image : images) {
    std::array<int32_t, pc98::RecorderDriver::kTableSets> offsets;
    offsets.fill(-1);
    offsets[0] = 0;
    m.driver.install(0x250, image.memory, offsets);
    ASSERT_EQ(driverKeyTable(p.machine, 0, p.keyTables.tableAddress), 0);
    p.keyTables.keyTableMode = KeyTableMode::kDriverTable;
    EXPECT_EQ(glyphs(driverKeyGlyphs(p.keyTables, p.machine, 0x1D, 0)), image.glyphs) << image.what;
  }
}

}  // namespace
}  // namespace tapvue
