// Loading the window front-end module from the program's own folder.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "frontend/window_module.h"

namespace tapvue {

namespace {

// The folder of the running program, with its final slash; empty when it
// cannot be told.
std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

}  // namespace

const WindowFrontEnd* loadWindowFrontEnd(std::string& error) {
  const std::string folder = programFolder();
  if (folder.empty()) {
    error = "the program's own folder cannot be told";
    return nullptr;
  }
  const std::string path = folder + kWindowModuleName;
  // Kept loaded for the rest of the run: the window is served until the end.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    error = why ? why : ("cannot load " + path);
    return nullptr;
  }
  auto entry = reinterpret_cast<WindowFrontEndEntry>(::dlsym(module, kWindowFrontEndEntryName));
  const WindowFrontEnd* frontEnd = entry ? entry() : nullptr;
  if (!frontEnd || frontEnd->version != kWindowFrontEndVersion) {
    error = path + " is not the window front-end of this build";
    return nullptr;
  }
  return frontEnd;
}

}  // namespace tapvue
