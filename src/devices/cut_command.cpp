// The option commands "c" and "w" of cut-and-write: the start of a stretch
// remembered at the cursor, and the stretch from there to the cursor written.
// They live beside the option menu because they read the view; the writing
// itself is the data subsystem's (data/cut_write.cpp).
#include "data/cut_write.h"
#include "data/reader.h"
#include "platform/console_services.h"
#include "program.h"
#include "viewer/view.h"

namespace tapvue {

void cutOrWrite(Program& p, uint8_t key) {
  ViewState& v = p.view;
  const CursorPlace place = cursorPosition(p);
  if (seekRowStart(p, v.topRowDepth - place.row) != 0) {
    // The cursor stands below the rows drawn: there is no time under it.
    bell(p);
    return;
  }
  const int32_t target = v.rowStartTime + place.ticks;
  int32_t cutPoint = p.reader.dataEnd;
  KeyRecord r;
  r.tick = tickOf(v.rowStartTime);
  while (readNext(p, r) == 0) {
    if (recordTime(p, r) >= target) {
      cutPoint = p.reader.recordStart;
      break;
    }
    // The units that follow these events belong to them, as drawing and
    // writing read them: taken for records, they would have any time.
    int extra = 0;
    if (r.code == 0x7C || r.code == 0x7F) extra = 3;
    if (r.code == 0x7D) extra = 6;
    if (extra > 0) {
      uint8_t skipped[6];
      readExtra(p, skipped, extra);
    }
  }
  if (key == 'c') {
    p.cut.cutStartOffset = cutPoint;
    p.cut.cutStartTime = target;
    printText(p, "\ncut");
  } else if (target < p.cut.cutStartTime) {
    // The end before the start would copy nothing and move the output's
    // time back, so that later stretches overlap earlier ones: refused.
    bell(p);
    printText(p, "\n書き出しの終わりが始まり (ｃ) より前です。");
  } else {
    printText(p, "\nwrite");
    p.gmem.textBandTop = 400;
    writeRange(p, p.cut.cutStartOffset, p.cut.cutStartTime, target);
    textClear(p);
    // The name prompt of the first write stood over the bottom of the
    // screen, cleared for it.
    redrawUnderText(p, -1);
  }
  v.cursorX = 36;
  v.cursorY = static_cast<int16_t>(v.windowTop + 25);
}

}  // namespace tapvue
