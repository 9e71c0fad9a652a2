// The child program runner: the command interpreter in a pseudo-terminal of
// 80 x 25, its output through the console, the keys of DOS console input to
// it, and no CPU used while neither side has anything to say.
#include "pc98/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "pc98/machine.h"

namespace pc98 {

namespace {

// Timer ticks to wait at most for the child before looking again whether it
// has ended (a child can end while a program it started keeps the terminal).
constexpr int kWaitTicks = 10;
constexpr int kTickMs = 10;
// How long the output of a child that has ended is still waited for, and in
// what steps.
constexpr int kDrainAfterEndMs = 200;
constexpr int kDrainStepMs = 10;

bool isLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool isProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program file a COMSPEC value names: a path as it is, a bare name looked
// up along PATH of the machine's environment.
std::string findProgram(const std::string& comspec, const std::optional<std::string>& path) {
  if (comspec.find('/') != std::string::npos) return isProgram(comspec) ? comspec : std::string();
  const std::string dirs = path ? *path : std::string("/usr/bin:/bin");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
    const std::string candidate = dir + "/" + comspec;
    if (isProgram(candidate)) return candidate;
    start = end + 1;
  }
  return std::string();
}

// The running child. However the run ends (the child's own end, a HostExit
// from the front-end, anything thrown by the hook), the child does not
// outlive it: the terminal is closed and the child killed and reaped.
struct RunningChild {
  pid_t pid = -1;
  int master = -1;
  int pidfd = -1;  // opened once the terminal is gone and the child not
  bool reaped = false;
  int status = 0;

  ~RunningChild() {
    if (master >= 0) ::close(master);
    if (pidfd >= 0) ::close(pidfd);
    if (pid > 0 && !reaped) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitFor(0);
    }
  }
  // waitpid for our child; true once it is reaped.
  bool waitFor(int options) {
    for (;;) {
      const pid_t r = waitpid(pid, &status, options);
      if (r == pid) {
        reaped = true;
        return true;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) reaped = true;  // not ours to wait for any more
      return reaped;
    }
  }
};

// A name the shells take for a function of their own.
bool isShellName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// The start-up file that gives an interactive shell a command of its own
// which ends it, in a private folder that goes with the object. The POSIX
// shells (sh, dash, ksh, and bash as sh) read the file that ENV names when
// they start interactively; bash reads it with --rcfile. The file puts the
// user's own ENV back and reads it (or ~/.bashrc for bash), so the shell is
// set up as it would be, and defines the command last.
class ExitCommandFile {
 public:
  ExitCommandFile(const std::string& name, const std::optional<std::string>& userEnv) {
    if (!isShellName(name)) return;
    std::error_code ec;
    std::string folder =
        (std::filesystem::temp_directory_path(ec) / "tapvue-shell-XXXXXX").string();
    if (ec || mkdtemp(folder.data()) == nullptr) return;
    folder_ = folder;
    const std::string path = folder_ + "/start.sh";
    std::ofstream out(path);
    out << "# TAPVUE's child shell: " << name << " (f.10) ends it.\n";
    if (userEnv) {
      out << "ENV=" << quoted(*userEnv) << "; export ENV\n";
    } else {
      out << "unset ENV\n";
    }
    out << "if [ -n \"${BASH_VERSION-}\" ] && ! shopt -oq posix 2>/dev/null; then\n"
           "  if [ -r ~/.bashrc ]; then . ~/.bashrc; fi\n"
           "elif [ -n \"${ENV-}\" ]; then\n"
           "  tapvue_env=$(eval \"printf '%s' \\\"$ENV\\\"\")\n"
           "  if [ -r \"$tapvue_env\" ]; then . \"$tapvue_env\"; fi\n"
           "  unset tapvue_env\n"
           "fi\n"
        << name << "() { exit \"$@\"; }\n";
    out.close();
    if (out) path_ = path;
  }
  ~ExitCommandFile() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ExitCommandFile(const ExitCommandFile&) = delete;
  ExitCommandFile& operator=(const ExitCommandFile&) = delete;

  // The file's path; empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  // A word in single quotes, for the shell.
  static std::string quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  std::string folder_;
  std::string path_;
};

}  // namespace

void ChildProcess::hangUp() {
  if (runningPid_ <= 0) return;
  // The child leads a session of its own, so its process group has its pid.
  if (++hangUps_ < kHangUpsBeforeKill) {
    kill(-runningPid_, SIGHUP);
    kill(-runningPid_, SIGCONT);
  } else {
    kill(-runningPid_, SIGKILL);
    kill(runningPid_, SIGKILL);
  }
}

int ChildProcess::run(Machine& machine, const std::optional<std::string>& command,
                      const std::string& exitCommand) {
  const std::optional<std::string> comspec = machine.environmentValue("COMSPEC");
  if (!comspec || comspec->empty()) return -1;
  const std::string program = findProgram(*comspec, machine.environmentValue("PATH"));
  if (program.empty()) return -1;

  // Everything the child needs is made before the fork: after it, the child
  // only sets up its terminal and executes.
  std::vector<std::string> args{*comspec};
  std::vector<std::string> env = machine.environment;
  std::optional<ExitCommandFile> startFile;
  if (command) {
    args.push_back("-c");
    args.push_back(*command);
  } else if (!exitCommand.empty()) {
    startFile.emplace(exitCommand, machine.environmentValue("ENV"));
    if (!startFile->path().empty()) {
      std::erase_if(env, [](const std::string& e) { return e.rfind("ENV=", 0) == 0; });
      env.push_back("ENV=" + startFile->path());
      // bash started under its own name reads its start-up file only so.
      const std::string name = std::filesystem::path(*comspec).filename().string();
      if (name.rfind("bash", 0) == 0) {
        args.push_back("--rcfile");
        args.push_back(startFile->path());
      }
    }
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // Tells the parent why the program could not be executed; closed on a
  // successful exec.
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) return -1;
  RunningChild child;
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid < 0) {
    ::close(execPipe[0]);
    ::close(execPipe[1]);
    return -1;
  }
  if (child.pid == 0) {
    // BS (08h), which the console input gives for the BS key, erases.
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      t.c_cc[VERASE] = 0x08;
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    const int error = errno;
    ssize_t ignored = ::write(execPipe[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  ::close(execPipe[1]);
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(execPipe[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(execPipe[0]);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    // Not started: COMSPEC names a file that cannot be executed.
    child.waitFor(0);
    return -1;
  }
  fcntl(child.master, F_SETFL, fcntl(child.master, F_GETFL) | O_NONBLOCK);
  fcntl(child.master, F_SETFD, FD_CLOEXEC);
  // Known to hangUp while the child runs, however run is left.
  struct Running {
    int& pid;
    ~Running() { pid = -1; }
  } running{runningPid_};
  runningPid_ = child.pid;
  hangUps_ = 0;

  std::string held;     // a Shift-JIS lead byte whose second byte is still to come
  std::string toChild;  // keys not yet taken by the terminal
  bool outputEnded = false;

  // Reads what the child wrote, without blocking, onto the console.
  auto drainOutput = [&]() {
    bool any = false;
    char buffer[4096];
    while (!outputEnded) {
      const ssize_t n = ::read(child.master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        // EIO: every holder of the terminal's other side has closed it.
        outputEnded = true;
        break;
      }
      any = true;
      std::string bytes = held + std::string(buffer, static_cast<size_t>(n));
      held.clear();
      bool trailDue = false;
      for (char c : bytes) trailDue = trailDue ? false : isLead(static_cast<uint8_t>(c));
      if (trailDue) {
        held = bytes.substr(bytes.size() - 1);
        bytes.pop_back();
      }
      if (!bytes.empty()) machine.consoleWrite(std::string_view(bytes));
    }
    return any;
  };

  for (;;) {
    // The level of the child's DOS calls: the editor switch takes over here.
    if (dosCallHook) dosCallHook();
    bool progressed = drainOutput();

    while (std::optional<uint8_t> key = machine.keyboard.consoleTake()) {
      toChild.push_back(static_cast<char>(*key));
    }
    if (!toChild.empty()) {
      if (outputEnded) {
        toChild.clear();  // nobody is there to read them
      } else {
        const ssize_t n = ::write(child.master, toChild.data(), toChild.size());
        if (n > 0) {
          toChild.erase(0, static_cast<size_t>(n));
          progressed = true;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          toChild.clear();
        }
      }
    }

    if (child.waitFor(WNOHANG)) {
      // What it wrote before it ended is still to be shown. The terminal can
      // pass the last of it on a moment after the end: read until it reports
      // that nobody holds its other side, or for a short while when a
      // program the child left behind still does.
      for (int waited = 0; waited < kDrainAfterEndMs; waited += kDrainStepMs) {
        drainOutput();
        if (outputEnded) break;
        pollfd p{child.master, POLLIN, 0};
        poll(&p, 1, kDrainStepMs);
      }
      break;
    }
    if (outputEnded && child.pidfd < 0) {
      // The terminal is gone but the child is not (yet): from now on the wait
      // is for its end, which a process descriptor shows.
      child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
      if (child.pidfd < 0) {
        child.waitFor(0);
        break;
      }
    }
    if (progressed) continue;

    const int waitFd = outputEnded ? child.pidfd : child.master;
    const int ticks = toChild.empty() ? kWaitTicks : 1;
    if (machine.host) {
      machine.host->waitForChild(machine, waitFd, ticks);
    } else {
      pollfd p{waitFd, static_cast<short>(POLLIN | (toChild.empty() ? 0 : POLLOUT)), 0};
      poll(&p, 1, ticks * kTickMs);
    }
  }
  if (!held.empty()) machine.consoleWrite(std::string_view(held));

  const int status = child.status;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace pc98
