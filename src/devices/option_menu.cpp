// The option-command menu (ESC in the command loop): the less frequent
// commands listed on the text screen, one key to choose one. Commands with
// questions of their own start while the timeline is still hidden; those
// that change the view act with it visible again.
#include "devices/option_menu.h"

#include "data/cut_write.h"
#include "devices/devices.h"
#include "display/graphics_primitives.h"
#include "display/special_key_screens.h"
#include "platform/console_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue {

namespace {

const char* const kMenuLines[] = {
    "\n\033[33mオプションコマンド一覧\033[m",
    "オプションコマンドの中止：      ｑ、ESC",
    "ハードコピー：                  ｈ",
    "検索時の表示開始位置設定：      ＝",
    "画面表示行数の設定：            ｎ",
    "全画面を１つのウインドウにする：ｆ",
    "打鍵データ出力：                ｃ，ｗ (cut & write)",
    "シフトキー等の状態／表示への反映の設定：ｒ／Ｒ",
    "子プロセス実行：(EXITで戻る)\tＳ",
    "\033[33m -------------ＶＴＲ関係----------------\033[m",
    "表示位置のＶＴＲプレーバック：  ｇ／Ｇ（ＧはＶＴＲのカウンタ調整）",
    "ＶＴＲ関係：                    ４:巻戻、５:再生、６:早送、８:停止",
    "\t\033[33m1993 4/4 v-5.9\033[m",
};

// The tape commands talk to the deck over the serial line; without one
// (the host's --aux none) they say so, and wait for a key so that it can be
// read before the menu clears the text screen.
bool serialLineAttached(Program& p) {
  if (p.machine.aux.fd() >= 0) return true;
  printText(p, "\nシリアル回線が有りません。--aux で指定して下さい");
  conGetChar(p);
  return false;
}

}  // namespace

void optionMenu(Program& p) {
  graphicsHide(p);
  // Typing ahead skips the rest of the list.
  for (const char* line : kMenuLines) {
    if (keySense(p) != -1) break;
    printText(p, line);
    printText(p, "\n");
  }
  const uint8_t key = conGetChar(p);
  // Only cut-and-write takes the cursor shown for this command, and the
  // hardcopy prints it; for every other choice the sprite goes now, since
  // nothing may draw over it.
  const bool cursorShown = p.view.cursorState != 0;
  if (cursorShown && key != 'c' && key != 'w' && key != 'h') hideCursorSprite(p);

  // With the graphics still hidden, so that questions stand alone.
  switch (key) {
    case 'r':
      modifierStateScreen(p);
      break;
    case 'R':
      keyDisplayScreen(p);
      break;
    case 'm':
      runEditor(p);
      break;
    case 'S':
      runChildShell(p);
      break;
    case 'g':
    case 'G':
      // The tape link tells "G" (the counter adjustment) by SHIFT.
      if (serialLineAttached(p)) vtrPlayAt(p, positionTime(p, p.view.topRowDepth));
      break;
    case 'h':
      hardcopyCommand(p);
      if (cursorShown) hideCursorSprite(p);  // the printout has it; the screen keeps none
      break;
    default:
      if (key >= '0' && key <= '9' && serialLineAttached(p)) vtrKey(p, key - '0');
      break;
  }
  textClear(p);
  graphicsShow(p);

  // With the timeline visible.
  switch (key) {
    case 'n':
      setRowsPerWindow(p);
      scrollRows(p, 0);
      // The prompt cleared the bottom of the screen, which may reach into
      // the windows above (or, refused there, be another window's).
      redrawUnderText(p, p.view.currentWindow);
      break;
    case 'f':
      oneWindow(p);
      break;
    case '=':
      setSearchLead(p);
      // Nothing else draws after these prompts: every window they covered
      // is drawn again.
      redrawUnderText(p, -1);
      break;
    case 'c':
    case 'w':
      cutOrWrite(p, key);
      break;
    default:
      break;
  }
}

}  // namespace tapvue
