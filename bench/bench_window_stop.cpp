// The window: how soon a key typed during a search stops it. Opens the real
// window module (tapvue-window.so) on a 100-hour recording and types into it
// from a thread of its own, which the window takes through its own event
// path: the stop key as SDL key events pushed into the window's queue, or
// (--x11) as key events sent through the X server to the window, the road of
// a key typed on the desktop; the other keys always the first way. Each trial starts
// a search for keys that are not there and, a few milliseconds into it,
// types a key; the time from that key to the search's message that it was
// stopped ("検索を中止します", seen on the console as the program writes
// it) is the figure. A search left to run to its end first gives its length.
//
// It prints the distribution over several hundred stops (median, 95th and
// 99th percentile, the largest, how many took over 5 ms), the machine's load
// at the start and the end, and for each stop how long of it the program's
// thread did not run (the time less the thread's CPU time) and why: it stood
// without a CPU when the key came, the kernel preempted it, or it gave the
// CPU up to wait for something. A slow stop whose time is mostly the
// thread not running was the scheduler's; the rest is the window's own.
// Then the serial line: a stand-in tape deck on TCP, in a thread of this
// program, answers every command at once; "G" (the counter adjustment) sends
// three commands, each after the replies to the one before, and the time
// from the deck's last reply to the next command is how soon the window
// noticed the reply.
//
// Needs a display: run under xvfb-run -a (the bench_window target does), or
// with SDL_VIDEODRIVER=offscreen.
//
// usage: bench_window_stop [TRIALS] [--busy N] [--x11] [--module PATH]
//   TRIALS   stops to time (default 400)
//   --busy N load the machine with N busy loops of its own (processes that
//            only spin, ended when the bench ends)
//   --x11    the stop key through the X server (a build with Xlib)
//   --module PATH  another build's tapvue-window.so (of the same interface),
//            to time it against this one in turn
#include <SDL.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/host_options.h"
#include "frontend/window_module.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "recording_generator.h"

#ifdef TAPVUE_BENCH_X11
// Last: the X11 headers define names such as None and Bool.
#include <SDL_syswm.h>
#include <X11/keysym.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// What one thread has had of the machine so far: its CPU time, how often it
// gave the CPU up to wait for something, how often the kernel took it away
// (preempted it), and how often it was given a CPU.
struct ThreadSample {
  double cpuMs = 0;
  long voluntary = 0;
  long involuntary = 0;
  long arrivals = 0;
};

// The program's thread, sampled from itself or from another thread through
// the kernel's accounts of it (/proc/self/task/TID/status and schedstat).
class ProgramThread {
 public:
  ProgramThread() {
    if (pthread_getcpuclockid(pthread_self(), &cpuClock_) != 0) cpuClock_ = CLOCK_THREAD_CPUTIME_ID;
    const std::string task = "/proc/self/task/" + std::to_string(::gettid());
    statusFd_ = ::open((task + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    schedFd_ = ::open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~ProgramThread() {
    if (statusFd_ >= 0) ::close(statusFd_);
    if (schedFd_ >= 0) ::close(schedFd_);
  }
  ProgramThread(const ProgramThread&) = delete;
  ProgramThread& operator=(const ProgramThread&) = delete;

  ThreadSample sample() const {
    ThreadSample s;
    char text[4096];
    ssize_t n = statusFd_ < 0 ? -1 : ::pread(statusFd_, text, sizeof text - 1, 0);
    if (n > 0) {
      text[n] = '\0';
      if (const char* v = std::strstr(text, "\nvoluntary_ctxt_switches:")) {
        s.voluntary = std::atol(v + 26);
      }
      if (const char* v = std::strstr(text, "\nnonvoluntary_ctxt_switches:")) {
        s.involuntary = std::atol(v + 29);
      }
    }
    n = schedFd_ < 0 ? -1 : ::pread(schedFd_, text, sizeof text - 1, 0);
    if (n > 0) {
      text[n] = '\0';
      unsigned long long running = 0, waiting = 0, arrivals = 0;
      if (std::sscanf(text, "%llu %llu %llu", &running, &waiting, &arrivals) == 3) {
        s.arrivals = static_cast<long>(arrivals);
      }
    }
    timespec t{};
    ::clock_gettime(cpuClock_, &t);
    s.cpuMs = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    return s;
  }

 private:
  clockid_t cpuClock_{};
  int statusFd_ = -1;
  int schedFd_ = -1;
};

// Everything the program writes to the console, with the time each piece
// came and what the program's thread had had of the machine by then; written
// on the program's thread, read on the typist's.
class ConsoleWatch {
 public:
  explicit ConsoleWatch(const ProgramThread& program) : program_(program) {}
  void add(std::string_view bytes) {
    const Clock::time_point now = Clock::now();
    const ThreadSample sample = program_.sample();
    std::lock_guard lock(mutex_);
    text_.append(bytes);
    times_.push_back({text_.size(), now, sample});
    changed_.notify_all();
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return text_.size();
  }
  // Waits until one of `texts` appears after `from`; which one (-1 when
  // none came within the time), when the console got its last byte and the
  // program's thread then.
  int waitFor(size_t from, const std::vector<std::string>& texts, Clock::time_point& when,
              ThreadSample* sample = nullptr, int timeoutMs = 20000) {
    std::unique_lock lock(mutex_);
    int found = -1;
    size_t end = 0;
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (size_t i = 0; i < texts.size(); ++i) {
        const size_t at = text_.find(texts[i], from);
        if (at != std::string::npos) {
          found = static_cast<int>(i);
          end = at + texts[i].size();
          return true;
        }
      }
      return false;
    });
    if (found >= 0) {
      for (const Piece& piece : times_) {
        if (piece.size >= end) {
          when = piece.time;
          if (sample) *sample = piece.sample;
          break;
        }
      }
    }
    return found;
  }

 private:
  struct Piece {
    size_t size;  // of the whole text with this piece
    Clock::time_point time;
    ThreadSample sample;
  };
  const ProgramThread& program_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::vector<Piece> times_;
};

// Processes that only spin, to load the machine; each one ends with the
// bench (killed by its id, or by the kernel when the bench dies first).
class BusyLoops {
 public:
  explicit BusyLoops(int count) {
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;
  int count() const { return static_cast<int>(pids_.size()); }

 private:
  std::vector<pid_t> pids_;
};

// The machine's CPU time so far, in the kernel's ticks: all of it, and what
// the virtual CPUs lost to the host that runs them (steal).
struct CpuTimes {
  unsigned long long total = 0;
  unsigned long long steal = 0;
};

CpuTimes cpuTimes() {
  CpuTimes t;
  if (FILE* f = std::fopen("/proc/stat", "r")) {
    unsigned long long v[8] = {};
    if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6], &v[7]) == 8) {
      for (const unsigned long long x : v) t.total += x;
      t.steal = v[7];
    }
    std::fclose(f);
  }
  return t;
}

// The load average over the last minute.
double loadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// A key pressed and released on the desktop, by its position.
void pushKey(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  SDL_PushEvent(&e);
}

void typeKey(SDL_Scancode sc) {
  pushKey(sc, true);
  pushKey(sc, false);
}

#ifdef TAPVUE_BENCH_X11
// The "x" key sent to the window through the X server, on a connection of
// the typist's own: the window gets it from its connection as any key.
class XTypist {
 public:
  XTypist() : display_(XOpenDisplay(nullptr)) {}
  ~XTypist() {
    if (display_) XCloseDisplay(display_);
  }
  XTypist(const XTypist&) = delete;
  XTypist& operator=(const XTypist&) = delete;
  // Finds the window once it is open.
  bool find() {
    if (!display_) return false;
    for (Uint32 id = 1; id < 16 && window_ == 0; ++id) {
      SDL_Window* w = SDL_GetWindowFromID(id);
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
        window_ = info.info.x11.window;
      }
    }
    return window_ != 0;
  }
  void send(bool down) {
    XKeyEvent k{};
    k.type = down ? KeyPress : KeyRelease;
    k.display = display_;
    k.window = window_;
    k.root = DefaultRootWindow(display_);
    k.time = CurrentTime;
    k.same_screen = True;
    k.keycode = XKeysymToKeycode(display_, XK_x);
    XEvent e{};
    e.xkey = k;
    XSendEvent(display_, window_, True, down ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(display_);
  }

 private:
  Display* display_;
  Window window_ = 0;
};
#endif

void sleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// A tape deck that answers at once, on a TCP port of the loopback; notes the
// time from its replies to each command that follows them.
class QuickDeck {
 public:
  bool listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return false;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~QuickDeck() {
    ends_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }
  std::vector<double> gaps() {
    std::lock_guard lock(mutex_);
    return gaps_;
  }

 private:
  void serve() {
    int line = -1;
    while (!ends_ && line < 0) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) == 1) line = ::accept(listener_, nullptr, nullptr);
    }
    if (line < 0) return;
    int one = 1;
    ::setsockopt(line, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string got;
    bool replied = false;
    Clock::time_point lastReply;
    while (!ends_) {
      pollfd p{line, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      char chunk[64];
      const ssize_t n = ::read(line, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
      for (size_t cr; (cr = got.find('\r')) != std::string::npos;) {
        const std::string command = got.substr(0, cr);
        got.erase(0, cr + 1);
        const Clock::time_point now = Clock::now();
        if (replied && command != "DS0") {
          std::lock_guard lock(mutex_);
          gaps_.push_back(msBetween(lastReply, now));
        }
        // Each reply line in a write of its own, as a deck sends them.
        std::vector<std::string> replies = {"CP", "AO"};
        if (command == "DS0") replies = {"CP", "PLAY-PS", "AO"};
        if (command == "RP0") replies = {"CP", "PG0123", "AO"};
        if (command == "RF") replies = {"CP", "FG15"};
        for (const std::string& r : replies) {
          const std::string out = r + "\r";
          if (::write(line, out.data(), out.size()) < 0) break;
        }
        lastReply = Clock::now();
        replied = true;
      }
    }
    ::close(line);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> ends_{false};
  std::mutex mutex_;
  std::vector<double> gaps_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The value below which `share` of the sorted values lie (nearest rank).
double percentile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// One stop: from the key to the message; how long of it the program's
// thread did not run; whether it stood without a CPU already when the key
// came (it was given a CPU more often than it left one meanwhile), was
// preempted or gave the CPU up to wait for something during the stop; and
// how long the typist took to hand the key over.
struct Stop {
  double ms = 0;
  double offCpuMs = 0;
  bool offCpuAtKey = false;
  long preempted = 0;
  long gaveUp = 0;
  double pushMs = 0;
  double ownMs() const { return ms - offCpuMs; }
};

}  // namespace

int main(int argc, char** argv) {
  int trials = 400;
  int busy = 0;
  bool throughX = false;
  const char* modulePath = TAPVUE_WINDOW_MODULE;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--x11") == 0) {
#ifndef TAPVUE_BENCH_X11
      std::fprintf(stderr, "bench_window_stop: built without Xlib, no --x11\n");
      return 2;
#endif
      throughX = true;
    } else if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      modulePath = argv[++i];
    } else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc) {
      busy = std::max(0, std::atoi(argv[++i]));
    } else {
      trials = std::max(1, std::atoi(argv[i]));
    }
  }
  // Forked before any thread or window exists.
  BusyLoops loops(busy);
  const double loadAtStart = loadAverage();
  const CpuTimes cpuAtStart = cpuTimes();
  void* module = ::dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "bench_window_stop: %s\n", ::dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<tapvue::WindowFrontEndEntry>(
      ::dlsym(module, tapvue::kWindowFrontEndEntryName));
  const tapvue::WindowFrontEnd* frontEnd = entry ? entry() : nullptr;
  if (!frontEnd || frontEnd->version != tapvue::kWindowFrontEndVersion) {
    std::fprintf(stderr, "bench_window_stop: %s is not this build's window\n", modulePath);
    return 1;
  }

  std::string folder = (fs::temp_directory_path() / "tapvue-window-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "bench_window_stop: cannot make a temporary folder\n");
    return 1;
  }
  tqgen::Options recording;
  recording.lengthTicks = 100LL * 3600 * 100;
  const std::string file = folder + "/HUNDRED.TQD";
  std::string error;
  tqgen::Stats stats;
  if (!tqgen::generateFile(recording, file, &stats, error)) {
    std::fprintf(stderr, "bench_window_stop: %s\n", error.c_str());
    return 1;
  }

  QuickDeck deck;
  if (!deck.listen()) {
    std::fprintf(stderr, "bench_window_stop: no port for the tape deck\n");
    return 1;
  }
  tapvue::HostOptions options;
  options.printer = "none";
  options.aux = "tcp:127.0.0.1:" + std::to_string(deck.port());
  options.window.noSound = true;
  options.window.keysByPosition = true;
  options.window.exitOnEnd = true;
  pc98::Machine machine(pc98::Clock::Mode::Real);
  if (!tapvue::setUpMachine(machine, options, error)) {
    std::fprintf(stderr, "bench_window_stop: %s\n", error.c_str());
    return 1;
  }
  // The program runs on this thread.
  const ProgramThread programThread;
  ConsoleWatch console(programThread);
  machine.consoleListener = [&console](std::string_view bytes) { console.add(bytes); };

  const std::string stopped = pc98::toSjis("検索を中止します");
  const std::string notFound = pc98::toSjis("見つかりませんでした");
  const std::string pressAKey = pc98::toSjis("何かキーを押して下さい。");
  std::vector<Stop> stops;
  double wholeSearchMs = -1;
  int stoppedTrials = 0;
  int endedFirst = 0;
  bool typistFailed = false;
  bool xFailed = false;
  std::string videoDriver = "no video driver";

  std::thread typist([&] {
    Clock::time_point when;
    // The file question, once the window is open.
    if (console.waitFor(0, {"[y/n/q]<"}, when) < 0) {
      typistFailed = true;
      return;
    }
    if (const char* driver = SDL_GetCurrentVideoDriver()) videoDriver = driver;
#ifdef TAPVUE_BENCH_X11
    XTypist xTypist;
    if (throughX && !xTypist.find()) {
      xFailed = true;
      typeKey(SDL_SCANCODE_Q);
      return;
    }
#endif
    typeKey(SDL_SCANCODE_Y);
    sleepMs(300);  // the first screen drawn, the program at its command prompt
    // One search from the top row for SPACE and f.10, which the recording
    // never has (every SPACE in it is looked at, so the search takes long
    // enough for any key to come during it); a key `stopAfterMs` into it when
    // given. Which message ended it,
    // and when the key went and the message came.
    auto search = [&](double stopAfterMs, Clock::time_point& keyAt, Clock::time_point& endAt,
                      Stop* stop) {
      const size_t from = console.size();
      for (SDL_Scancode sc : {SDL_SCANCODE_SLASH, SDL_SCANCODE_SPACE, SDL_SCANCODE_F10})
        typeKey(sc);
      sleepMs(20);  // the pattern typed in and echoed; the program waits for RETURN
      keyAt = Clock::now();
      typeKey(SDL_SCANCODE_RETURN);
      ThreadSample before;
      if (stopAfterMs >= 0) {
        sleepMs(stopAfterMs);
        before = programThread.sample();
        // The key counts as typed once it is in the window's queue or on
        // its way from the X server; the up key follows.
        const Clock::time_point handing = Clock::now();
#ifdef TAPVUE_BENCH_X11
        if (throughX) {
          xTypist.send(true);
          keyAt = Clock::now();
          xTypist.send(false);
        } else
#endif
        {
          pushKey(SDL_SCANCODE_X, true);
          keyAt = Clock::now();
          pushKey(SDL_SCANCODE_X, false);
        }
        if (stop) stop->pushMs = msBetween(handing, keyAt);
      }
      ThreadSample after;
      const int which = console.waitFor(from, {stopped, notFound}, endAt, &after);
      if (stop) {
        stop->ms = msBetween(keyAt, endAt);
        stop->offCpuMs = std::max(0.0, stop->ms - (after.cpuMs - before.cpuMs));
        stop->preempted = after.involuntary - before.involuntary;
        stop->gaveUp = after.voluntary - before.voluntary;
        stop->offCpuAtKey = after.arrivals - before.arrivals > stop->preempted + stop->gaveUp;
      }
      // The message waits for a key; the key of a stop is taken by the
      // search itself.
      Clock::time_point ignored;
      console.waitFor(from, {pressAKey}, ignored);
      sleepMs(20);
      typeKey(SDL_SCANCODE_SPACE);
      sleepMs(50);
      return which;
    };
    Clock::time_point keyAt, endAt;
    std::vector<double> wholeSearches;
    for (int i = 0; i < 5; ++i) {
      if (search(-1, keyAt, endAt, nullptr) == 1) wholeSearches.push_back(msBetween(keyAt, endAt));
    }
    wholeSearchMs = median(wholeSearches);
    for (int i = 0; i < trials; ++i) {
      // Spread over the window's own rhythm: 1 to 11 ms into the search.
      const double after = 1.0 + 10.0 * i / std::max(1, trials - 1);
      Stop stop;
      const int which = search(after, keyAt, endAt, &stop);
      if (which == 0) {
        stops.push_back(stop);
        ++stoppedTrials;
      } else if (which == 1) {
        ++endedFirst;
      } else {
        typistFailed = true;
        break;
      }
    }
    // "G" in the option menu, SHIFT held as the program looks at it; each
    // gives the deck two commands after replies.
    for (size_t i = 1; i <= 20 && !typistFailed; ++i) {
      typeKey(SDL_SCANCODE_ESCAPE);
      sleepMs(50);
      SDL_Event shift{};
      shift.type = SDL_KEYDOWN;
      shift.key.state = SDL_PRESSED;
      shift.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
      SDL_PushEvent(&shift);
      typeKey(SDL_SCANCODE_G);
      for (int waited = 0; deck.gaps().size() < 2 * i; waited += 10) {
        if (waited >= 5000) {
          typistFailed = true;
          break;
        }
        sleepMs(10);
      }
      sleepMs(50);
      shift.type = SDL_KEYUP;
      shift.key.state = SDL_RELEASED;
      SDL_PushEvent(&shift);
      sleepMs(50);
    }
    typeKey(SDL_SCANCODE_Q);
  });

  int status = 0;
  try {
    status = frontEnd->runWindow(machine, {file}, options.window);
  } catch (const pc98::ProgramExit& e) {
    status = e.status;
  }
  typist.join();
  machine.consoleListener = nullptr;
  std::error_code ignored;
  fs::remove_all(folder, ignored);

  const double loadAtEnd = loadAverage();
  const CpuTimes cpuAtEnd = cpuTimes();
  std::printf(
      "the window %s (SDL video driver %s) on a 100-hour recording: %lld units; the stop key "
      "%s\n",
      modulePath, videoDriver.c_str(), static_cast<long long>(stats.units),
      throughX ? "through the X server" : "put into the window's queue");
  if (xFailed) {
    std::printf("  no X11 window to send keys to\n");
    return 1;
  }
  std::printf("  load average %.2f at the start, %.2f at the end, on %u CPUs", loadAtStart,
              loadAtEnd, std::thread::hardware_concurrency());
  if (loops.count() > 0) std::printf(", with %d busy loops of the bench's own", loops.count());
  if (cpuAtEnd.total > cpuAtStart.total) {
    std::printf("; the virtual CPUs lost %.1f %% of their time to the host meanwhile (steal)",
                100.0 * static_cast<double>(cpuAtEnd.steal - cpuAtStart.steal) /
                    static_cast<double>(cpuAtEnd.total - cpuAtStart.total));
  }
  std::printf("\n");
  if (typistFailed || stops.empty()) {
    std::printf("  the window did not answer as expected (status %d)\n", status);
    return 1;
  }
  std::printf("  a whole search for keys that are not there: %.2f ms (median of 5)\n",
              wholeSearchMs);
  std::vector<double> ms, offCpu, own;
  // The stops over 5 ms by what kept the program's thread from running.
  long slow = 0, slowOffAtKey = 0, slowPreempted = 0, slowGaveUp = 0, slowRunning = 0;
  for (const Stop& stop : stops) {
    ms.push_back(stop.ms);
    offCpu.push_back(stop.offCpuMs);
    own.push_back(stop.ownMs());
    if (stop.ms <= 5) continue;
    ++slow;
    if (stop.offCpuAtKey) ++slowOffAtKey;
    if (stop.preempted > 0) ++slowPreempted;
    if (stop.gaveUp > 0) ++slowGaveUp;
    if (!stop.offCpuAtKey && stop.preempted == 0 && stop.gaveUp == 0) ++slowRunning;
  }
  for (auto* v : {&ms, &offCpu, &own}) std::sort(v->begin(), v->end());
  const auto over5 = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 5; });
  std::printf(
      "  a key typed during the search stops it, over %d stops: median %.2f ms, 95th percentile "
      "%.2f, 99th %.2f, largest %.2f; %lld over 5 ms (goal: none)\n",
      stoppedTrials, median(ms), percentile(ms, 0.95), percentile(ms, 0.99), ms.back(),
      static_cast<long long>(over5));
  std::printf(
      "  of a stop, the program's thread did not run for: median %.2f ms, 99th percentile %.2f, "
      "largest %.2f\n",
      median(offCpu), percentile(offCpu, 0.99), offCpu.back());
  std::printf(
      "  of a stop, the window's and the program's own time (the rest): median %.2f ms, 99th "
      "percentile %.2f, largest %.2f\n",
      median(own), percentile(own, 0.99), own.back());
  if (slow > 0) {
    std::printf(
        "  of the %ld stops over 5 ms: in %ld the thread stood without a CPU when the key came, "
        "in %ld it was preempted meanwhile, in %ld it gave the CPU up to wait, in %ld none of "
        "these\n",
        slow, slowOffAtKey, slowPreempted, slowGaveUp, slowRunning);
  }
  // The slowest stops, each with what the program's thread had of the
  // machine meanwhile.
  std::vector<Stop> slowest = stops;
  std::sort(slowest.begin(), slowest.end(),
            [](const Stop& a, const Stop& b) { return a.ms > b.ms; });
  slowest.resize(std::min<size_t>(slowest.size(), 5));
  std::printf(
      "  the slowest stops: ms in all, not running, the rest; without a CPU at the key, times "
      "preempted, times it gave the CPU up; the key handed over in ms\n");
  for (const Stop& stop : slowest) {
    std::printf("    %.2f, %.2f, %.2f; %s, %ld, %ld; %.3f\n", stop.ms, stop.offCpuMs, stop.ownMs(),
                stop.offCpuAtKey ? "yes" : "no", stop.preempted, stop.gaveUp, stop.pushMs);
  }
  if (endedFirst > 0) {
    std::printf("  in %d trials the search ended before the key was seen\n", endedFirst);
  }
  std::vector<double> gaps = deck.gaps();
  if (gaps.empty()) {
    std::printf("  the tape deck heard no command after its first replies\n");
    return 1;
  }
  std::sort(gaps.begin(), gaps.end());
  std::printf(
      "  a tape deck's reply is answered with the next command in %.2f ms (median of %zu; "
      "largest %.2f ms)\n",
      median(gaps), gaps.size(), gaps.back());
  return 0;
}
