// The seam between the program and the window front-end, which lives in a
// module of its own (tapvue-window.so beside the program) so that SDL is
// loaded only when a window is opened.
#pragma once

#include <string>
#include <vector>

#include "frontend/window.h"

namespace tapvue {

// Changed whenever the table or the types it passes change, so that a module
// of another build is refused instead of called.
constexpr int kWindowFrontEndVersion = 1;

struct WindowFrontEnd {
  int version;
  int (*runWindow)(pc98::Machine& machine, const std::vector<std::string>& dosArgs,
                   const WindowOptions& options);
  const char* (*keyMapHelp)();
};

// The module's one exported function.
using WindowFrontEndEntry = const WindowFrontEnd* (*)();
constexpr const char* kWindowFrontEndEntryName = "tapvueWindowFrontEnd";
constexpr const char* kWindowModuleName = "tapvue-window.so";

// Loads the module from the program's own folder (once; it stays loaded).
// Nullptr with `error` set when it is not there or does not fit.
const WindowFrontEnd* loadWindowFrontEnd(std::string& error);

}  // namespace tapvue
