// vtrpeer: a stand-in for a video tape recorder's controller on the far end of
// TAPVUE's serial line. It speaks the CVC command set (commands and reply
// lines end in CR), keeps a tape position and a deck state, and logs what it
// receives. See docs/vtr-peer.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace {

// main fills Options, opens the Log, builds one Deck and passes all three to runPty, runDevice or
// runListen, which opens the line and calls serve. serve is a single-threaded loop: it gathers
// bytes into commands, lets Deck::command turn each into reply lines, and keeps those in a
// time-ordered queue until they are due. The Deck outlives a connection, so with --listen a second
// client finds the position and state as the first left them. The tape position changes through
// commands alone, not through time passing.
const char kUsage[] =
    "usage: vtrpeer [options]\n"
    "A stand-in tape recorder controller for TAPVUE's serial line (--aux).\n"
    "\n"
    "Where it listens (one of them; default --pty):\n"
    "  --pty                 make a pseudo-terminal and print its path; run\n"
    "                        TAPVUE with --aux PATH\n"
    "  --device PATH         open an existing serial device or pseudo-terminal,\n"
    "                        such as the one TAPVUE makes with --aux pty\n"
    "  --listen PORT         listen on TCP 127.0.0.1:PORT (0: a free port, which\n"
    "                        is printed); run TAPVUE with --aux tcp:127.0.0.1:PORT\n"
    "  --once                with --listen: end when the first connection ends\n"
    "\n"
    "The deck:\n"
    "  --position S[:F]      tape position at the start, seconds and frames\n"
    "                        (30 a second; default 0:0)\n"
    "  --state STATE         deck state at the start: STOP, PLAY, PLAY-PS (default),\n"
    "                        FF, RW, or any other word to report\n"
    "  --tape-length S       seconds of tape, where FF0 winds to (default 7200)\n"
    "  --after-jump STATE    state after a JP jump (default PLAY)\n"
    "  --reply-delay MS      milliseconds between a command and its replies (default 0)\n"
    "  --ao-delay MS         milliseconds between the replies and the \"AO\" (default 0)\n"
    "  --no-ao               never report the end of an operation\n"
    "  --silent              receive and log, never answer (a dead deck)\n"
    "\n"
    "  --log FILE            what it receives (\"< \") and sends (\"> \"), one line\n"
    "                        each (default: standard error; \"-\" for standard output)\n"
    "  --help                this text\n";

constexpr int kFramesPerSecond = 30;
// Counted without the CR. A command of exactly 64 characters is still carried out; a longer one is
// logged but gets no answer.
constexpr size_t kLongestCommand = 64;

// Units differ between the fields: position is in frames, tapeLength in seconds, and the delays in
// milliseconds. Deck and serve keep using this object by reference, so it has to outlive them.
struct Options {
  enum class Mode { kPty, kDevice, kListen } mode = Mode::kPty;
  std::string device;
  int port = -1;
  bool once = false;
  int64_t position = 0;  // in frames
  std::string state = "PLAY-PS";
  int64_t tapeLength = 7200;
  std::string afterJump = "PLAY";
  int replyDelayMs = 0;
  int aoDelayMs = 0;
  bool noAo = false;
  bool silent = false;
  std::string log;
};

bool fail(const std::string& message) {
  std::fprintf(stderr, "vtrpeer: %s\n", message.c_str());
  return false;
}

// Accepts a decimal number from low to high, both included, with nothing after it. value is left
// untouched on failure.
bool parseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

// "12:15" gives 12 * 30 + 15 = 375 frames, and "12" alone gives 360. Frames stop at 29, because 30
// of them make the next second.
bool parsePosition(const std::string& text, int64_t& frames) {
  const size_t colon = text.find(':');
  int64_t seconds = 0;
  int64_t f = 0;
  // Without a colon, find gives npos and substr then takes the whole text as seconds.
  if (!parseNumber(text.substr(0, colon), 0, 999999, seconds)) return false;
  if (colon != std::string::npos &&
      !parseNumber(text.substr(colon + 1), 0, kFramesPerSecond - 1, f)) {
    return false;
  }
  frames = seconds * kFramesPerSecond + f;
  return true;
}

bool parseArguments(int argc, char** argv, Options& o, bool& help) {
  int modes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return fail(arg + " needs a value");
      v = argv[++i];
      return true;
    };
    std::string v;
    int64_t n = 0;
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    } else if (arg == "--pty") {
      o.mode = Options::Mode::kPty;
      ++modes;
    } else if (arg == "--device") {
      if (!value(o.device)) return false;
      if (o.device.empty()) return fail("--device needs a path");
      o.mode = Options::Mode::kDevice;
      ++modes;
    } else if (arg == "--listen") {
      if (!value(v)) return false;
      if (!parseNumber(v, 0, 65535, n)) return fail("--listen needs a port from 0 to 65535");
      o.port = static_cast<int>(n);
      o.mode = Options::Mode::kListen;
      ++modes;
    } else if (arg == "--once") {
      o.once = true;
    } else if (arg == "--position") {
      if (!value(v)) return false;
      if (!parsePosition(v, o.position)) {
        return fail("--position needs SECONDS or SECONDS:FRAMES (frames 0 to 29), not " + v);
      }
    } else if (arg == "--state") {
      if (!value(o.state)) return false;
      // The state is sent as a reply line of its own, and a CR inside it would split that reply in
      // two. The same holds for --after-jump, whose word becomes the state.
      if (o.state.empty() || o.state.find_first_of("\r\n") != std::string::npos) {
        return fail("--state needs a word");
      }
    } else if (arg == "--tape-length") {
      if (!value(v)) return false;
      if (!parseNumber(v, 1, 999999, o.tapeLength)) {
        return fail("--tape-length needs seconds from 1 to 999999");
      }
    } else if (arg == "--after-jump") {
      if (!value(o.afterJump)) return false;
      if (o.afterJump.empty() || o.afterJump.find_first_of("\r\n") != std::string::npos) {
        return fail("--after-jump needs a word");
      }
    } else if (arg == "--reply-delay") {
      if (!value(v)) return false;
      if (!parseNumber(v, 0, 600000, n)) {
        return fail("--reply-delay needs milliseconds (0 to 600000)");
      }
      o.replyDelayMs = static_cast<int>(n);
    } else if (arg == "--ao-delay") {
      if (!value(v)) return false;
      if (!parseNumber(v, 0, 600000, n)) return fail("--ao-delay needs milliseconds (0 to 600000)");
      o.aoDelayMs = static_cast<int>(n);
    } else if (arg == "--no-ao") {
      o.noAo = true;
    } else if (arg == "--silent") {
      o.silent = true;
    } else if (arg == "--log") {
      if (!value(o.log)) return false;
    } else {
      return fail("unknown option " + arg + " (see --help)");
    }
  }
  // The two checks on combinations wait until all options are read, so their order on the command
  // line does not matter. The count is of options given, so the same mode given twice is refused
  // as well.
  if (modes > 1) return fail("give only one of --pty, --device and --listen");
  if (o.once && o.mode != Options::Mode::kListen) return fail("--once goes with --listen");
  return true;
}

// A line as it goes into the log: printable ASCII as it is, the rest as \xHH
// (the CR at the end is left out).
std::string shown(const std::string& line) {
  std::string out;
  // The unsigned type keeps bytes from 80h up from being sign-extended, so 8Ah is written as \x8A.
  // The backslash itself becomes \x5C, which leaves no doubt whether a \x in the log was received
  // as text or stands for a byte.
  for (unsigned char c : line) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The deck: its state, its tape position and its answers.
class Deck {
 public:
  explicit Deck(const Options& o) : o_(o), position_(o.position), state_(o.state) {}

  // The reply lines of one command (each without its CR), and whether an
  // "AO" follows when the operation has ended.
  std::vector<std::string> command(const std::string& c, bool& endsOperation) {
    // Each command is acknowledged with CP first, known or not. With the default state, DS0 gives
    // CP and PLAY-PS, and the caller adds the AO.
    std::vector<std::string> replies{"CP"};
    endsOperation = true;
    char text[32];
    if (c == "DS0") {
      replies.push_back(state_);
    } else if (c == "RP0") {
      // Position 375 is reported in two parts: RP0 gives PG0012 for the whole seconds, and RF
      // gives FG15 for the frames left over. Four digits are a minimum, so 12345 seconds print in
      // full.
      std::snprintf(text, sizeof text, "PG%04lld",
                    static_cast<long long>(position_ / kFramesPerSecond));
      replies.push_back(text);
    } else if (c == "RF") {
      std::snprintf(text, sizeof text, "FG%02lld",
                    static_cast<long long>(position_ % kFramesPerSecond));
      replies.push_back(text);
      // RF is the one command that no AO follows.
      endsOperation = false;
    } else if (c.rfind("JP", 0) == 0) {
      int64_t seconds = 0, frames = 0;
      const size_t colon = c.find(':');
      // "JP12:15" moves to frame 375. The prefix guarantees that a colon stands at index 2 or
      // later, so colon - 2 cannot wrap around. A jump that does not parse leaves position and
      // state alone, yet still gets CP and AO.
      if (colon != std::string::npos && parseNumber(c.substr(2, colon - 2), 0, 999999, seconds) &&
          parseNumber(c.substr(colon + 1), 0, kFramesPerSecond - 1, frames)) {
        // A jump beyond the tape stops at its end: with the default 7200 seconds that is frame
        // 216000.
        position_ = std::min(seconds * kFramesPerSecond + frames, end());
        state_ = o_.afterJump;
      }
    } else if (c == "ST") {
      state_ = "STOP";
    } else if (c == "PL") {
      state_ = "PLAY";
    } else if (c == "PS") {
      state_ = "PLAY-PS";
    } else if (c == "FF" || c == "RW") {
      // Winding without the 0 changes just the reported state; FF0 and RW0 are the ones that move
      // the tape, at once, and leave it at STOP.
      state_ = c;
    } else if (c == "FF0") {
      position_ = end();
      state_ = "STOP";
    } else if (c == "RW0") {
      position_ = 0;
      state_ = "STOP";
    } else if (c == "SL+" || c == "SL-") {
      // One frame forward or back, held between 0 and the end, so SL- at frame 0 stays there. The
      // deck reports PLAY-PS afterwards even when the position did not change.
      position_ = std::max<int64_t>(0, std::min(end(), position_ + (c == "SL+" ? 1 : -1)));
      state_ = "PLAY-PS";
    }
    // Anything else is acknowledged and does nothing.
    return replies;
  }

 private:
  // The end of the tape in frames, since tapeLength is in seconds.
  int64_t end() const { return o_.tapeLength * kFramesPerSecond; }
  const Options& o_;
  int64_t position_;
  std::string state_;
};

class Log {
 public:
  bool open(const std::string& path) {
    if (path.empty()) {
      file_ = stderr;
    } else if (path == "-") {
      file_ = stdout;
    } else {
      // Mode "w" empties an existing log, so each run starts a new one.
      file_ = std::fopen(path.c_str(), "w");
      if (!file_) return fail("cannot write the log " + path + ": " + std::strerror(errno));
      // Marks the stream as one to close in the destructor; stderr and stdout are left open for
      // the rest of the program.
      own_ = true;
    }
    return true;
  }
  ~Log() {
    if (own_) std::fclose(file_);
  }
  void line(const char* direction, const std::string& text) {
    std::fprintf(file_, "%s %s\n", direction, shown(text).c_str());
    // Flushed line by line, so the log can be followed while the program runs and is complete up
    // to the last line if it is killed.
    std::fflush(file_);
  }

 private:
  FILE* file_ = stderr;
  bool own_ = false;
};

// Uses the steady clock, so setting the system time cannot hold back or hurry a reply. The values
// make sense only when compared with one another.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes all of a reply, waiting while the line does not take it.
bool writeAll(int fd, const std::string& bytes, bool socket) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The call may take just part of the bytes, so done moves on by what was accepted and the loop
    // sends the rest. MSG_NOSIGNAL makes a closed peer an error result here instead of a SIGPIPE.
    const ssize_t n = socket ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // A line that takes nothing for five seconds counts as failed, so a stalled reader cannot
      // hold the program for ever. This wait matters for sockets and devices, which are opened
      // non-blocking; the pseudo-terminal's master blocks in write itself.
      if (poll(&p, 1, 5000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A reply line waiting for its time.
struct DueLine {
  int64_t dueMs;
  std::string text;  // without its CR
};

// Serves one line until its far end goes away (or, for a device, for good).
// Returns false on an error of the line itself.
bool serve(int fd, bool socket, Deck& deck, const Options& o, Log& log) {
  // The partial command and the queue belong to this call, so a new connection does not inherit
  // half a command or late replies from the one before.
  std::string pending;
  bool overlong = false;
  // Reply lines still to send, in the order of their times (lines of the same
  // time in the order they were made).
  std::deque<DueLine> due;
  // Searches from the back and stops at the first entry that is not later. Say a reply delay of
  // 100 ms and an AO delay of 500 ms: a command at 0 queues its AO for 600, and the replies to one
  // at 200 are due at 300 and go in ahead of it.
  auto schedule = [&due](int64_t at, const std::string& text) {
    auto place = due.end();
    while (place != due.begin() && std::prev(place)->dueMs > at) --place;
    due.insert(place, DueLine{at, text});
  };
  for (;;) {
    // What is due goes out first, in one write.
    std::string out;
    while (!due.empty() && due.front().dueMs <= nowMs()) {
      log.line(">", due.front().text);
      out += due.front().text + "\r";
      due.pop_front();
    }
    // A failed write is taken as the far end having gone, hence true: with --listen the program
    // goes on to the next connection.
    if (!out.empty() && !writeAll(fd, out, socket)) return true;
    // With an empty queue poll waits without limit for input. Otherwise it wakes when the first
    // line is due; the lower bound of 0 is needed because that time may have passed since the loop
    // above, and a negative timeout would mean waiting for ever.
    int timeout = -1;
    if (!due.empty()) timeout = static_cast<int>(std::max<int64_t>(0, due.front().dueMs - nowMs()));
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, timeout);
    if (r < 0 && errno != EINTR) return fail(std::string("poll: ") + std::strerror(errno));
    // A timeout or a signal leads back to the top, where the lines now due are sent.
    if (r <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The far end went away: a socket's peer closed, or the pseudo-terminal
      // of a device path lost its other side (EIO).
      if (n == 0 || socket || errno == EIO) return true;
      return fail(std::string("read: ") + std::strerror(errno));
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      // Line feeds are dropped, so a sender that ends its commands with CR LF works too.
      if (c == '\n') continue;
      if (c != '\r') {
        if (pending.size() < kLongestCommand) {
          pending.push_back(c);
        } else {
          // The first 64 characters are kept for the log and the rest are dropped up to the next
          // CR, so pending stays bounded whatever arrives.
          overlong = true;
        }
        continue;
      }
      log.line("<", overlong ? pending + "..." : pending);
      // With --silent the deck does not see the command at all, so its state and position stay as
      // they were. A CR on its own is an empty command and is answered with CP and AO.
      if (!o.silent && !overlong) {
        bool endsOperation = false;
        // Read once per command, so all its reply lines fall due together and go out in one write.
        const int64_t now = nowMs();
        for (const std::string& reply : deck.command(pending, endsOperation)) {
          schedule(now + o.replyDelayMs, reply);
        }
        // Queued after the replies, so with an AO delay of 0 it has their time and still comes
        // last. endsOperation can be read here because command has set it before the loop over the
        // replies began.
        if (endsOperation && !o.noAo) schedule(now + o.replyDelayMs + o.aoDelayMs, "AO");
      }
      pending.clear();
      overlong = false;
    }
  }
}

// In the usual terminal mode a CR would arrive as a line feed, which serve ignores, so no command
// would ever end; echo would also send received bytes back. A descriptor whose settings cannot be
// read is left as it is.
void makeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

int runPty(const Options& o, Deck& deck, Log& log) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[256] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    fail(std::string("cannot make a pseudo-terminal: ") + std::strerror(errno));
    return 1;
  }
  // Our own hold on the slave keeps the line open between TAPVUE's runs, and
  // makes it raw for whoever opens it.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    fail(std::string("cannot open ") + name + ": " + std::strerror(errno));
    return 1;
  }
  makeRaw(slave);
  std::printf("vtrpeer: serial line at %s\n", name);
  // Flushed because stdout is buffered in full when it goes to a pipe, and serve does not return
  // soon: a script waiting for the path would not see it.
  std::fflush(stdout);
  return serve(master, false, deck, o, log) ? 0 : 1;
}

int runDevice(const Options& o, Deck& deck, Log& log) {
  // O_NONBLOCK keeps open from waiting for a modem's carrier signal. It stays set afterwards,
  // which is why serve and writeAll have to deal with EAGAIN. O_NOCTTY keeps the device from
  // becoming the program's controlling terminal.
  const int fd = ::open(o.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fail("cannot open " + o.device + ": " + std::strerror(errno));
    return 1;
  }
  if (isatty(fd)) makeRaw(fd);
  return serve(fd, false, deck, o, log) ? 0 : 1;
}

int runListen(const Options& o, Deck& deck, Log& log) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Bound to the loopback address, so other machines cannot connect.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  // The steps run in this order and stop at the first failure, so errno still belongs to the call
  // that failed. SO_REUSEADDR has to come before bind, and lets a restarted program take its port
  // again while old connections linger.
  if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0) {
    fail("cannot listen on port " + std::to_string(o.port) + ": " + std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  // With port 0 the system picks the port at bind, so the number to print has to be read back from
  // the socket.
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("vtrpeer: listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    // One client is served at a time; the next is accepted after serve has returned. The new
    // socket is made non-blocking here, since accept4 does not take that over from the listener.
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // An interrupted call or a client that gave up before it was accepted is no reason to stop
      // listening.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      fail(std::string("accept: ") + std::strerror(errno));
      return 1;
    }
    const bool ok = serve(fd, true, deck, o, log);
    ::close(fd);
    if (!ok) return 1;
    if (o.once) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help = false;
  // Exit code 2 stands for bad arguments, and 1 for a log or line that cannot be opened or that
  // fails.
  if (!parseArguments(argc, argv, o, help)) return 2;
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // send has its own flag against this signal, but plain writes do not: without this, a log on a
  // closed pipe would end the program.
  signal(SIGPIPE, SIG_IGN);
  Log log;
  if (!log.open(o.log)) return 1;
  // Declared after the options it refers to, so it is destroyed before them.
  Deck deck(o);
  switch (o.mode) {
    case Options::Mode::kPty:
      return runPty(o, deck, log);
    case Options::Mode::kDevice:
      return runDevice(o, deck, log);
    case Options::Mode::kListen:
      return runListen(o, deck, log);
  }
  return 1;
}
