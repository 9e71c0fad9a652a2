// tapvue: the program on the emulated machine, in a window or headless.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/headless.h"
#include "frontend/host_options.h"
#include "frontend/key_script.h"
#include "frontend/window.h"
#include "frontend/window_module.h"
#include "pc98/machine.h"

namespace {

constexpr int kBadUsage = 2;

int refuse(const std::string& message) {
  std::fprintf(stderr, "tapvue: %s\n", message.c_str());
  return kBadUsage;
}

int runHeadless(const tapvue::HostOptions& o) {
  std::string script;
  std::string scriptName = "--keys-text";
  if (o.haveKeysFile) {
    struct stat keys {};
    if (::stat(o.keysFile.c_str(), &keys) != 0) {
      return refuse("--keys " + o.keysFile + ": " + std::strerror(errno));
    }
    if (!S_ISREG(keys.st_mode)) return refuse("--keys " + o.keysFile + ": not a file");
    std::ifstream in(o.keysFile, std::ios::binary);
    if (!in) return refuse("--keys " + o.keysFile + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    script = text.str();
    scriptName = o.keysFile;
  } else if (o.haveKeysText) {
    script = o.keysText;
  }
  std::vector<tapvue::ScriptEvent> events;
  std::string error;
  if (!tapvue::parseKeyScript(script, events, error)) {
    return refuse("key script " + scriptName + ", " + error);
  }
  struct stat st {};
  if (::stat(o.shotsDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return refuse("--shots " + o.shotsDir + ": not a folder");
  }
  std::FILE* log = nullptr;
  if (!o.consoleLog.empty()) {
    log = std::fopen(o.consoleLog.c_str(), "wb");
    if (!log) return refuse("--console-log " + o.consoleLog + ": " + std::strerror(errno));
  }

  int status = 0;
  {
    pc98::Machine machine(pc98::Clock::Mode::Simulated);
    if (!setUpMachine(machine, o, error)) {
      if (log) std::fclose(log);
      return refuse(error);
    }
    tapvue::HeadlessHost host(std::move(events), o.shotsDir);
    machine.host = &host;
    if (log) {
      machine.consoleListener = [log](std::string_view bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), log);
      };
    }
    try {
      status = tapvue::runProgramOn(machine, o.programArgs);
      host.finish(machine);
    } catch (const pc98::HostExit& e) {
      status = e.status;
    }
    machine.consoleListener = nullptr;
    machine.host = nullptr;
  }
  if (log && std::fclose(log) != 0) {
    std::fprintf(stderr, "tapvue: --console-log %s: %s\n", o.consoleLog.c_str(),
                 std::strerror(errno));
  }
  return status;
}

int runInWindow(const tapvue::HostOptions& o) {
#if defined(TAPVUE_HAVE_WINDOW)
  std::string error;
  const tapvue::WindowFrontEnd* frontEnd = tapvue::loadWindowFrontEnd(error);
  if (!frontEnd) {
    std::fprintf(stderr,
                 "tapvue: cannot open a window: the window front-end is missing (%s).\n"
                 "tapvue: run it with --headless (see --help).\n",
                 error.c_str());
    return 1;
  }
  pc98::Machine machine(pc98::Clock::Mode::Real);
  if (!setUpMachine(machine, o, error)) return refuse(error);
  std::FILE* log = nullptr;
  if (!o.consoleLog.empty()) {
    log = std::fopen(o.consoleLog.c_str(), "wb");
    if (!log) return refuse("--console-log " + o.consoleLog + ": " + std::strerror(errno));
    machine.consoleListener = [log](std::string_view bytes) {
      std::fwrite(bytes.data(), 1, bytes.size(), log);
    };
  }
  int status = 0;
  try {
    status = frontEnd->runWindow(machine, o.programArgs, o.window);
  } catch (const pc98::ProgramExit& e) {
    status = e.status;
  }
  machine.consoleListener = nullptr;
  if (log && std::fclose(log) != 0) {
    std::fprintf(stderr, "tapvue: --console-log %s: %s\n", o.consoleLog.c_str(),
                 std::strerror(errno));
  }
  return status;
#else
  (void)o;
  std::fprintf(stderr, "tapvue: the window is not built yet; use --headless\n");
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tapvue::HostOptions options;
  std::string error;
  if (!tapvue::parseHostOptions(args, options, error)) {
    std::fprintf(stderr, "tapvue: %s\ntapvue: see tapvue --help\n", error.c_str());
    return kBadUsage;
  }
  if (options.help) {
    std::fputs(tapvue::hostUsage().c_str(), stdout);
#if defined(TAPVUE_HAVE_WINDOW)
    // The key map is the window front-end's own text.
    if (const tapvue::WindowFrontEnd* frontEnd = tapvue::loadWindowFrontEnd(error)) {
      std::fputs("\n", stdout);
      std::fputs(frontEnd->keyMapHelp(), stdout);
    }
#endif
    return 0;
  }
  if (options.version) {
    std::printf("tapvue 0.1\n");
    return 0;
  }
  return options.headless ? runHeadless(options) : runInWindow(options);
}
