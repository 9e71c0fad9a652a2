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

// The printer's command set: not asked yet, the default set, or ESC/P.
enum class CommandSet : int16_t { kNotChosen = -1, kDefault = 0, kEscP = 1 };

struct Hardcopy {
  int16_t dotSize = 0;
  CommandSet commandSet = CommandSet::kNotChosen;
};

// The second context and what the switch keeps while it is armed.
struct EditorSwitchContext;

struct EditorSwitch {
  bool armed = false;
  uint8_t awaitedRequest = 1;
  std::shared_ptr<EditorSwitchContext> context;
};

}  // namespace tapvue
