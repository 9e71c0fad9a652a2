// The interactive window: the program on a desktop, in an SDL2 window.
#pragma once

#include <string>
#include <vector>

namespace pc98 {
class Machine;
}

namespace tapvue {

struct WindowOptions {
  int scale = 2;                // pixel-exact integer scale of the 640 x 400 screen
  bool noSound = false;         // flash the window instead of sounding the bell
  bool fullscreen = false;      // start in full screen
  bool swapRoll = false;        // ROLL UP on Page Up and ROLL DOWN on Page Down
  bool noStatus = false;        // no status strip under the screen
  bool keysByPosition = false;  // every key by its position, none by character
  bool exitOnEnd = false;       // close the window as soon as the program ends
  int scrollRate = 10;          // rows a second of the continuous scroll
  // SDL's accelerated renderer instead of its software one. Where no graphics
  // card serves it, the accelerated renderer is itself a software rasteriser
  // (Mesa's), which for a 640 x 400 picture costs several times the memory
  // and the processor time of SDL's own; so the software one is the default.
  bool acceleratedRenderer = false;
};

// Runs the program in a window on a machine already set up (environment,
// driver tables, devices) with the DOS-style arguments. Returns the exit
// status; 1 with a message when no display can be opened.
int runWindow(pc98::Machine& machine, const std::vector<std::string>& dosArgs,
              const WindowOptions& options);

// The keyboard map, as `--help` and README print it.
const char* windowKeyMapHelp();

}  // namespace tapvue
