// The entry of the window front-end as a loadable module: the program loads
// it, and SDL with it, only when a window is to be opened, so that a headless
// run starts without any of SDL's libraries.
#include "frontend/window_module.h"

#include "frontend/window.h"

namespace {

const tapvue::WindowFrontEnd kFrontEnd = {tapvue::kWindowFrontEndVersion, tapvue::runWindow,
                                          tapvue::windowKeyMapHelp};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tapvue::WindowFrontEnd*
tapvueWindowFrontEnd() {
  return &kFrontEnd;
}
