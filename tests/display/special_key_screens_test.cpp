// The special-key editor: presses of the real special keys toggle their bits,
// releases do nothing, the key that ends the choice stays waiting, and the
// names of the chosen keys are written as they change.
#include "display/special_key_screens.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "platform/console_services.h"
#include "program.h"
#include "support/test_support.h"

namespace tapvue {
namespace {

using pc98::kCaps;
using pc98::kCtrl;
using pc98::kGrph;
using pc98::kKana;
using pc98::kShift;

// A keyboard whose shift state goes through a list, one state per poll of
// it; once the list is used up RETURN is typed at the next key poll. The
// editor only ever polls: it never waits on the keyboard.
class EditModifiers : public ::testing::Test {
 protected:
  EditModifiers() {
    machine.host = &host;
    machine.console.onByte = testsupport::collectMessages(output);
    host.typeAtKeyPolls = true;
    typeReturnAtTheEnd();
  }
  ~EditModifiers() override { EXPECT_EQ(host.waits, 0) << "the editor waited on the keyboard"; }
  void typeReturnAtTheEnd() {
    host.script = {testsupport::ScriptedHost::key(pc98::keynum::kReturn)};
  }
  pc98::Machine machine;
  Program p{machine};
  testsupport::ScriptedHost host;
  std::string output;
};

TEST_F(EditModifiers, PressesToggleAndReleasesDoNothing) {
  struct Case {
    const char* name;
    uint16_t start;
    std::deque<uint8_t> states;  // the first is the state when the editor starts
    uint16_t result;
  } cases[] = {
      {"nothing pressed", kKana, {0, 0, 0}, kKana},
      {"SHIFT pressed and released", 0, {0, kShift, 0}, kShift},
      {"SHIFT pressed and released twice", kCaps, {0, kShift, 0, kShift, 0}, kCaps},
      {"CAPS pressed with SHIFT held", kShift, {kShift, kShift | kCaps, kShift, 0}, kShift | kCaps},
      {"SHIFT held from the start toggles nothing", 0, {kShift, kShift, kShift}, 0},
      {"two keys at once", kGrph, {0, kGrph | kCtrl, 0}, kCtrl},
      {"bits above the special keys are not looked at", 0, {0, 0x20 | kShift, 0x20}, kShift},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.shiftStates = c.states;
    typeReturnAtTheEnd();
    machine.keyboard.clear();
    EXPECT_EQ(editModifiers(p.machine, c.start), c.result);
    // The key that ended the choice is left for the caller.
    EXPECT_EQ(keySense(p.machine), 0x1C0D);
  }
}

TEST_F(EditModifiers, WritesTheChoiceOnTheBottomLine) {
  host.shiftStates = {0, kShift, 0, kKana, kKana};
  editModifiers(p.machine, kCtrl);
  const std::string expected = pc98::toSjis(
      "CTRL \033[Jのキーが有効です．\nセットしたい状態にしてリターンキーをたたいて下さい\n"
      "\033[25;0HSHIFT CTRL \033[J"
      "\033[25;0HSHIFT カナ CTRL \033[J");
  EXPECT_EQ(output, expected);
}

TEST_F(EditModifiers, NoKeysSaysAllOff) {
  host.shiftStates = {0};
  EXPECT_EQ(editModifiers(p.machine, 0), 0);
  EXPECT_EQ(output,
            pc98::toSjis("すべて無効です．\nセットしたい状態にしてリターンキーをたたいて下さい\n"));
}

TEST(PrintModifierNames, NamesTheSetBitsInOrder) {
  struct Case {
    uint16_t bits;
    const char* text;
  } cases[] = {
      {0, "\033[J"},
      {0x1F, "SHIFT CAPS カナ GRPH CTRL \033[J"},
      {kCaps | kGrph, "CAPS GRPH \033[J"},
      {0xFFE0, "\033[J"},
  };
  for (const Case& c : cases) {
    pc98::Machine machine;
    Program p{machine};
    std::string output;
    machine.console.onByte = testsupport::collectMessages(output);
    printModifierNames(p.machine, c.bits);
    EXPECT_EQ(output, pc98::toSjis(c.text)) << c.bits;
  }
}

}  // namespace
}  // namespace tapvue
