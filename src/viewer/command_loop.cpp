// The command loop: one command key at a time, with an optional decimal
// prefix, dispatched in the order of the key table; the display filter ("-")
// and the help screen ("?").
#include "data/cut_write.h"
#include "data/reader.h"
#include "display/graphics_primitives.h"
#include "pc98/sjis.h"
#include "platform/console_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/option_menu.h"
#include "viewer/view.h"

namespace tapvue {

namespace {

// The help screen; the first line is a format taking the displayed file's
// path, and the list ends at the first empty line.
const char* const kHelpLines[] = {
    "tapvue のコマンド一覧\t\t（表示ファイル:%s）\n",
    "終了：                    STOPキー、CTRL-C、ｑ",
    "ヘルプ：                  ？",
    "タイムスケール表示／変更：ｔ/Ｔ",
    "表示内容の制御：          －\033[33mａ５ｈ８ｓｒｃｋｐ \033[m",
    "書き直し：                ｒスＲ(\033[33mSHIFT\033[m+ は事象を先頭にする)",
    " (\033[33mCTRL\033[m+ は全ウインドウ，\033[33mCAPS\033[m+, \033[33mカナ\033[m+ "
    "は打鍵キー・表示文字対応表の変更）",
    "ウインドウ設定／解除：    CTRL-ｗ（カーソル位置でウインドウを分割）",
    "その他の操作：            ESC",
    "\033[33m -------------表示位置の変更----------------\033[m",
    "ページ単位の移動：       スペースキー、ｆ/ｂ",
    "半ページ単位の移動：     Roll-Up,ｄ/Roll-Down,ｕ",
    "行単位の移動：           リターンキー、ｅ，ｊ/ｙ，ｋ",
    "絶対時刻指定：           数字ｇ/Ｇ（数字は秒単位、省略時は先頭と末尾）",
    "打鍵パタン指定：         ／ 打鍵パタン＋リターンキー",
    "サーチの対象は、CAPS,SHIFT,CTRL,ｶﾅ,GRPH を除くキーメークパターン",
    "  ★ \\b=BS, \\d=DEL, \\n=RET, \\s=STOP, \\c=COPY \\\\=\\ で指定します",
    "  ★ リターンキー打鍵のとき\033[33mSHIFT\033[mキーを押すと上向きに探します",
    "微調整：                カーソルキー　プラス　ｒ/Rコマンド",
    "　カーソルは\033[33mSHIFT\033[mキーを押すと高速に、\033[33mCTRL\033["
    "mキーを押すとウインド間を移動"
    "します。",
    "\t\033[33m1993 4/4 v-5.9\033[m",
    "",
};

// The letters of the "-" command in the order the prompt lists the kinds
// shown, with the filter bit each toggles.
struct FilterLetter {
  char letter;
  uint16_t bit;
};
constexpr FilterLetter kFilterLetters[] = {
    {'8', 0x0004}, {'h', 0x0008}, {'5', 0x0010}, {'s', 0x0040},
    {'r', 0x0020}, {'c', 0x0080}, {'k', 0x0002}, {'p', 0x0100},
};

// Whether the command takes the cursor shown for it: the cursor keys, the
// split, the redraw at the cursor and the option menu (cut-and-write).
bool takesCursor(uint8_t key) {
  switch (key) {
    case 0x0B:
    case 0x0A:
    case 0x08:
    case 0x0C:
    case 0x17:
    case 'r':
    case 'R':
    case 0xBD:
    case 0x1B:
      return true;
    default:
      return false;
  }
}

// One command key; CTRL-C and "q" never arrive here.
void dispatch(Program& p, uint8_t key, int32_t prefix) {
  ViewState& v = p.view;
  switch (key) {
    case 0x0B:
    case 0x0A:
    case 0x08:
    case 0x0C: {
      // Pushing the cursor past the edge of the window scrolls one row.
      const int result = moveCursor(p, key);
      if (result != 0) moveCommand(p, static_cast<uint8_t>(result));
      return;
    }
    case 0x1B:
      optionMenu(p);
      return;
    case 0x17:
      toggleSplit(p);
      return;
    case 0x12:
      redrawAllWindows(p);
      return;
    case 'r':
    case 'R':
    case 0xBD:
      redrawAtCursor(p);
      return;
    case 'g':
    case 'G':
    case 0xB7:
      jumpToTime(p, prefix);
      v.endOfData = false;
      drawRows(p, v.rowsPerWindow);
      // The echoed digits and the progress line cleared the bottom of the
      // screen, which may belong to other windows.
      redrawUnderText(p, v.currentWindow);
      return;
    case '/':
    case 0xD2:
      if (searchCommand(p) != 0) {
        // The view stands at the hit now, wherever the end of the data was
        // met before; as after a jump, only this drawing can set the flag.
        v.endOfData = false;
        drawRows(p, v.rowsPerWindow);
        // The prompt and the progress line cleared the bottom of the screen,
        // which may belong to other windows.
        redrawUnderText(p, v.currentWindow);
      } else {
        redrawWindow(p, -1);
        // The progress line may reach above the bottom window.
        redrawUnderText(p, v.windowCount - 1);
      }
      return;
    case '-':
      editFilter(p);
      scrollRows(p, 0);
      return;
    case 't':
    case 0xB6:
      showRuler(p);
      return;
    case 'T':
      changeScale(p);
      // The window is drawn in full with its new scale from its old top row;
      // the prompts cleared the bottom of the screen, which may be other
      // windows' (more than one when the bottom window is low).
      stepBackRows(p, v.topRowDepth);
      clearPositions(p);
      pushPosition(p);
      v.endOfData = false;  // with the new scale the window may end before the data
      drawRows(p, v.rowsPerWindow);
      redrawUnderText(p, v.currentWindow);
      return;
    case '?':
    case 0xA5:
      showHelp(p);
      return;
    default:
      moveCommand(p, key);
      return;
  }
}

}  // namespace

namespace {

// A moved cursor is drawn now and offered to the next command only.
void settleCursor(Program& p) {
  ViewState& v = p.view;
  if (v.cursorState == CursorState::kMoved) {
    showCursor(p);
    v.cursorState = CursorState::kShown;
  } else if (v.cursorState == CursorState::kShown) {
    v.cursorState = CursorState::kHidden;
  }
  // Lines cleared for text from here on are the next command's to mend.
  p.gmem.textBandTop = 400;
}

// The number typed ahead of a command key, the first digit already read.
uint8_t readPrefix(Program& p, uint8_t key, int32_t& prefix) {
  // A sprite in the lines under the echo goes before they are cleared, so
  // that putting back what it covered cannot bring old pixels back there.
  constexpr int kEchoLines = 50, kSpriteLines = 16;
  if (p.view.cursorState != CursorState::kHidden &&
      p.view.cursorY + kSpriteLines > 400 - kEchoLines) {
    hideCursorSprite(p.gmem, p.machine);
  }
  clearLines(p.gmem, p.machine, kEchoLines, 3);
  textClear(p.machine);
  printText(p.machine, "\033[25;0H");
  // Unsigned, so that an endless row of digits wraps instead of overflowing.
  uint32_t value = 0;
  while (key >= '0' && key <= '9') {
    value = value * 10 + static_cast<uint32_t>(key - '0');
    conPutChar(p.machine, key);
    key = conGetChar(p.machine);
  }
  conPutChar(p.machine, key);
  prefix = static_cast<int32_t>(value);
  return key;
}

// A desktop event at the command prompt, carried out as a command of its own.
void hostEventCommand(Program& p, const pc98::HostEvent& e) {
  using Kind = pc98::HostEvent::Kind;
  ViewState& v = p.view;
  switch (e.kind) {
    case Kind::Click:
      placeCursor(p, e.x, e.y);
      return;
    case Kind::RightClick:
      placeMarker(p, e.x, e.y);
      return;
    case Kind::MarkCursor:
      markAtCursor(p);
      return;
    case Kind::Wheel:
      // One row a notch, as RETURN and "k" move; at the end of the data the
      // first refused notch rings the bell and the rest are dropped.
      if (v.cursorState != CursorState::kHidden) hideCursorSprite(p.gmem, p.machine);
      for (int i = 0; i < (e.amount < 0 ? -e.amount : e.amount); ++i) {
        const bool refused = e.amount > 0 && v.endOfData;
        moveCommand(p, e.amount > 0 ? 0x0D : 'k');
        if (refused) break;
      }
      return;
    case Kind::Drop:
      return;  // taken by the loop itself
  }
}

// The next command key. Desktop events met on the way are carried out, and
// the status line is handed over before every wait.
uint8_t nextCommand(Program& p, int32_t& prefix) {
  for (;;) {
    handStatus(p, true);
    if (prefix != 0) textClear(p.machine);  // the digits echoed for the last command
    pc98::HostEvent e;
    const int got = conGetCommand(p.machine, e);
    if (got >= 0) {
      const auto key = static_cast<uint8_t>(got);
      if (key < '0' || key > '9') {
        prefix = 0;
        return key;
      }
      return readPrefix(p, key, prefix);
    }
    prefix = 0;
    if (e.kind == pc98::HostEvent::Kind::Drop) {
      // A file that cannot be viewed leaves the viewing as it is, with a
      // message until a key is typed; otherwise the viewing ends as with "q"
      // and the file loop views the dropped file next.
      if (const char* trouble = droppedFileTrouble(p, e.path)) {
        const std::string name = "\n\a" + e.path;
        const char* const lines[] = {name.c_str(), trouble, ""};
        showMessage(p, lines);
        continue;
      }
      p.control.droppedPath = e.path;
      return 'q';
    }
    hostEventCommand(p, e);
    // A click and the wheel are commands as the cursor keys and RETURN are;
    // the marker is none and leaves the cursor as it was.
    if (e.kind == pc98::HostEvent::Kind::Click || e.kind == pc98::HostEvent::Kind::Wheel) {
      settleCursor(p);
    }
  }
}

}  // namespace

void commandLoop(Program& p) {
  ViewState& v = p.view;
  // The first screen is drawn by a page forward nobody typed.
  uint8_t key = ' ';
  int32_t& prefix = p.command.numericPrefix;
  prefix = 0;
  while (key != 0x03 && key != 'q') {
    // The sprite is drawn by exclusive or and only one may be seen: a
    // command that does not take the cursor need not redraw over it, so it
    // goes first.
    if (v.cursorState != CursorState::kHidden && !takesCursor(key))
      hideCursorSprite(p.gmem, p.machine);
    dispatch(p, key, prefix);
    // The echo of digits that the command did not use cleared the bottom of
    // the screen; the windows it cut into, other than the one the command
    // acted on, are drawn again.
    if (prefix != 0) redrawUnderText(p, v.currentWindow);
    settleCursor(p);
    key = nextCommand(p, prefix);
  }
  graphicsHide(p.machine);
  // A cut-and-write output still open gets its trailer and is closed.
  endOutput(p.machine, p.cut, p.control.inputHandle);
  printText(p.machine, "\033[2J");
  handStatus(p, false);
}

uint8_t readCommandKey(Program& p, int32_t& prefix) {
  if (prefix != 0) textClear(p.machine);  // the digits echoed for the last command
  const uint8_t key = conGetChar(p.machine);
  if (key < '0' || key > '9') {
    prefix = 0;
    return key;
  }
  return readPrefix(p, key, prefix);
}

void editFilter(Program& p) {
  uint16_t& flags = p.reader.filterFlags;
  graphicsHide(p.machine);
  printText(p.machine, "\ntqsw=");
  for (const FilterLetter& f : kFilterLetters) {
    if ((flags & f.bit) == 0) conPutChar(p.machine, static_cast<uint8_t>(f.letter));
  }
  printText(p.machine, " [a8h5rckp]");
  for (;;) {
    const uint8_t key = conGetChar(p.machine);
    if (key == 0x0D) break;
    conPutChar(p.machine, key);
    if (key == 'a') {
      flags = 0;
      continue;
    }
    for (const FilterLetter& f : kFilterLetters) {
      if (key == static_cast<uint8_t>(f.letter)) flags ^= f.bit;
    }
  }
  textClear(p.machine);
  graphicsShow(p.machine);
}

namespace {

// Lines on the text screen alone, each with a line feed, up to the first
// empty one, then the prompt; waits for a key and shows the graphics again.
uint8_t showLines(Program& p, const char* formatted, const char* const* lines, const char* prompt) {
  graphicsHide(p.machine);
  printText(p.machine, "\033[0;0H");
  // The host's file name is UTF-8; the console shows Shift-JIS.
  if (formatted) printFormat(p.machine, formatted, pc98::toSjis(p.control.currentFileName).c_str());
  for (int i = 0; lines[i][0] != '\0'; ++i) {
    printText(p.machine, lines[i]);
    printText(p.machine, "\n");
  }
  printText(p.machine, prompt);
  const uint8_t key = conGetChar(p.machine);
  textClear(p.machine);
  graphicsShow(p.machine);
  return key;
}

}  // namespace

uint8_t showHelp(Program& p) {
  // The first line is a format with the displayed file's name.
  return showLines(p, kHelpLines[0], kHelpLines + 1, "何かキーを押して下さい。\033[25;0H");
}

uint8_t showMessage(Program& p, const char* const* lines) {
  return showLines(p, nullptr, lines, "何かキーを押して下さい。");
}

}  // namespace tapvue
