// Helpers of the viewer tests: hand-made recordings, a machine whose scripted
// front-end types keys when the program waits, the per-file view set-up, and
// readers of what the screen shows (row time labels, window geometry).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/program_entry.h"
#include "data/reader.h"
#include "display/graphics_library.h"
#include "display/small_font.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "platform/console_services.h"
#include "program.h"
#include "support/test_support.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue::viewertest {

// A recording's data area built record by record, in time order; a mark that
// counts the interval on is put in front of the first record of each new
// interval of 65536 ticks.
struct Recording {
  std::vector<uint8_t> units;
  int32_t high = 0;

  void record(int32_t time, uint8_t code) {
    while ((time >> 16) > high) {
      units.insert(units.end(), {0xFF, 0xFF, 0xFF});
      ++high;
    }
    units.push_back(code);
    units.push_back(static_cast<uint8_t>(time & 0xFF));
    units.push_back(static_cast<uint8_t>((time >> 8) & 0xFF));
  }
  // A key pressed at `time` and released 5 ticks later.
  void tap(int32_t time, uint8_t key) {
    record(time, key);
    record(time + 5, static_cast<uint8_t>(key | 0x80));
  }
};

using testsupport::letterKey;

// One scripted step: a key typed with keys held, or a line typed at a prompt.
using Step = testsupport::ScriptedHost::Input;

inline Step keyStep(uint8_t number, uint8_t held = 0) {
  return testsupport::ScriptedHost::key(number, held);
}
// Typed as console bytes followed by RETURN.
inline Step lineStep(const std::string& text) {
  return Step(text + "\r");
}
// Typed at the next key poll too, as a key pressed while a message waits for
// one without reading it.
inline Step atPoll(Step s) {
  s.atPoll = true;
  return s;
}

// The step for a character as typed on the keyboard.
inline Step charStep(char c) {
  using namespace pc98::keynum;
  if (c >= 0x01 && c <= 0x1A && c != '\r' && c != '\n' && c != '\b') {
    return keyStep(letterKey(static_cast<char>(c - 1 + 'a')), pc98::kCtrl);
  }
  if (c == '\r') return keyStep(kReturn);
  if (c == '\x1b') return keyStep(kEsc);
  uint8_t key = 0;
  uint8_t held = 0;
  if (c >= 0x20 && c < 0x7F && pc98::keyForCharacter(static_cast<unsigned char>(c), key, held)) {
    return keyStep(key, held);
  }
  ADD_FAILURE() << "no key for " << c;
  return keyStep(kSpace);
}

inline std::vector<Step> typed(const std::string& text) {
  std::vector<Step> steps;
  for (char c : text) steps.push_back(charStep(c));
  return steps;
}

// A fresh machine and program viewing one recording, set up as the file loop
// does before the command loop.
class ViewerRig {
 public:
  pc98::Machine machine;
  Program p{machine};
  testsupport::ScriptedHost host;
  std::string output;

  explicit ViewerRig(const Recording& rec) : ViewerRig(rec.units) {}
  explicit ViewerRig(const std::vector<uint8_t>& units) {
    machine.host = &host;
    machine.console.onByte = testsupport::collectMessages(output);
    // A trailer-kind file without a trailer: 3 zero bytes, the units, 0000h.
    const int handle = drive_.recording(machine, units);
    p.control.inputHandle = handle;
    p.control.currentFileName = "A:\\REC.TQD";
    p.file.dataStart = 3;
    p.file.dataEnd = static_cast<int32_t>(3 + units.size());
    GINIT(p.lio, p.machine);
    GSCREEN(p.lio, p.machine, 3, 1, 0, 1);
    setUpFile();
  }
  ViewerRig(const ViewerRig&) = delete;
  ViewerRig& operator=(const ViewerRig&) = delete;

  // The per-file set-up of the file loop.
  void setUpFile() { setUpView(p); }

  // Runs the command loop over the steps, then "q"; false when the script
  // ran out before the loop ended.
  bool run(const std::vector<Step>& steps) {
    for (const Step& s : steps) host.script.push_back(s);
    host.script.push_back(charStep('q'));
    try {
      commandLoop(p);
    } catch (const pc98::HostExit&) {
      return false;
    }
    return host.script.empty();
  }
  bool run(const std::string& keys) { return run(typed(keys)); }

  // Output since the last call.
  std::string takeOutput() {
    std::string o;
    o.swap(output);
    return o;
  }

  using Planes = std::vector<uint8_t>;
  Planes planes() const {
    Planes v;
    for (int k = 0; k < 3; ++k) {
      v.insert(v.end(), machine.graphics.plane[k],
               machine.graphics.plane[k] + pc98::GraphicsMemory::kVisibleBytes);
    }
    return v;
  }

  // Number of free nodes in the pool.
  int freeNodes() const {
    int n = 0;
    for (NodeRef r = p.positionPool.freePositions; r != kNoNode && n <= kPositionPoolSize;
         r = p.positionPool.node[r].next)
      ++n;
    return n;
  }
  int listLength(int window) const {
    int n = 0;
    for (NodeRef r = p.windowTable[window].positions; r != kNoNode && n <= kPositionPoolSize;
         r = p.positionPool.node[r].next)
      ++n;
    return n;
  }

 private:
  testsupport::TempDrive drive_;
};

// Reads the four-column time label of the row with baseline y (whole seconds
// modulo 10000) by matching the glyphs against the font; -1 when unreadable.
inline int rowLabelSeconds(const pc98::Machine& m, int y) {
  static const std::string chars = " 0123456789";
  // The glyph of each character, drawn once on a scratch machine.
  static const std::vector<std::vector<int>> glyphs = [] {
    std::vector<std::vector<int>> g;
    for (char c : chars) {
      pc98::Machine scratch;
      drawGlyph(scratch, 0, 0, static_cast<uint8_t>(c), 7, 0);
      std::vector<int> cell;
      for (int dy = 0; dy < 16; ++dy)
        for (int dx = 0; dx < 8; ++dx) cell.push_back(scratch.graphics.colourAt(dx, dy));
      g.push_back(cell);
    }
    return g;
  }();
  int value = 0;
  bool any = false;
  for (int col = 0; col < 4; ++col) {
    std::vector<int> cell;
    for (int dy = 0; dy < 16; ++dy)
      for (int dx = 0; dx < 8; ++dx) cell.push_back(m.graphics.colourAt(col * 8 + dx, y - 8 + dy));
    size_t found = chars.size();
    for (size_t c = 0; c < chars.size(); ++c) {
      if (glyphs[c] == cell) found = c;
    }
    if (found == chars.size()) return -1;
    if (chars[found] != ' ') {
      value = value * 10 + (chars[found] - '0');
      any = true;
    }
  }
  return any ? value : -1;
}

// Whether a row axis is drawn at line y (some white pixel on it).
inline bool axisAt(const pc98::Machine& m, int y) {
  for (int x = 36; x < 636; ++x) {
    if (m.graphics.colourAt(x, y) == 7) return true;
  }
  return false;
}

inline std::string sjis(const std::string& utf8) {
  return pc98::toSjis(utf8);
}

}  // namespace tapvue::viewertest
