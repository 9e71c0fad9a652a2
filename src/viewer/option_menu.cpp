// The option-command menu (ESC in the command loop): the less frequent
// commands listed on the text screen, one key to choose one. Commands with
// questions of their own start while the timeline is still hidden; those
// that change the view act with it visible again. The menu gives each device
// command the place or time it needs and redraws the view when it says so.
#include "viewer/option_menu.h"

#include <algorithm>
#include <cstring>

#include "data/cut_write.h"
#include "devices/devices.h"
#include "display/graphics_primitives.h"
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
  printText(p.machine, "\nシリアル回線が有りません。--aux で指定して下さい");
  conGetChar(p.machine);
  return false;
}

// The output's name is asked over the bottom of the graphics screen: it is
// cleared there so that the prompts can be read, and redrawn afterwards.
void clearForOutputPrompts(Program& p) {
  constexpr int kLines = 100;
  const int first = pc98::GraphicsMemory::kHeight - kLines;
  for (auto& plane : p.machine.graphics.plane) {
    std::memset(plane + first * pc98::GraphicsMemory::kBytesPerLine, 0,
                kLines * pc98::GraphicsMemory::kBytesPerLine);
  }
  std::fill(p.gmem.rowTimeAtLine.begin() + first, p.gmem.rowTimeAtLine.end(),
            GraphicsPrimitives::kNoRowTime);
  p.machine.noteWork();
  p.gmem.textBandTop = std::min(p.gmem.textBandTop, first);
}

}  // namespace

void cutOrWriteAtCursor(Program& p, uint8_t key) {
  ViewState& v = p.view;
  const CursorPlace place = cursorPosition(p);
  if (seekRowStart(p, v.topRowDepth - place.row) != 0) {
    // The cursor stands below the rows drawn: there is no time under it.
    bell(p.machine);
    return;
  }
  CutWrite& cut = p.cut;
  const int32_t target = v.rowStartTime + place.ticks;
  const int32_t cutPoint = cutPointAt(readerOf(p), v.rowStartTime, target);
  if (key == 'c') {
    cut.cutStartOffset = cutPoint;
    cut.cutStartTime = target;
    printText(p.machine, "\ncut");
  } else if (target < cut.cutStartTime) {
    // The end before the start would copy nothing and move the output's
    // time back, so that later stretches overlap earlier ones: refused.
    bell(p.machine);
    printText(p.machine, "\n書き出しの終わりが始まり (ｃ) より前です。");
  } else {
    // The text screen is cleared once the stretch is written: the front-end
    // keeps the word.
    printPassingText(p.machine, "\nwrite");
    // Only the name prompt of the stretch written counts as covering the
    // screen from here on.
    p.gmem.textBandTop = 400;
    if (cut.outputHandle == 0) clearForOutputPrompts(p);
    const int32_t start = cut.cutStartTime;
    // A stretch written leaves the view's row time at its start.
    if (writeRange(readerOf(p), cut, p.control.currentFileName, cut.cutStartOffset, start, target))
      v.rowStartTime = start;
    textClear(p.machine);
    // The name prompt of the first write stood over the bottom of the
    // screen, cleared for it.
    redrawUnderText(p, -1);
  }
  v.cursorX = 36;
  v.cursorY = static_cast<int16_t>(v.windowTop + 25);
}

void optionMenu(Program& p) {
  graphicsHide(p.machine);
  // Typing ahead skips the rest of the list.
  for (const char* line : kMenuLines) {
    if (keySense(p.machine) != -1) break;
    printText(p.machine, line);
    printText(p.machine, "\n");
  }
  const uint8_t key = conGetChar(p.machine);
  // Only cut-and-write takes the cursor shown for this command, and the
  // hardcopy prints it; for every other choice the sprite goes now, since
  // nothing may draw over it.
  const bool cursorShown = p.view.cursorState != CursorState::kHidden;
  if (cursorShown && key != 'c' && key != 'w' && key != 'h') hideCursorSprite(p.gmem, p.machine);

  // With the graphics still hidden, so that questions stand alone.
  switch (key) {
    case 'r':
      if (const std::optional<uint16_t> state = modifierStateScreen(p)) {
        // Back to the start of the window's top row (which restores that
        // row's saved state), then drawn again from there with the chosen
        // state.
        stepBackRows(p, p.view.topRowDepth);
        p.renderer.modifierState = *state;
        drawRows(p, p.view.rowsPerWindow);
      }
      break;
    case 'R':
      if (keyDisplayScreen(p)) scrollRows(p, 0);
      break;
    case 'm':
      runEditor(p, commandLoop);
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
      hardcopyCommand(p, p.view.rowWidth + 36);
      if (cursorShown)
        hideCursorSprite(p.gmem, p.machine);  // the printout has it; the screen keeps none
      break;
    default:
      if (key >= '0' && key <= '9' && serialLineAttached(p)) vtrKey(p, key - '0');
      break;
  }
  textClear(p.machine);
  graphicsShow(p.machine);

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
      cutOrWriteAtCursor(p, key);
      break;
    default:
      break;
  }
}

}  // namespace tapvue
