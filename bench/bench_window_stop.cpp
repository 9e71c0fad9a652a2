// The window: how soon a key typed during a search stops it. Opens the real
// window module (tapvue-window.so) on a 100-hour recording and types into it
// the way the desktop does, as SDL key events pushed from a thread of their
// own, which the window takes through its own event path. Each trial starts
// a search for keys that are not there and, a few milliseconds into it,
// types a key; the time from that key to the search's message that it was
// stopped ("検索を中止します", seen on the console as the program writes
// it) is the figure. A search left to run to its end first gives its length.
//
// Then the serial line: a stand-in tape deck on TCP, in a thread of this
// program, answers every command at once; "G" (the counter adjustment) sends
// three commands, each after the replies to the one before, and the time
// from the deck's last reply to the next command is how soon the window
// noticed the reply.
//
// Needs a display: run under xvfb-run -a (the bench_window target does), or
// with SDL_VIDEODRIVER=offscreen.
//
// usage: bench_window_stop [TRIALS]   (default 40)
#include <SDL.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Everything the program writes to the console, with the time each piece
// came; written on the program's thread, read on the typist's.
class ConsoleWatch {
 public:
  void add(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    text_.append(bytes);
    times_.emplace_back(text_.size(), Clock::now());
    changed_.notify_all();
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return text_.size();
  }
  // Waits until one of `texts` appears after `from`; which one (-1 when
  // none came within the time), and when the console got its last byte.
  int waitFor(size_t from, const std::vector<std::string>& texts, Clock::time_point& when,
              int timeoutMs = 20000) {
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
      for (const auto& [size, time] : times_) {
        if (size >= end) {
          when = time;
          break;
        }
      }
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::vector<std::pair<size_t, Clock::time_point>> times_;
};

// A key pressed and released on the desktop, by its position.
void typeKey(SDL_Scancode sc) {
  for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }
}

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

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  void* module = ::dlopen(TAPVUE_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "bench_window_stop: %s\n", ::dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<tapvue::WindowFrontEndEntry>(
      ::dlsym(module, tapvue::kWindowFrontEndEntryName));
  const tapvue::WindowFrontEnd* frontEnd = entry ? entry() : nullptr;
  if (!frontEnd || frontEnd->version != tapvue::kWindowFrontEndVersion) {
    std::fprintf(stderr, "bench_window_stop: %s is not this build's window\n",
                 TAPVUE_WINDOW_MODULE);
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
  ConsoleWatch console;
  machine.consoleListener = [&console](std::string_view bytes) { console.add(bytes); };

  const std::string stopped = pc98::toSjis("検索を中止します");
  const std::string notFound = pc98::toSjis("見つかりませんでした");
  const std::string pressAKey = pc98::toSjis("何かキーを押して下さい。");
  std::vector<double> latencies;
  double wholeSearchMs = -1;
  int stoppedTrials = 0;
  int endedFirst = 0;
  bool typistFailed = false;
  std::string videoDriver = "no video driver";

  std::thread typist([&] {
    Clock::time_point when;
    // The file question, once the window is open.
    if (console.waitFor(0, {"[y/n/q]<"}, when) < 0) {
      typistFailed = true;
      return;
    }
    if (const char* driver = SDL_GetCurrentVideoDriver()) videoDriver = driver;
    typeKey(SDL_SCANCODE_Y);
    sleepMs(300);  // the first screen drawn, the program at its command prompt
    // One search from the top row for SPACE and f.10, which the recording
    // never has (every SPACE in it is looked at, so the search takes long
    // enough for any key to come during it); a key `stopAfterMs` into it when
    // given. Which message ended it,
    // and when the key went and the message came.
    auto search = [&](double stopAfterMs, Clock::time_point& keyAt, Clock::time_point& endAt) {
      const size_t from = console.size();
      for (SDL_Scancode sc : {SDL_SCANCODE_SLASH, SDL_SCANCODE_SPACE, SDL_SCANCODE_F10})
        typeKey(sc);
      sleepMs(20);  // the pattern typed in and echoed; the program waits for RETURN
      keyAt = Clock::now();
      typeKey(SDL_SCANCODE_RETURN);
      if (stopAfterMs >= 0) {
        sleepMs(stopAfterMs);
        keyAt = Clock::now();
        typeKey(SDL_SCANCODE_X);
      }
      const int which = console.waitFor(from, {stopped, notFound}, endAt);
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
      if (search(-1, keyAt, endAt) == 1) wholeSearches.push_back(msBetween(keyAt, endAt));
    }
    wholeSearchMs = median(wholeSearches);
    for (int i = 0; i < trials; ++i) {
      // Spread over the window's own rhythm: 1 to 11 ms into the search.
      const double after = 1.0 + 10.0 * i / std::max(1, trials - 1);
      const int which = search(after, keyAt, endAt);
      if (which == 0) {
        latencies.push_back(msBetween(keyAt, endAt));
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

  std::printf("the window (SDL video driver %s) on a 100-hour recording: %lld units\n",
              videoDriver.c_str(), static_cast<long long>(stats.units));
  if (typistFailed || latencies.empty()) {
    std::printf("  the window did not answer as expected (status %d)\n", status);
    return 1;
  }
  std::printf("  a whole search for keys that are not there: %.2f ms (median of 5)\n",
              wholeSearchMs);
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "  a key typed during the search stops it in %.2f ms (median of %d; 95 %% within %.2f ms; "
      "largest %.2f ms; goal: within 5 ms)\n",
      median(latencies), stoppedTrials, latencies[latencies.size() * 95 / 100], latencies.back());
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
