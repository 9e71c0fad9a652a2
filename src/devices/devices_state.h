// State of the options and devices: the tape recorder link, the hardcopy
// settings and the editor switch.
#pragma once

#include <cstdint>
#include <memory>

namespace tapvue {

struct VtrLink {
  // A reply line with its CR and the zero byte after it.
  static constexpr int kLineSize = 10;
  // Tape position minus display time, in 10 ms units; set by "G".
  int32_t tapeOffset = 0;
  char line[kLineSize] = {};  // the reply line buffer
};

struct Hardcopy {
  int16_t dotSize = 0;
  // -1: not chosen yet; 0: the default set; 1: ESC/P.
  int16_t commandSet = -1;
};

// The second context and what the switch keeps while it is armed.
struct EditorSwitchContext;

struct EditorSwitch {
  bool armed = false;
  uint8_t awaitedRequest = 1;
  std::shared_ptr<EditorSwitchContext> context;
};

}  // namespace tapvue
