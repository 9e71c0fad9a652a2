// The interactive window: the emulated screen in an SDL2 window, pixel-exact
// at an integer scale, with the keys of a modern keyboard mapped onto the
// PC-9801 keyboard by their position. The program runs on the main thread and
// the window is served whenever it waits or polls, so a waiting program
// sleeps in SDL_WaitEventTimeout and uses no CPU; a busy one is told by a
// small thread, asleep on the desktop's connection, when an event comes.
#include "frontend/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frontend/device_notes.h"
#include "frontend/host_options.h"
#include "frontend/line_waker.h"
#include "frontend/run_end.h"
#include "frontend/status_strip.h"
#include "frontend/typed_keys.h"
#include "frontend/window_key_map.h"
#include "pc98/machine.h"
#include "pc98/screen_image.h"
#include "pc98/sjis.h"

// Last: the X11 headers it brings define names such as None and Bool.
#include <SDL_syswm.h>

namespace tapvue {
namespace {

constexpr int kWidth = pc98::GraphicsMemory::kWidth;
constexpr int kHeight = pc98::GraphicsMemory::kHeight;
constexpr uint32_t kBlinkMs = 500;
constexpr uint32_t kBusyFrameMs = 33;
// A busy program (a search) looks at the desktop's events as soon as the
// desktop wakes it (DesktopWake), and every millisecond in any case, for
// events that reach the window by other roads; a look that finds nothing
// costs a few microseconds.
constexpr uint32_t kBusyPumpMs = 1;
constexpr uint32_t kBusyPollsPerClockCheck = 64;
// A busy spell shows the screen only once it has lasted this long: showing it
// takes a few milliseconds (more on a slow desktop), during which a key would
// wait, and a search through a 100-hour recording is over well before.
constexpr uint32_t kBusyUnshownMs = 200;
// A program waiting on a device polls the countdown, the keyboard and the
// device in turn; it sleeps only once a whole round found nothing, so that a
// reply arriving byte by byte is read at once.
constexpr int kIdlePollsBeforeSleep = 3;
// A timer tick of the machine's clock, in real time.
constexpr int kTickMs = 10;

// The character keys of the main block, whose character follows the
// desktop's layout when keys go by character (SPACE and the named keys, the
// ten-key and every key under CTRL or GRPH stay by position).
bool isCharacterKey(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_0) return true;  // letters and digits
  switch (sc) {
    case SDL_SCANCODE_MINUS:
    case SDL_SCANCODE_EQUALS:
    case SDL_SCANCODE_LEFTBRACKET:
    case SDL_SCANCODE_RIGHTBRACKET:
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
    case SDL_SCANCODE_SEMICOLON:
    case SDL_SCANCODE_APOSTROPHE:
    case SDL_SCANCODE_GRAVE:
    case SDL_SCANCODE_COMMA:
    case SDL_SCANCODE_PERIOD:
    case SDL_SCANCODE_SLASH:
    case SDL_SCANCODE_NONUSBACKSLASH:
    case SDL_SCANCODE_INTERNATIONAL1:
    case SDL_SCANCODE_INTERNATIONAL3:
      return true;
    default:
      return false;
  }
}

// Where the screen and the strip go in the window's output: scaled alike,
// the aspect kept. From twice the screen on the scale is a whole number, so
// that pixels stay square and sharp; below that the picture fits the window.
struct Layout {
  double scale = 1;
  SDL_Rect screen{0, 0, kWidth, kHeight};
  SDL_Rect strip{0, kHeight, kWidth, 0};
};

Layout layoutFor(int outW, int outH, int stripHeight) {
  Layout l;
  const int totalH = kHeight + stripHeight;
  double s = std::min(static_cast<double>(outW) / kWidth, static_cast<double>(outH) / totalH);
  if (s >= 2) s = std::floor(s);
  if (s <= 0) s = 1;
  l.scale = s;
  const int w = static_cast<int>(std::lround(kWidth * s));
  const int h = static_cast<int>(std::lround(kHeight * s));
  const int sh = static_cast<int>(std::lround(stripHeight * s));
  const int x = (outW - w) / 2;
  const int y = (outH - h - sh) / 2;
  l.screen = SDL_Rect{x, y, w, h};
  l.strip = SDL_Rect{x, y + h, w, sh};
  return l;
}

// Tells a busy program that the desktop has something for the window, so
// that it looks at its events at once rather than at its next round: a thread
// of its own sleeps in poll() on the display's connection (X11) while the
// program is busy, and an event watch sees events that other threads put
// into the window's queue. Nothing of either runs while nothing comes. The
// program's side never waits for the thread: one load of a flag per tick of
// work, and an eventfd to wake the thread when it is to watch again.
class DesktopWake {
 public:
  DesktopWake() = default;
  DesktopWake(const DesktopWake&) = delete;
  DesktopWake& operator=(const DesktopWake&) = delete;
  ~DesktopWake() { stop(); }

  // Once the window exists; called on the program's thread.
  void start(SDL_Window* window) {
    program_ = SDL_ThreadID();
    SDL_AddEventWatch(&DesktopWake::onEvent, this);
    watching_ = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    const int displayFd = ConnectionNumber(info.info.x11.display);
    armFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    endFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (displayFd < 0 || armFd_ < 0 || endFd_ < 0) return;
    thread_ = std::thread([this, displayFd] { watch(displayFd); });
  }
  void stop() {
    if (watching_) SDL_DelEventWatch(&DesktopWake::onEvent, this);
    watching_ = false;
    if (thread_.joinable()) {
      signal(endFd_);
      thread_.join();
    }
    for (int* fd : {&armFd_, &endFd_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  // The program is busy: the connection is to be watched until something
  // comes on it.
  void arm() {
    if (!thread_.joinable() || armed_.exchange(true, std::memory_order_acq_rel)) return;
    signal(armFd_);
  }
  // Whether something came since the last take.
  bool pending() const { return came_.load(std::memory_order_relaxed); }
  void take() { came_.store(false, std::memory_order_relaxed); }

 private:
  static int onEvent(void* self, SDL_Event*) {
    auto* wake = static_cast<DesktopWake*>(self);
    // The program's own look puts the desktop's events into the queue too;
    // those it is taking anyway.
    if (SDL_ThreadID() != wake->program_) wake->came_.store(true, std::memory_order_release);
    return 0;
  }
  static void signal(int fd) {
    const uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0) {
      // Only a counter at its limit refuses more; it is readable then anyway.
    }
  }
  void watch(int displayFd) {
    // Asleep until armed, then until the connection has something.
    bool onConnection = false;
    for (;;) {
      pollfd p[2] = {{onConnection ? displayFd : armFd_, POLLIN, 0}, {endFd_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;  // the program's own round still looks every millisecond
      }
      if (p[1].revents != 0) return;
      if (!onConnection) {
        uint64_t count = 0;
        if (::read(armFd_, &count, sizeof count) < 0) {
          // Nothing to take: another arm was read with the last one.
        }
        onConnection = true;
        continue;
      }
      onConnection = false;
      // Disarmed before the flag goes up, so that the program's next arm,
      // after it has looked, wakes this thread again.
      armed_.store(false, std::memory_order_release);
      came_.store(true, std::memory_order_release);
      // A connection that broke is not watched again; its end reaches the
      // program through SDL.
      if ((p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    }
  }

  std::atomic<bool> came_{false};
  std::atomic<bool> armed_{false};
  SDL_threadID program_ = 0;
  bool watching_ = false;
  int armFd_ = -1;
  int endFd_ = -1;
  std::thread thread_;
};

class WindowHost : public pc98::Host {
 public:
  explicit WindowHost(const WindowOptions& options) : options_(options) {}
  ~WindowHost() override;

  bool open(std::string& error);

  void waitForInput(pc98::Machine& m, pc98::WaitKind kind) override;
  void poll(pc98::Machine& m, pc98::PollKind kind, bool idle) override;
  void bell(pc98::Machine& m) override;
  void waitForChild(pc98::Machine& m, int childFd, int ticks) override;
  void viewChanged(pc98::Machine& m, const pc98::ViewSnapshot& snapshot) override;
  void paceScroll(pc98::Machine& m, int rows) override;
  void hostMessage(pc98::Machine& m, const std::string& text) override { showMessage(m, text); }
  void passingMessage(pc98::Machine& m, const std::string& text) override { showMessage(m, text); }

  // A message of the host in the strip's second line (and the title when
  // the strip is hidden), until the next key; empty clears it.
  void showMessage(const pc98::Machine& m, const std::string& text);
  // The program has ended: its last screen stays, with the status in the
  // strip, until a key is pressed or the window is closed.
  void holdEnding(pc98::Machine& m, int status);
  bool closing() const { return closing_; }

 private:
  bool inputReady(const pc98::Machine& m, pc98::WaitKind kind) const;
  void handle(pc98::Machine& m, const SDL_Event& e);
  void handleText(pc98::Machine& m, const char* utf8);
  void pressByPosition(pc98::Machine& m, SDL_Scancode sc);
  void desktopEvent(pc98::Machine& m, pc98::HostEvent e);
  bool toScreen(int wx, int wy, int& x, int& y) const;
  void savePicture(const pc98::Machine& m);
  void present(const pc98::Machine& m);
  // The planes and the text screen are what the last present() showed.
  bool showsSameScreen(const pc98::Machine& m) const;
  void updateTitle(const pc98::Machine& m);
  bool anyBlinking(const pc98::Machine& m) const;
  void deliverClosingKey(pc98::Machine& m, pc98::WaitKind kind);
  int stripHeight() const { return options_.noStatus ? 0 : kStatusHeight; }
  // A stop signal ends the run as closing the window does.
  void noticeStop() {
    if (StopSignals::received() != 0) closing_ = true;
  }
  // Wakes a waiting window when a stop signal comes (an SDL event pushed
  // from a thread of its own, which ends after that one event).
  void watchStopSignals();
  // Sleeps an idle poll's share: until a desktop event, or the line's reply,
  // or a tick when the program waits on a device or on time.
  void sleepIdle(pc98::Machine& m);

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* stripTexture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  pc98::UnifontGlyphs font_;
  std::vector<uint32_t> rgb_;
  std::vector<uint32_t> stripRgb_;
  uint8_t held_ = 0;  // SHIFT, GRPH and CTRL bits of the keys held down
  bool closing_ = false;
  int closingKeys_ = 0;
  bool fullscreen_ = false;
  int idleRun_ = 0;  // idle polls in a row
  uint32_t lastPresent_ = 0;
  // What the last present() showed of the machine's screen.
  std::vector<uint8_t> shownPlanes_;
  std::vector<pc98::TextCell> shownCells_;
  bool shownGraphics_ = false;
  uint32_t lastPump_ = 0;
  uint32_t busyPolls_ = 0;
  // The program is busy (polls without waiting), since busySince_.
  bool busy_ = false;
  uint32_t busySince_ = 0;
  uint32_t lastScrollStep_ = 0;
  std::string title_;
  pc98::ViewSnapshot snapshot_;
  std::string message_;
  // The program waits at its command prompt, where desktop events count.
  bool atCommand_ = false;
  // A character key pressed whose character the desktop's text input is
  // still to give (keys by character); -1 when none.
  int pendingKey_ = -1;
  int pictures_ = 0;
  uint32_t stopEvent_ = 0;
  std::thread stopWatch_;
  std::atomic<bool> stopWatchEnds_{false};
  DesktopWake desktopWake_;
  // Without an input method SDL turns the text of every X key press from
  // Latin-1 into UTF-8 through a converter of its own, opened and closed for
  // each key; glibc unloads the conversion's module soon after its last
  // converter closes and loads it again at the next key, about 0.3 ms on the
  // key's way. This converter, open for the window's life, keeps it loaded.
  iconv_t keyTextConversion_ = reinterpret_cast<iconv_t>(-1);
  // The current run of idle polls has looked at a device (the serial line,
  // the countdown): the program waits on it, or on time.
  bool deviceInIdleRun_ = false;
  // A countdown ran during this run of idle polls; the polls since it ran out.
  bool countdownRunning_ = false;
  int pollsSinceCountdownEnd_ = 0;
  uint32_t nextBlink_ = 0;
  // Ends a sleep when the serial line that the program awaits a reply on
  // becomes readable: an event of its own type pushed from the waker's thread.
  uint32_t lineEvent_ = static_cast<uint32_t>(-1);
  LineWaker lineWaker_{[this] {
    SDL_Event e{};
    e.type = lineEvent_;
    SDL_PushEvent(&e);
  }};
};

WindowHost::~WindowHost() {
  desktopWake_.stop();
  // Nothing may push an event once SDL is gone.
  lineWaker_.stop();
  if (stopWatch_.joinable()) {
    stopWatchEnds_ = true;
    StopSignals::wake();
    stopWatch_.join();
  }
  if (audio_) SDL_CloseAudioDevice(audio_);
  if (stripTexture_) SDL_DestroyTexture(stripTexture_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
  if (keyTextConversion_ != reinterpret_cast<iconv_t>(-1)) iconv_close(keyTextConversion_);
}

// Runs f with standard error sent nowhere: the sound library of a machine
// without a sound card reports its failures there, and the window falls back
// to a flash without troubling the user.
template <typename F>
void withoutStandardError(F f) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && devnull >= 0) ::dup2(devnull, 2);
  f();
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, 2);
    ::close(saved);
  }
  if (devnull >= 0) ::close(devnull);
}

void WindowHost::watchStopSignals() {
  const int fd = StopSignals::wakeFd();
  stopEvent_ = SDL_RegisterEvents(1);
  if (fd < 0 || stopEvent_ == static_cast<uint32_t>(-1)) return;
  const uint32_t type = stopEvent_;
  stopWatch_ = std::thread([fd, type, this] {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
      char bytes[16];
      while (::read(fd, bytes, sizeof bytes) > 0) {
      }
      if (stopWatchEnds_) return;
      if (StopSignals::received() != 0) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
        return;
      }
    }
  });
}

bool WindowHost::open(std::string& error) {
  // The stop signals are ours (they end the run through the program's own
  // paths), not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  // Without a display SDL falls back to drivers that show nothing; a window
  // there is no window for a person, unless such a driver was asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") &&
      !(asked && *asked)) {
    error = "no display (DISPLAY or WAYLAND_DISPLAY is not set)";
    return false;
  }
  // With the software renderer nothing of OpenGL is loaded; the window's
  // surface must not be given an accelerated renderer behind its back either.
  if (!options_.acceleratedRenderer) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const int scale = std::clamp(options_.scale, 1, 8);
  window_ = SDL_CreateWindow("TAPVUE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kWidth * scale, (kHeight + stripHeight()) * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  if (options_.acceleratedRenderer) {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  }
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               kWidth, kHeight);
  if (!texture_) {
    error = SDL_GetError();
    return false;
  }
  if (stripHeight() > 0) {
    stripTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, kWidth, stripHeight());
    if (!stripTexture_) {
      error = SDL_GetError();
      return false;
    }
  }
  // By position, keys come as scancodes and an input method must not swallow
  // them; by character, the character keys wait for the typed text.
  if (options_.keysByPosition) {
    keyTextConversion_ = iconv_open("UTF-8", "ISO-8859-1");
    SDL_StopTextInput();
  } else {
    SDL_StartTextInput();
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  if (options_.fullscreen) {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    fullscreen_ = true;
  }
  if (!options_.noSound) {
    withoutStandardError([&] {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
      SDL_AudioSpec want{};
      want.freq = 22050;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = 512;
      audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
      if (audio_) SDL_PauseAudioDevice(audio_, 0);
    });
  }
  font_.load();
  watchStopSignals();
  desktopWake_.start(window_);
  lineEvent_ = SDL_RegisterEvents(1);
  return true;
}

bool WindowHost::inputReady(const pc98::Machine& m, pc98::WaitKind kind) const {
  if (kind == pc98::WaitKind::KeyboardBios) return !m.keyboard.biosEmpty();
  if (kind == pc98::WaitKind::CommandKey && !m.hostEvents.empty()) return true;
  return !m.keyboard.consoleEmpty();
}

bool WindowHost::anyBlinking(const pc98::Machine& m) const {
  for (const auto& row : m.text.cell) {
    for (const auto& c : row) {
      if (c.attr.blink && (c.code != 0x20 || c.attr.reverse)) return true;
    }
  }
  return false;
}

void WindowHost::deliverClosingKey(pc98::Machine& m, pc98::WaitKind kind) {
  // The window was closed, or a stop signal came: the program ends through
  // its own paths and loses nothing.
  answerWhileEnding(m, kind, closingKeys_, 0);
}

void WindowHost::waitForInput(pc98::Machine& m, pc98::WaitKind kind) {
  busy_ = false;
  atCommand_ = kind == pc98::WaitKind::CommandKey;
  present(m);
  uint32_t nextBlink = SDL_GetTicks() + kBlinkMs;
  while (!inputReady(m, kind)) {
    noticeStop();
    if (closing_) {
      deliverClosingKey(m, kind);
      continue;
    }
    SDL_Event e;
    const bool blinking = anyBlinking(m);
    int timeout = -1;
    if (blinking) {
      const uint32_t now = SDL_GetTicks();
      timeout = now >= nextBlink ? 0 : static_cast<int>(nextBlink - now);
    }
    const int got = timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
    if (got) {
      handle(m, e);
      while (SDL_PollEvent(&e)) handle(m, e);
    }
    if (blinking && SDL_GetTicks() >= nextBlink) {
      nextBlink = SDL_GetTicks() + kBlinkMs;
      present(m);
    }
  }
  atCommand_ = false;
  updateTitle(m);
}

void WindowHost::poll(pc98::Machine& m, pc98::PollKind kind, bool idle) {
  SDL_Event e;
  idleRun_ = idle ? idleRun_ + 1 : 0;
  if (!idle) deviceInIdleRun_ = countdownRunning_ = false;
  if (kind == pc98::PollKind::Device) deviceInIdleRun_ = true;
  if (idle) busy_ = false;
  if (idleRun_ >= kIdlePollsBeforeSleep) {
    sleepIdle(m);
  } else {
    // A busy program polls once per tick of work: look at the window as
    // soon as the desktop has something for it, else every millisecond, and,
    // once the busy spell has lasted, show the screen a few times a second,
    // unless a key has just come, which the program is to see at once.
    const bool woken = desktopWake_.pending();
    if (!woken && ++busyPolls_ % kBusyPollsPerClockCheck != 0) return;
    const uint32_t now = SDL_GetTicks();
    if (!busy_) {
      busy_ = true;
      busySince_ = now;
      desktopWake_.arm();
    }
    if (!woken && now - lastPump_ < kBusyPumpMs) return;
    lastPump_ = now;
    // Taken before the look, so that what comes during it wakes the next.
    desktopWake_.take();
    while (SDL_PollEvent(&e)) handle(m, e);
    desktopWake_.arm();
    if (now - busySince_ >= kBusyUnshownMs && now - lastPresent_ >= kBusyFrameMs &&
        m.keyboard.biosEmpty()) {
      present(m);
    }
  }
  while (SDL_PollEvent(&e)) handle(m, e);
  noticeStop();
  if (closing_ && kind == pc98::PollKind::KeySense && m.keyboard.biosEmpty()) {
    deliverClosingKey(m, pc98::WaitKind::KeyboardBios);
  }
}

void WindowHost::sleepIdle(pc98::Machine& m) {
  // Nothing changed on the screen since the previous poll: it is shown as
  // the wait begins, when it is not what the window shows already (a reply
  // line read changes nothing there), and again for a blinking text.
  const uint32_t now = SDL_GetTicks();
  const bool blinking = anyBlinking(m);
  if ((idleRun_ == kIdlePollsBeforeSleep && !showsSameScreen(m)) ||
      (blinking && now >= nextBlink_)) {
    present(m);
    nextBlink_ = SDL_GetTicks() + kBlinkMs;
  }
  noticeStop();
  if (closing_) return;
  // A reply already taken from the line and not yet read is read next: the
  // poll that found it is idle, but the program does not wait.
  if (deviceInIdleRun_ && m.aux.replyAwaited() && m.aux.inputBuffered()) return;
  // What can end the wait: the desktop's events (keys, the window closed, a
  // stop signal) always; the serial line's reply, through the waker; the
  // driver's countdown when it runs; a call-later due. A program that polls
  // only the keyboard and its shift state waits for keys alone, and sleeps
  // until an event comes, using no CPU meanwhile.
  const bool watchLine =
      m.aux.replyAwaited() && lineEvent_ != static_cast<uint32_t>(-1) && lineWaker_.arm(m.aux.fd());
  int timeout = -1;
  const auto atMost = [&timeout](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
  if (deviceInIdleRun_) {
    // The end of the countdown, a tick after its last one. Once it has run
    // out, the program sees that at its next look at it, which may come a
    // round of polls later: until then it does not sleep.
    const int left = m.driver.countdownState();
    if (left > 0) {
      atMost((left + 1) * kTickMs);
      countdownRunning_ = true;
      pollsSinceCountdownEnd_ = 0;
    } else if (countdownRunning_) {
      atMost(0);
      if (++pollsSinceCountdownEnd_ > kIdlePollsBeforeSleep) countdownRunning_ = false;
    }
    // Without the waker the line is looked at every tick.
    if (m.aux.replyAwaited() && !watchLine) atMost(kTickMs);
  }
  if (m.driver.callLaterPending()) atMost(kTickMs);
  if (blinking) {
    const uint32_t t = SDL_GetTicks();
    atMost(nextBlink_ > t ? static_cast<int>(nextBlink_ - t) : 0);
  }
  SDL_Event e;
  const int got = timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
  if (watchLine) lineWaker_.disarm();
  if (got) handle(m, e);
}

void WindowHost::paceScroll(pc98::Machine& m, int rows) {
  // Each step of the continuous scroll is shown and held for its share of a
  // second at the chosen rate; a key pressed meanwhile ends the wait, and the
  // scroll then stops at it.
  present(m);
  const uint32_t stepMs =
      static_cast<uint32_t>(std::max(rows, 1) * 1000 / std::max(options_.scrollRate, 1));
  // The first step of a scroll is held as long as the others.
  if (SDL_GetTicks() - lastScrollStep_ > 2 * stepMs) lastScrollStep_ = SDL_GetTicks();
  const uint32_t due = lastScrollStep_ + stepMs;
  for (;;) {
    const uint32_t now = SDL_GetTicks();
    if (now - lastScrollStep_ >= stepMs || !m.keyboard.biosEmpty() || closing_) break;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(due - now))) {
      handle(m, e);
      while (SDL_PollEvent(&e)) handle(m, e);
    }
  }
  lastScrollStep_ = SDL_GetTicks();
}

void WindowHost::waitForChild(pc98::Machine& m, int childFd, int ticks) {
  // The program comes back here every few ticks while the child runs; the
  // screen is drawn again only when the child's output changed it.
  if (!showsSameScreen(m)) present(m);
  const uint32_t until = SDL_GetTicks() + static_cast<uint32_t>(std::max(ticks, 1) * kTickMs);
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(m, e);
    noticeStop();
    if (closing_) {
      // The child is hung up; once it is gone the program ends through its
      // own paths, as everywhere else.
      m.child.hangUp();
      if (childFd >= 0) {
        pollfd pfd{childFd, POLLIN, 0};
        ::poll(&pfd, 1, kTickMs);
      }
      return;
    }
    // A key for the child, or its output (or its end) to take.
    if (!m.keyboard.consoleEmpty()) return;
    pollfd pfd{childFd, POLLIN, 0};
    if (childFd >= 0 && ::poll(&pfd, 1, 0) > 0) return;
    const uint32_t now = SDL_GetTicks();
    if (now >= until) return;
    // Until a desktop event, the child's output or the ticks asked for: the
    // waker watches the child's side while the window sleeps in its event
    // wait (without it, the child is looked at every tick).
    const bool watching =
        childFd >= 0 && lineEvent_ != static_cast<uint32_t>(-1) && lineWaker_.arm(childFd);
    int timeout = static_cast<int>(until - now);
    if (childFd >= 0 && !watching) timeout = std::min(timeout, kTickMs);
    const int got = SDL_WaitEventTimeout(&e, timeout);
    if (watching) lineWaker_.disarm();
    if (got) handle(m, e);
  }
}

void WindowHost::bell(pc98::Machine& m) {
  if (audio_) {
    // A short beep at about 2 kHz.
    std::vector<int16_t> samples(22050 / 10);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<int16_t>((i / 5) % 2 ? 6000 : -6000);
    }
    SDL_QueueAudio(audio_, samples.data(), static_cast<uint32_t>(samples.size() * 2));
    return;
  }
  // No sound: flash the window.
  SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  SDL_Delay(60);
  present(m);
}

void WindowHost::viewChanged(pc98::Machine& m, const pc98::ViewSnapshot& snapshot) {
  snapshot_ = snapshot;
  updateTitle(m);
}

void WindowHost::showMessage(const pc98::Machine& m, const std::string& text) {
  message_ = text;
  present(m);
}

void WindowHost::holdEnding(pc98::Machine& m, int status) {
  noticeStop();
  if (closing_ || options_.exitOnEnd) return;
  snapshot_.viewing = false;
  showMessage(m, "ended (status " + std::to_string(status) + "): press a key or close the window");
  SDL_Event e;
  // Keys still held from the end's own key press are not the answer.
  while (SDL_PollEvent(&e)) {
  }
  for (;;) {
    if (!SDL_WaitEvent(&e)) return;
    // A stop signal ends the wait as closing the window does.
    noticeStop();
    if (closing_) return;
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
      return;
    }
    if (e.type == SDL_KEYDOWN && !e.key.repeat) return;
    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                      e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      present(m);
    }
  }
}

bool WindowHost::toScreen(int wx, int wy, int& x, int& y) const {
  int winW = 0, winH = 0, outW = 0, outH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  if (winW <= 0 || winH <= 0) return false;
  const Layout l = layoutFor(outW, outH, stripHeight());
  const double px = wx * static_cast<double>(outW) / winW;
  const double py = wy * static_cast<double>(outH) / winH;
  x = static_cast<int>(std::floor((px - l.screen.x) / l.scale));
  y = static_cast<int>(std::floor((py - l.screen.y) / l.scale));
  return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
}

void WindowHost::desktopEvent(pc98::Machine& m, pc98::HostEvent e) {
  // Clicks, the wheel and the marker mean something only to the viewer's
  // command prompt; elsewhere (a prompt, a message) they are dropped.
  if (e.kind != pc98::HostEvent::Kind::Drop && !atCommand_) return;
  m.hostEvents.push_back(std::move(e));
}

void WindowHost::savePicture(const pc98::Machine& m) {
  // The next free name in the current folder, as the headless pictures are
  // made: the screen as a person sees it, without the strip.
  std::string name;
  for (;;) {
    name = "tapvue-shot-" + std::to_string(++pictures_);
    if (::access((name + ".png").c_str(), F_OK) != 0) break;
  }
  std::string error;
  if (pc98::writeScreenPng(m, font_, name + ".png", error)) {
    showMessage(m, "picture saved: " + name + ".png");
  } else {
    showMessage(m, "picture not saved: " + error);
  }
}

void WindowHost::pressByPosition(pc98::Machine& m, SDL_Scancode sc) {
  const MappedKey mk = mapScancode(sc, options_.swapRoll);
  if (mk.keyNumber >= 0)
    m.keyboard.pressKey(static_cast<uint8_t>(mk.keyNumber), m.keyboard.shiftState);
}

void WindowHost::handleText(pc98::Machine& m, const char* utf8) {
  const int fallback = pendingKey_;
  pendingKey_ = -1;
  const std::string text(utf8);
  bool typed = false;
  for (size_t i = 0; i < text.size();) {
    // One character of the text.
    const auto b = static_cast<uint8_t>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    const std::string one = text.substr(i, n);
    i += n;
    char32_t c = b < 0x80 ? b : 0;
    if (n == 2 && one.size() == 2) c = (b & 0x1F) << 6 | (static_cast<uint8_t>(one[1]) & 0x3F);
    uint8_t key = 0;
    bool shift = false;
    if (keyForTypedCharacter(c, m.keyboard.shiftState, key, shift)) {
      // The key that gives the character, with SHIFT as it needs, whatever
      // SHIFT the desktop's layout took for it.
      const auto state = static_cast<uint8_t>((m.keyboard.shiftState & ~pc98::kShift) |
                                              (shift ? pc98::kShift : 0));
      m.keyboard.pressKey(key, state);
      typed = true;
      continue;
    }
    // A double-byte character (from an input method) goes to console input
    // as its Shift-JIS bytes, as a front-end processor would give it.
    const std::string sjis = pc98::toSjis(one);
    if (sjis.size() == 2 && pc98::isSjisLead(static_cast<uint8_t>(sjis[0]))) {
      m.keyboard.typeConsoleBytes(sjis);
      typed = true;
    }
  }
  // A character no key gives: the key at the position pressed.
  if (!typed && fallback >= 0) pressByPosition(m, static_cast<SDL_Scancode>(fallback));
}

void WindowHost::handle(pc98::Machine& m, const SDL_Event& e) {
  noticeStop();
  if (e.type == SDL_QUIT ||
      (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
    closing_ = true;
    return;
  }
  if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
    present(m);
    return;
  }
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    held_ = 0;
    m.keyboard.shiftState &= static_cast<uint8_t>(pc98::kCaps | pc98::kKana);
    return;
  }
  if (e.type == SDL_MOUSEBUTTONDOWN) {
    int x = 0, y = 0;
    if (!toScreen(e.button.x, e.button.y, x, y)) return;
    pc98::HostEvent h;
    if (e.button.button == SDL_BUTTON_LEFT) {
      h.kind = pc98::HostEvent::Kind::Click;
    } else if (e.button.button == SDL_BUTTON_RIGHT) {
      h.kind = pc98::HostEvent::Kind::RightClick;
    } else {
      return;
    }
    h.x = x;
    h.y = y;
    desktopEvent(m, h);
    return;
  }
  if (e.type == SDL_MOUSEWHEEL) {
    int y = e.wheel.y;
    if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
    if (y == 0) return;
    pc98::HostEvent h;
    h.kind = pc98::HostEvent::Kind::Wheel;
    h.amount = -y;  // turned towards the user: later rows
    desktopEvent(m, h);
    return;
  }
  if (e.type == SDL_DROPFILE) {
    std::string path = e.drop.file ? e.drop.file : "";
    SDL_free(e.drop.file);
    if (path.empty()) return;
    if (::access(path.c_str(), R_OK) != 0) {
      showMessage(m, "cannot read " + path);
      return;
    }
    pc98::HostEvent h;
    h.kind = pc98::HostEvent::Kind::Drop;
    h.path = path;
    showMessage(m, "next: " + path);
    desktopEvent(m, h);
    return;
  }
  if (e.type == SDL_TEXTINPUT) {
    handleText(m, e.text.text);
    return;
  }
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
  const bool down = e.type == SDL_KEYDOWN;
  const SDL_Scancode sc = e.key.keysym.scancode;

  // The special keys: SHIFT, CTRL and GRPH are held; CAPS and kana are locks.
  uint8_t heldBit = 0;
  if (sc == SDL_SCANCODE_LSHIFT || sc == SDL_SCANCODE_RSHIFT) heldBit = pc98::kShift;
  if (sc == SDL_SCANCODE_LCTRL) heldBit = pc98::kCtrl;
  if (sc == SDL_SCANCODE_LALT) heldBit = pc98::kGrph;
  if (heldBit) {
    held_ = down ? (held_ | heldBit) : (held_ & ~heldBit);
    m.keyboard.shiftState =
        static_cast<uint8_t>((m.keyboard.shiftState & (pc98::kCaps | pc98::kKana)) | held_);
    return;
  }
  uint8_t lockBit = 0;
  if (sc == SDL_SCANCODE_CAPSLOCK || sc == SDL_SCANCODE_LANG2) lockBit = pc98::kCaps;
  if (sc == SDL_SCANCODE_INTERNATIONAL2 || sc == SDL_SCANCODE_RCTRL || sc == SDL_SCANCODE_LANG1) {
    lockBit = pc98::kKana;
  }
  if (lockBit) {
    if (down && !e.key.repeat) {
      m.keyboard.shiftState ^= lockBit;
      updateTitle(m);
      present(m);
    }
    return;
  }
  if (!down) return;
  if (!message_.empty()) {
    message_.clear();
    present(m);
  }
  if (sc == SDL_SCANCODE_NUMLOCKCLEAR) {
    if (e.key.repeat) return;
    if (held_ & pc98::kShift) {
      savePicture(m);
    } else {
      pc98::HostEvent h;
      h.kind = pc98::HostEvent::Kind::MarkCursor;
      desktopEvent(m, h);
    }
    return;
  }
  const MappedKey mk = mapScancode(sc, options_.swapRoll);
  if (mk.windowKey == WindowKey::kFullscreen) {
    if (!e.key.repeat) {
      fullscreen_ = !fullscreen_;
      SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      present(m);
    }
    return;
  }
  if (mk.windowKey == WindowKey::kSwitch) {
    if (!e.key.repeat) m.driver.requestSwitch();
    return;
  }
  // By character, a character key typed without CTRL and GRPH, outside kana
  // mode, waits for the character the desktop's layout gives it.
  if (!options_.keysByPosition && isCharacterKey(sc) &&
      (m.keyboard.shiftState & (pc98::kCtrl | pc98::kGrph | pc98::kKana)) == 0) {
    pendingKey_ = sc;
    return;
  }
  pressByPosition(m, sc);
}

bool WindowHost::showsSameScreen(const pc98::Machine& m) const {
  const auto* planes = &m.graphics.plane[0][0];
  const auto* cells = &m.text.cell[0][0];
  return shownGraphics_ == m.graphics.shown && shownPlanes_.size() == sizeof m.graphics.plane &&
         std::equal(shownPlanes_.begin(), shownPlanes_.end(), planes) &&
         shownCells_.size() == std::size(m.text.cell) * std::size(m.text.cell[0]) &&
         std::equal(shownCells_.begin(), shownCells_.end(), cells);
}

void WindowHost::present(const pc98::Machine& m) {
  const auto* planes = &m.graphics.plane[0][0];
  shownPlanes_.assign(planes, planes + sizeof m.graphics.plane);
  const auto* cells = &m.text.cell[0][0];
  shownCells_.assign(cells, cells + std::size(m.text.cell) * std::size(m.text.cell[0]));
  shownGraphics_ = m.graphics.shown;
  const bool blinkOn = (SDL_GetTicks() / kBlinkMs) % 2 == 0;
  pc98::composeScreen(m, font_, rgb_, blinkOn);
  if (rgb_.size() != static_cast<size_t>(kWidth * kHeight)) return;
  SDL_UpdateTexture(texture_, nullptr, rgb_.data(), kWidth * 4);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const Layout l = layoutFor(outW, outH, stripHeight());
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &l.screen);
  if (stripTexture_) {
    drawStatusStrip(statusLines(snapshot_, m.keyboard.shiftState, message_), font_, stripRgb_);
    SDL_UpdateTexture(stripTexture_, nullptr, stripRgb_.data(), kWidth * 4);
    SDL_RenderCopy(renderer_, stripTexture_, nullptr, &l.strip);
  }
  SDL_RenderPresent(renderer_);
  lastPresent_ = SDL_GetTicks();
  updateTitle(m);
}

void WindowHost::updateTitle(const pc98::Machine& m) {
  std::string title = "TAPVUE";
  if (!snapshot_.fileName.empty()) title += " - " + snapshot_.fileName;
  const uint8_t s = m.keyboard.shiftState;
  if (s & pc98::kCaps) title += "  [CAPS]";
  if (s & pc98::kKana) title += "  [\xE3\x82\xAB\xE3\x83\x8A]";  // カナ
  title += deviceNotes(m);
  // Without the strip, the host's message goes to the title.
  if (stripHeight() == 0 && !message_.empty()) title += "  (" + message_ + ")";
  if (title != title_) {
    title_ = title;
    SDL_SetWindowTitle(window_, title_.c_str());
  }
}

}  // namespace

const char* windowKeyMapHelp() {
  return "Keyboard map of the window. Printable keys give the character the desktop's layout\n"
         "types, as the PC-9801 key that gives it (--keys-by position: the PC-9801 key at that\n"
         "position); the keys below, SPACE, the ten-key, keys with CTRL or GRPH and kana mode go "
         "by\n"
         "position:\n"
         "  ROLL UP / ROLL DOWN   Page Down / Page Up (swapped with --swap-roll)\n"
         "  HOME/CLR / HELP       Home / End\n"
         "  INS / DEL             Insert / Delete\n"
         "  STOP / COPY           Pause / Print Screen (STOP gives CTRL-C)\n"
         "  f.1 to f.10           F1 to F10\n"
         "  vf.1 to vf.5          F11 to F15\n"
         "  XFER / NFER           Henkan or right Alt / Muhenkan\n"
         "  GRPH / CTRL / SHIFT   left Alt / left Ctrl / either Shift\n"
         "  CAPS (lock)           Caps Lock (or Eisu)\n"
         "  kana (lock)           Katakana/Hiragana or right Ctrl\n"
         "  ten-key               the numeric keypad (Enter is RETURN)\n"
         "  yen / ro              the yen key / the ro key (by position, US backslash is ])\n"
         "  @ [ ] : ^             by position: US [ ] \\ ' = (the keys at those positions)\n"
         "Window keys and the mouse:\n"
         "  Num Lock              the marker at the cursor (right click: at the place clicked)\n"
         "  SHIFT + Num Lock      save the screen as tapvue-shot-N.png\n"
         "  Scroll Lock           full screen on and off\n"
         "  Menu or right Super   the recorder driver's switch request\n"
         "  left click            the fine-adjustment cursor there; the wheel moves rows\n"
         "  drop a file           view it next\n"
         "The status strip under the screen shows the cursor's time, the marker, CAPS and kana.\n";
}

int runWindow(pc98::Machine& machine, const std::vector<std::string>& dosArgs,
              const WindowOptions& options) {
  WindowHost host(options);
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr,
                 "tapvue: cannot open a window (%s).\n"
                 "tapvue: without a display, run it with --headless (see --help).\n",
                 error.c_str());
    return 1;
  }
  machine.host = &host;
  int status = 0;
  bool closed = false;
  bool exited = false;
  try {
    // It says on standard error when no file was offered, as headless.
    status = runProgramOn(machine, dosArgs, &exited);
  } catch (const pc98::HostExit& e) {
    status = e.status;
    closed = true;
  }
  // The last screen stays, so that a last message can be read; the
  // program's own exit ends the window at once.
  if (!closed && !exited) host.holdEnding(machine, status);
  machine.host = nullptr;
  return status;
}

}  // namespace tapvue
