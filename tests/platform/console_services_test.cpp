// Standard output against single-character console output, and key
// definition fields.
#include <gtest/gtest.h>

#include <string>

#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "platform/console_services.h"
#include "program.h"

namespace tapvue {
namespace {

struct Rig {
  pc98::Machine machine;
  Program p{machine};
  std::string bytes;
  Rig() {
    machine.console.onByte = [this](uint8_t b) { bytes.push_back(static_cast<char>(b)); };
  }
};

TEST(ConsoleServices, StandardOutputWritesCrLfWhereTheTextSaysLineFeed) {
  Rig r;
  printText(r.machine, "\nタイトル：\n");
  printFormat(r.machine, "%s\t%d\n", "a\nb", 7);
  EXPECT_EQ(r.bytes, "\r\n" + pc98::toSjis("タイトル：") + "\r\na\r\nb\t7\r\n");
  // The cursor stands in the first column of the row below after a message line.
  EXPECT_EQ(r.machine.text.cursorColumn, 0);
}

TEST(ConsoleServices, SingleCharactersReachTheConsoleAsTheyAre) {
  Rig r;
  conPutString(r.machine, "ab");
  conPutChar(r.machine, '\n');
  conPutChar(r.machine, 'c');
  EXPECT_EQ(r.bytes, "ab\nc");
  // A bare line feed moves down and keeps the column.
  EXPECT_EQ(r.machine.text.cursorColumn, 3);
}

TEST(ConsoleServices, KeyDefinitionFieldsAreFilledToTheirSize) {
  Rig r;
  struct Case {
    int key;
    const char* text;
    int size;
  } const cases[] = {
      {0x15, "d", 6}, {0x15, "abcdef", 6}, {0x15, "abcdefgh", 6}, {0x0A, "EXIT\r", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    keyDefSet(r.machine, c.key, reinterpret_cast<const uint8_t*>(c.text));
    uint8_t field[16];
    std::fill(field, field + 16, 0xAA);
    keyDefRead(r.machine, c.key, field);
    const std::string want = std::string(c.text).substr(0, static_cast<size_t>(c.size));
    for (int i = 0; i < c.size; ++i) {
      const uint8_t expected = i < static_cast<int>(want.size()) ? want[i] : 0;
      EXPECT_EQ(field[i], expected) << i;
    }
  }
  // Key number 0 or less does nothing.
  uint8_t field[16] = {1, 2, 3};
  keyDefRead(r.machine, 0, field);
  EXPECT_EQ(field[0], 1);
}

}  // namespace
}  // namespace tapvue
