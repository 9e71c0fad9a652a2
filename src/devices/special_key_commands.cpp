// The special-key screens of the option menu: "r" sets the special-key state
// assumed at the top of the window, "R" the special keys taken into account
// for the key labels and the recorder driver's conversion table. They say
// whether the window must be drawn again, which the menu does; the key editor
// they share is display/special_key_screens.cpp.
#include "devices/devices.h"
#include "display/special_key_screens.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"
#include "program.h"

namespace tapvue {

namespace {

constexpr uint8_t kReturn = 0x0D;

// The driver table an answer to the table question asks for, or -1 for none.
int requestedTable(uint8_t answer) {
  if (answer == 'N' || answer == 'n') return 0;
  if (answer == 'R' || answer == 'r') return 1;
  if (answer >= '1' && answer <= '9') return answer - '0' + 1;
  if (answer == '0') return 11;
  return -1;
}

}  // namespace

std::optional<uint16_t> modifierStateScreen(Program& p) {
  printText(p.machine, "\n現在の特殊キー状態は\n");
  const uint16_t s = editModifiers(p.machine, p.renderer.modifierState);
  if (conGetChar(p.machine) != kReturn) return std::nullopt;
  return s;
}

bool keyDisplayScreen(Program& p) {
  bool redraw = false;
  printText(p.machine, "\n現在の特殊キー有効状態は\n");
  const uint16_t k = editModifiers(p.machine, p.keyTables.modifierMask);
  if (conGetChar(p.machine) == kReturn) {
    p.keyTables.modifierMask = k;
    redraw = true;
  }
  if (p.keyTables.keyTableMode != KeyTableMode::kNoDriver) {
    printText(p.machine,
              "\n表示に使用するキーテーブルはどうしますか\n"
              "［N:表／R:裏／0-9:登録番号／X:変更しない］ <");
    const int table = requestedTable(conGetChar(p.machine));
    if (table >= 0) {
      p.keyTables.keyTableMode = driverKeyTable(p.machine, table, p.keyTables.tableAddress) == 0
                                     ? KeyTableMode::kDriverTable
                                     : KeyTableMode::kBuiltIn;
      redraw = true;
    }
  }
  return redraw;
}

}  // namespace tapvue
