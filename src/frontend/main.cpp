// tapvue: the program on the emulated machine, in a window or headless.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/program_entry.h"
#include "frontend/headless.h"
#include "frontend/host_options.h"
#include "frontend/key_script.h"
#include "frontend/run_end.h"
#include "frontend/window.h"
#include "frontend/window_module.h"
#include "pc98/machine.h"

namespace {

constexpr int kBadUsage = 2;

int refuse(const std::string& message) {
  std::fprintf(stderr, "tapvue: %s\n", message.c_str());
  return kBadUsage;
}

// The program takes one pattern, the last; a shell that expanded "*.tqd" gave
// it several names, and all but the last would be passed over unsaid.
void noteSeveralPatterns(const std::vector<std::string>& args) {
  int patterns = 0;
  const std::string* last = nullptr;
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '-') continue;
    ++patterns;
    last = &a;
  }
  if (patterns < 2) return;
  std::fprintf(stderr,
               "tapvue: %d file names given; only the last one, %s, is used. A quoted pattern\n"
               "tapvue: (for example '*.tqd') offers every file it matches.\n",
               patterns, last->c_str());
}

// The console log of --console-log: every byte, as written. A log that could
// not be written whole fails the run (the message names it); it is not a
// success with a log missing.
class ConsoleLog {
 public:
  ConsoleLog() = default;
  ConsoleLog(const ConsoleLog&) = delete;
  ConsoleLog& operator=(const ConsoleLog&) = delete;
  ~ConsoleLog() {
    if (file_) std::fclose(file_);
  }

  bool open(const tapvue::HostOptions& o, std::string& error) {
    const std::string& path = o.consoleLog;
    if (path.empty()) return true;
    path_ = path;
    const std::string refusal = tapvue::outputRefusal(path, o);
    if (!refusal.empty()) {
      error = "--console-log " + path + ": " + refusal;
      return false;
    }
    // Opened without blocking, so that a named pipe that nobody reads cannot
    // hold the run before it starts; then written as any file.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
      error = "--console-log " + path + ": " +
              (errno == ENXIO ? std::string("a pipe that nobody reads") : std::strerror(errno));
      return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      error = "--console-log " + path + ": " + std::strerror(errno);
      ::close(fd);
    }
    return file_ != nullptr;
  }
  void listen(pc98::Machine& machine) {
    if (!file_) return;
    machine.consoleListener = [this](std::string_view bytes) {
      if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() && !writeErrno_) {
        writeErrno_ = errno ? errno : EIO;
      }
    };
  }
  // False, with the message on standard error, when the log is not whole.
  bool close() {
    if (!file_) return true;
    const bool bad = std::ferror(file_) != 0;
    int why = writeErrno_;
    if (std::fclose(file_) != 0 && !why) why = errno;
    file_ = nullptr;
    if (bad && !why) why = EIO;
    if (!why) return true;
    std::fprintf(stderr, "tapvue: --console-log %s could not be written: %s\n", path_.c_str(),
                 std::strerror(why));
    return false;
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int writeErrno_ = 0;
};

// The run's exit status: the signal's after a stop signal; a failure when
// the pictures or the console log asked for did not come out, where the run
// would otherwise report that all went as asked (0, or 3 for a used-up key
// script).
int endStatus(int status, bool outputsWritten) {
  if (tapvue::StopSignals::received() != 0) return tapvue::StopSignals::exitStatus();
  if (!outputsWritten && (status == 0 || status == 3)) return tapvue::kOutputNotWritten;
  return status;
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
    // Read whole before it is checked: a file of another kind given by
    // mistake must not take all memory first.
    constexpr off_t kLongestScript = off_t{16} << 20;
    if (keys.st_size > kLongestScript)
      return refuse("--keys " + o.keysFile + ": longer than 16 MiB, too long for a key script");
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
  // The pictures' folder is made, with its parents, when it is not there yet.
  struct stat st {};
  if (::stat(o.shotsDir.c_str(), &st) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(o.shotsDir, ec);
    if (ec) return refuse("--shots " + o.shotsDir + ": cannot make the folder: " + ec.message());
  } else if (!S_ISDIR(st.st_mode)) {
    return refuse("--shots " + o.shotsDir + ": not a folder");
  }
  ConsoleLog log;
  if (!log.open(o, error)) return refuse(error);

  int status = 0;
  bool picturesFailed = false;
  {
    pc98::Machine machine(pc98::Clock::Mode::Simulated);
    if (!setUpMachine(machine, o, error)) return refuse(error);
    tapvue::HeadlessHost host(std::move(events), o.shotsDir);
    machine.host = &host;
    log.listen(machine);
    try {
      status = tapvue::runProgramOn(machine, o.programArgs);
      if (tapvue::StopSignals::received() == 0) host.finish(machine);
    } catch (const pc98::HostExit& e) {
      status = e.status;
    }
    machine.consoleListener = nullptr;
    machine.host = nullptr;
    picturesFailed = host.picturesFailed();
  }
  return endStatus(status, log.close() && !picturesFailed);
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
  ConsoleLog log;
  if (!log.open(o, error)) return refuse(error);
  log.listen(machine);
  int status = 0;
  try {
    status = frontEnd->runWindow(machine, o.programArgs, o.window);
  } catch (const pc98::ProgramExit& e) {
    status = e.status;
  }
  machine.consoleListener = nullptr;
  return endStatus(status, log.close());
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
    // The program's own version, as its help screen shows it, and the build's.
    std::printf("tapvue %s (build %s)\n", tapvue::kProgramVersion, TAPVUE_BUILD_VERSION);
    return 0;
  }
  // From here on SIGTERM, SIGINT and SIGHUP end the run as closing the
  // window does.
  tapvue::StopSignals stopSignals;
  noteSeveralPatterns(options.programArgs);
  return options.headless ? runHeadless(options) : runInWindow(options);
}
