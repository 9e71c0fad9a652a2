// The serial line and the printer as byte ports over host backends: a serial
// device or pseudo-terminal, a pseudo-terminal pair of our own, or a TCP
// connection for AUX; a file or a command's standard input for the printer.
#include "pc98/serial_printer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace pc98 {

namespace {

std::string errorText() {
  return std::strerror(errno);
}

int msLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes all bytes to a non-blocking descriptor, waiting (without using the
// CPU) while the other side does not take them. The wait gives up after
// limitMs without a step forward: a write that went through, or, with
// `countTaken` (a pipe), any byte the reader took from the pipe meanwhile, as
// a pipe says it has room only a page at a time. A peer that went away gives
// EPIPE, never a SIGPIPE: sockets are written with MSG_NOSIGNAL, other
// descriptors with SIGPIPE blocked and a signal raised meanwhile taken back.
// `written` gets the bytes that went out.
bool writeAll(int fd, const uint8_t* bytes, size_t count, bool socket, int limitMs,
              size_t* written = nullptr, bool countTaken = false) {
  sigset_t pipeOnly, oldMask;
  bool masked = false;
  bool wasPending = false;
  if (!socket) {
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending = sigismember(&pending, SIGPIPE) == 1;
    masked = pthread_sigmask(SIG_BLOCK, &pipeOnly, &oldMask) == 0;
  }
  // How often a waiting writer looks at what the reader took.
  constexpr int kLookMs = 100;
  bool ok = true;
  size_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int queued = -1;
  while (done < count) {
    const ssize_t n = socket ? send(fd, bytes + done, count - done, MSG_NOSIGNAL)
                             : ::write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
      queued = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      int r;
      do {
        r = poll(&p, 1, countTaken ? std::min(kLookMs, msLeft(deadline)) : msLeft(deadline));
      } while (r < 0 && errno == EINTR);
      if (r > 0 && !(p.revents & (POLLERR | POLLNVAL))) continue;
      if (r == 0 && countTaken) {
        int now = 0;
        if (ioctl(fd, FIONREAD, &now) == 0) {
          if (queued >= 0 && now < queued) {
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
          }
          queued = now;
        }
        if (msLeft(deadline) > 0) continue;
      }
      errno = r == 0 ? ETIMEDOUT : EIO;
    }
    ok = false;
    break;
  }
  if (written) *written = done;
  if (masked) {
    const int saved = errno;
    if (!ok && errno == EPIPE && !wasPending) {
      const timespec zero{0, 0};
      sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    errno = saved;
  }
  return ok;
}

void makeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A connection to HOST:PORT (HOST may be "[v6 address]") within the time
// limit, or -1 with the reason in error.
int connectTcp(const std::string& where, int limitMs, std::string& error) {
  const size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == where.size()) {
    error = "the serial line setting \"tcp:" + where + "\" lacks a host or a port (tcp:HOST:PORT)";
    return -1;
  }
  std::string host = where.substr(0, colon);
  const std::string port = where.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  const int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    error = "cannot find " + where + ": " + gai_strerror(gai);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  std::string reason = "no address";
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = errorText();
      continue;
    }
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      do {
        r = poll(&p, 1, msLeft(deadline));
      } while (r < 0 && errno == EINTR);
      if (r == 0) {
        errno = ETIMEDOUT;
        r = -1;
      } else if (r > 0) {
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        errno = soError;
        r = soError == 0 ? 0 : -1;
      }
    }
    if (r != 0) {
      reason = errorText();
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + where + ": " + reason;
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

// ---------------------------------------------------------------- AuxPort

AuxPort::AuxPort() = default;
AuxPort::~AuxPort() {
  reset();
}

void AuxPort::reset() {
  if (fd_ >= 0) ::close(fd_);
  if (slaveFd_ >= 0) ::close(slaveFd_);
  fd_ = -1;
  slaveFd_ = -1;
  socket_ = false;
  hungUp_ = false;
  replyAwaited_ = false;
  ptyPath_.clear();
  input_.clear();
  inputPos_ = 0;
}

bool AuxPort::configure(const std::string& setting, std::string& error) {
  reset();
  if (setting.empty() || setting == "none") return true;
  if (setting == "pty") {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
      error = "cannot make a pseudo-terminal for the serial line: " + errorText();
      if (master >= 0) ::close(master);
      return false;
    }
    // Our own hold on the slave keeps the pair usable before the peer opens
    // it and after the peer closes it; raw, so that bytes pass untouched.
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
      error = std::string("cannot open ") + name + ": " + errorText();
      ::close(master);
      return false;
    }
    makeRaw(slaveFd_);
    setNonBlocking(master);
    fd_ = master;
    ptyPath_ = name;
    return true;
  }
  if (setting.rfind("tcp:", 0) == 0) {
    fd_ = connectTcp(setting.substr(4), kTimeLimitMs, error);
    socket_ = fd_ >= 0;
    return fd_ >= 0;
  }
  // A path must name a character device (a serial port, a terminal): a plain
  // file would be overwritten by what the program sends, so anything else is
  // refused before it is opened.
  struct stat st {};
  if (stat(setting.c_str(), &st) != 0) {
    error = "cannot open the serial line " + setting + ": " + errorText();
    return false;
  }
  if (!S_ISCHR(st.st_mode)) {
    error = "not a serial line: " + setting +
            " is no character device (give a device such as /dev/ttyS0, pty, tcp:HOST:PORT or "
            "none)";
    return false;
  }
  fd_ = ::open(setting.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open the serial line " + setting + ": " + errorText();
    return false;
  }
  if (fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
    error = "not a serial line: " + setting + " is no character device";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (isatty(fd_)) makeRaw(fd_);
  return true;
}

int AuxPort::write(const uint8_t* bytes, int count) {
  if (count < 0 || (count > 0 && !bytes)) return -1;
  replyAwaited_ = true;
  lastActivity_ = std::chrono::steady_clock::now();
  if (fd_ < 0) return count;  // the dead device takes everything
  return writeAll(fd_, bytes, static_cast<size_t>(count), socket_, kTimeLimitMs) ? count : -1;
}

void AuxPort::fill() {
  if (fd_ < 0) return;
  if (inputPos_ >= input_.size()) {
    input_.clear();
    inputPos_ = 0;
  }
  uint8_t chunk[256];
  ssize_t n;
  do {
    n = ::read(fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  // Nothing waiting (EAGAIN): no input. A peer that hung up (0, or EIO on a
  // pseudo-terminal) sends nothing more: the line is dead from now on.
  if (n > 0) {
    input_.insert(input_.end(), chunk, chunk + n);
    lastActivity_ = std::chrono::steady_clock::now();
  } else if (n == 0 || errno == EIO || errno == ECONNRESET) {
    hungUp_ = true;
  }
}

bool AuxPort::inputReady() {
  if (inputPos_ < input_.size()) return true;
  fill();
  const bool ready = inputPos_ < input_.size();
  if (!ready) replyAwaited_ = true;
  return ready;
}

void AuxPort::waitForInput(int ms) {
  if (!live() || inputPos_ < input_.size()) return;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
}

int64_t AuxPort::msSinceActivity() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               lastActivity_)
      .count();
}

int AuxPort::readByte() {
  if (inputPos_ >= input_.size()) fill();
  if (inputPos_ >= input_.size()) return -1;
  return input_[inputPos_++];
}

// ------------------------------------------------------------ PrinterPort

namespace {
constexpr size_t kPrinterChunk = 64 * 1024;
// How long a command that was told to stop has before it is killed.
constexpr int kStopGraceMs = 500;
// How often the wait for a command that reads its pipe looks at it.
constexpr int kLookMs = 50;

// A descriptor that becomes readable when the process ends (-1 if the
// system has none); the process is not reaped by it.
int processHandle(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// True once the process has ended (not reaped), waiting at most limitMs.
bool endsWithin(pid_t pid, int limitMs) {
  const int pidfd = processHandle(pid);
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, limitMs);
    } while (r < 0 && errno == EINTR);
    ::close(pidfd);
    return r > 0;
  }
  // Without process descriptors: look every few milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    if (msLeft(deadline) <= 0) return false;
    poll(nullptr, 0, std::min(kLookMs, msLeft(deadline)));
  }
}

int reap(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return status;
}

// Ends a command and everything it started in its process group: asked to
// end first, killed if it does not. The group's leader is reaped only after
// the whole group has been signalled, so that its number cannot have gone to
// another process meanwhile.
int endGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  endsWithin(pid, kStopGraceMs);
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // the leader itself, whatever became of its group
  return reap(pid);
}

// "5 s", "0.3 s".
std::string secondsText(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
  return text;
}

std::string statusText(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}
}  // namespace

PrinterPort::PrinterPort() = default;
PrinterPort::~PrinterPort() {
  // The machine that would pass the trouble on is going away with it.
  onTrouble = nullptr;
  flush();
}

bool PrinterPort::configure(const std::string& setting, std::string& error) {
  flush();
  kind_ = Kind::kNone;
  target_.clear();
  pages_.reset();
  if (setting.empty() || setting == "none") return true;
  if (setting[0] == '|') {
    const size_t start = setting.find_first_not_of(" \t", 1);
    if (start == std::string::npos) {
      error = "the printer setting \"|\" names no command";
      return false;
    }
    kind_ = Kind::kCommand;
    target_ = setting.substr(1);
    return true;
  }
  if (PageOutput::recognises(setting)) {
    auto pages = std::make_unique<PageOutput>();
    if (!pages->configure(setting, error)) return false;
    pages_ = std::move(pages);
    kind_ = Kind::kPages;
    return true;
  }
  struct stat st {};
  if (stat(setting.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "the printer file " + setting + " is a folder";
    return false;
  }
  kind_ = Kind::kFile;
  target_ = setting;
  return true;
}

void PrinterPort::report(const std::string& message) {
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "tapvue: printer: %s\n", message.c_str());
  if (onTrouble) onTrouble(message);
}

std::string PrinterPort::lostText(int64_t lost) const {
  return std::to_string(lost) + " of " + std::to_string(printed_) +
         " bytes of the printout were lost";
}

void PrinterPort::putByte(uint8_t byte) {
  if (kind_ == Kind::kNone) return;
  buffer_.push_back(static_cast<char>(byte));
  ++printed_;
  // The virtual printer takes the printout whole, when it ends.
  if (kind_ == Kind::kPages) return;
  // A command starts with the first byte of its printout.
  if (kind_ == Kind::kCommand && childPid_ < 0) drain(false);
  if (buffer_.size() >= kPrinterChunk) drain(false);
}

void PrinterPort::startCommand() {
  // A pipe to the command's standard input; our end is written with SIGPIPE
  // held back, so a command that stops reading cannot end us.
  int pair[2];
  if (pipe2(pair, O_CLOEXEC) != 0) {
    report("cannot start the printer command: " + errorText());
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[0], 0);
  // The command starts with SIGPIPE at its default and nothing blocked,
  // whatever the front-end did with them, in a process group of its own, so
  // that all it starts can be ended with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t set;
  sigemptyset(&set);
  posix_spawnattr_setsigmask(&attr, &set);
  sigaddset(&set, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &set);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const char* argv[] = {"/bin/sh", "-c", target_.c_str(), nullptr};
  pid_t pid = -1;
  const int r = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[0]);
  if (r != 0) {
    ::close(pair[1]);
    errno = r;
    report("cannot start the printer command " + target_ + ": " + errorText());
    return;
  }
  setNonBlocking(pair[1]);
  fd_ = pair[1];
  childPid_ = pid;
}

void PrinterPort::drain(bool end) {
  if (kind_ == Kind::kPages) {
    if (end && printed_ > 0) writePage();
    buffer_.clear();
    printed_ = 0;
    return;
  }
  if (kind_ == Kind::kFile && fd_ < 0 && !buffer_.empty() && fileTrouble_.empty()) {
    // Non-blocking, so that a named pipe without a reader cannot hang us.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                 0666);
    if (fd_ < 0) fileTrouble_ = "cannot write the printout to " + target_ + ": " + errorText();
  }
  if (kind_ == Kind::kCommand && childPid_ < 0 && !buffer_.empty() && !reported_) startCommand();
  if (fd_ >= 0 && !buffer_.empty()) {
    size_t written = 0;
    if (!writeAll(fd_, reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size(), false,
                  noProgressLimitMs_, &written, true)) {
      const bool timedOut = errno == ETIMEDOUT;
      // The rest of this printout goes nowhere; what the command did is told
      // when it has been ended.
      if (kind_ == Kind::kCommand) {
        (timedOut ? stalled_ : refused_) = true;
        // What still lies in the pipe was never taken either.
        int queued = 0;
        if (ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) lost_ += queued;
      } else if (fileTrouble_.empty()) {
        fileTrouble_ = "cannot write the printout to " + target_ + ": " + errorText();
      }
      lost_ += static_cast<int64_t>(buffer_.size() - written);
      ::close(fd_);
      fd_ = -1;
    }
  } else {
    // No file, no command: the printout is lost.
    lost_ += static_cast<int64_t>(buffer_.size());
  }
  buffer_.clear();
  if (!end) return;
  if (childPid_ > 0) endCommand();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!fileTrouble_.empty()) report(fileTrouble_ + "; " + lostText(lost_));
  fileTrouble_.clear();
  refused_ = stalled_ = false;
  printed_ = lost_ = 0;
  // Trouble is told once per printout.
  reported_ = false;
}

void PrinterPort::endCommand() {
  // While the command still reads what lies in its pipe, the printout is
  // still going: wait on as long as it takes a byte within the limit.
  if (fd_ >= 0) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(noProgressLimitMs_);
    int last = -1;
    for (;;) {
      int queued = 0;
      if (ioctl(fd_, FIONREAD, &queued) != 0 || queued == 0) break;
      if (last >= 0 && queued < last) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(noProgressLimitMs_);
      }
      last = queued;
      if (msLeft(deadline) <= 0) {
        stalled_ = true;
        lost_ += queued;
        break;
      }
      // Woken early when the command ends.
      if (endsWithin(childPid_, std::min(kLookMs, msLeft(deadline)))) {
        if (ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) {
          refused_ = true;
          lost_ += queued;
        }
        break;
      }
    }
    ::close(fd_);
    fd_ = -1;
  }
  const std::string command = "the printer command " + target_;
  if (stalled_) {
    endGroup(childPid_);
    report(command + " took nothing for " + secondsText(noProgressLimitMs_) +
           " and was stopped: " + lostText(lost_));
  } else if (!endsWithin(childPid_, commandEndLimitMs_)) {
    endGroup(childPid_);
    report(command + " did not end " + secondsText(commandEndLimitMs_) +
           " after the printout; it was stopped" + (lost_ > 0 ? ": " + lostText(lost_) : ""));
  } else {
    const int status = reap(childPid_);
    const bool bad = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (refused_ || lost_ > 0) {
      report(command + " " + statusText(status) +
             " before it took the whole printout: " + lostText(lost_));
    } else if (bad) {
      report(command + " " + statusText(status));
    }
  }
  childPid_ = -1;
}

void PrinterPort::writePage() {
  const PrintedPage page = decodePrintout(buffer_);
  std::string where, error;
  if (!pages_ || !pages_->write(page, where, error)) {
    report(error.empty() ? "no page was written" : error);
    return;
  }
  lastPage_ = where;
  std::fprintf(stderr, "tapvue: printer: printed %s\n", where.c_str());
}

void PrinterPort::flush() {
  drain(true);
}

}  // namespace pc98
