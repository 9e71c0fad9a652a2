// The key script of the headless runner: what a test or a batch run types,
// read from UTF-8 text into a list of events. The whole script is checked
// before anything runs; see docs/key-script.md for the grammar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/host.h"

namespace tapvue {

struct ScriptEvent {
  enum class Kind : uint8_t {
    Key,        // keyNumber typed with `held` (SHIFT, CTRL, GRPH, kana bits)
    LockCaps,   // CAPS lock toggled
    LockKana,   // kana lock toggled
    LonePress,  // `held` (one of SHIFT, CTRL, GRPH) pressed and released alone
    Sjis,       // `sjis` (lead byte high) through console input
    Shot,       // pictures named `name`
    Ticks,      // `ticks` timer ticks pass before the next key
    Switch,     // the recorder driver's switch request
    Desktop,    // `desktop`: a click, the wheel, a dropped file, the marker key
  };
  Kind kind = Kind::Key;
  uint8_t keyNumber = 0;
  uint8_t held = 0;
  uint16_t sjis = 0;
  int64_t ticks = 0;
  std::string name;
  pc98::HostEvent desktop;
  int line = 1;    // where it stands in the script, from 1
  int column = 1;  // in characters, from 1
  bool operator==(const ScriptEvent&) const = default;
};

// The key number of a name of the script ("RET", "F1", "ROLLUP", ...), or -1.
int namedKey(std::string_view name);
// The name of a key in scripts, as namedKey takes it, or "" for a key that has
// none (a key typed by its character, a shift key).
std::string keyScriptName(int key);

// Parses a script. False with a message naming the place ("line 2, column 7:
// unknown name {FOO}") when it is refused; nothing is returned then.
bool parseKeyScript(std::string_view utf8, std::vector<ScriptEvent>& events, std::string& error);

}  // namespace tapvue
