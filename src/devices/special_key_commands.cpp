// The special-key screens of the option menu: "r" sets the special-key state
// assumed at the top of the window, "R" the special keys taken into account
// for the key labels and the recorder driver's conversion table. They redraw
// the window through the view, so they live beside the menu; the key editor
// they share is display/special_key_screens.cpp.
#include "display/special_key_screens.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"
#include "program.h"
#include "viewer/view.h"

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

void modifierStateScreen(Program& p) {
  printText(p.machine, "\n現在の特殊キー状態は\n");
  const uint16_t s = editModifiers(p, p.renderer.modifierState);
  if (conGetChar(p.machine) != kReturn) return;
  // Back to the start of the window's top row (which restores that row's
  // saved state), then drawn again from there with the chosen state.
  stepBackRows(p, p.view.topRowDepth);
  p.renderer.modifierState = s;
  drawRows(p, p.view.rowsPerWindow);
}

void keyDisplayScreen(Program& p) {
  bool redraw = false;
  printText(p.machine, "\n現在の特殊キー有効状態は\n");
  const uint16_t k = editModifiers(p, p.keyTables.modifierMask);
  if (conGetChar(p.machine) == kReturn) {
    p.keyTables.modifierMask = k;
    redraw = true;
  }
  if (p.keyTables.keyTableMode != 0) {
    printText(p.machine,
              "\n表示に使用するキーテーブルはどうしますか\n"
              "［N:表／R:裏／0-9:登録番号／X:変更しない］ <");
    const int table = requestedTable(conGetChar(p.machine));
    if (table >= 0) {
      p.keyTables.keyTableMode =
          driverKeyTable(p.machine, table, p.keyTables.tableAddress) == 0 ? 1 : 2;
      redraw = true;
    }
  }
  if (redraw) scrollRows(p, 0);
}

}  // namespace tapvue
