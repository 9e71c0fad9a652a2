// The interactive window: the emulated screen in an SDL2 window, pixel-exact
// at an integer scale, with the keys of a modern keyboard mapped onto the
// PC-9801 keyboard by their position. The program runs on the main thread and
// the window is served whenever it waits or polls, so a waiting program
// sleeps in SDL_WaitEventTimeout and uses no CPU.
#include "frontend/window.h"

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "control/program_entry.h"
#include "frontend/run_end.h"
#include "pc98/machine.h"
#include "pc98/screen_image.h"
#include "program.h"

namespace tapvue {
namespace {

constexpr int kWidth = pc98::GraphicsMemory::kWidth;
constexpr int kHeight = pc98::GraphicsMemory::kHeight;
constexpr uint32_t kBlinkMs = 500;
constexpr uint32_t kBusyFrameMs = 33;
constexpr uint32_t kBusyPumpMs = 5;
constexpr uint32_t kBusyPollsPerClockCheck = 64;
// A program waiting on a device polls the countdown, the keyboard and the
// device in turn; it sleeps a tick only once a whole round found nothing, so
// that a reply arriving byte by byte is read at once.
constexpr int kIdlePollsBeforeSleep = 3;

// Special keys of the window that are not PC-9801 keys.
enum class WindowKey { kNone, kFullscreen, kSwitch };

struct MappedKey {
  int keyNumber = -1;  // PC-9801 key number, or -1
  WindowKey windowKey = WindowKey::kNone;
};

// Position-based map: the character a key gives follows the PC-9801 key at
// that position, whatever the desktop's layout says.
MappedKey mapScancode(SDL_Scancode sc, bool swapRoll) {
  namespace kn = pc98::keynum;
  auto key = [](int n) { return MappedKey{n, WindowKey::kNone}; };
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return key(0x01 + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return key(kn::kF1 + (sc - SDL_SCANCODE_F1));
  if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12)
    return key(kn::kVf1 + (sc - SDL_SCANCODE_F11));
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F15)
    return key(kn::kVf1 + 2 + (sc - SDL_SCANCODE_F13));
  static constexpr struct {
    SDL_Scancode sc;
    int n;
  } kTable[] = {
      {SDL_SCANCODE_ESCAPE, kn::kEsc},
      {SDL_SCANCODE_MINUS, 0x0B},
      {SDL_SCANCODE_EQUALS, 0x0C},
      {SDL_SCANCODE_INTERNATIONAL3, 0x0D},
      {SDL_SCANCODE_BACKSPACE, kn::kBackspace},
      {SDL_SCANCODE_TAB, kn::kTab},
      {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_W, 0x11},
      {SDL_SCANCODE_E, 0x12},
      {SDL_SCANCODE_R, 0x13},
      {SDL_SCANCODE_T, 0x14},
      {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_U, 0x16},
      {SDL_SCANCODE_I, 0x17},
      {SDL_SCANCODE_O, 0x18},
      {SDL_SCANCODE_P, 0x19},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_RETURN, kn::kReturn},
      {SDL_SCANCODE_KP_ENTER, kn::kReturn},
      {SDL_SCANCODE_A, 0x1D},
      {SDL_SCANCODE_S, 0x1E},
      {SDL_SCANCODE_D, 0x1F},
      {SDL_SCANCODE_F, 0x20},
      {SDL_SCANCODE_G, 0x21},
      {SDL_SCANCODE_H, 0x22},
      {SDL_SCANCODE_J, 0x23},
      {SDL_SCANCODE_K, 0x24},
      {SDL_SCANCODE_L, 0x25},
      {SDL_SCANCODE_SEMICOLON, 0x26},
      {SDL_SCANCODE_APOSTROPHE, 0x27},
      {SDL_SCANCODE_BACKSLASH, 0x28},
      {SDL_SCANCODE_NONUSHASH, 0x28},
      {SDL_SCANCODE_Z, 0x29},
      {SDL_SCANCODE_X, 0x2A},
      {SDL_SCANCODE_C, 0x2B},
      {SDL_SCANCODE_V, 0x2C},
      {SDL_SCANCODE_B, 0x2D},
      {SDL_SCANCODE_N, 0x2E},
      {SDL_SCANCODE_M, 0x2F},
      {SDL_SCANCODE_COMMA, 0x30},
      {SDL_SCANCODE_PERIOD, 0x31},
      {SDL_SCANCODE_SLASH, 0x32},
      {SDL_SCANCODE_INTERNATIONAL1, 0x33},
      {SDL_SCANCODE_SPACE, kn::kSpace},
      {SDL_SCANCODE_INTERNATIONAL4, kn::kXfer},
      {SDL_SCANCODE_RALT, kn::kXfer},
      {SDL_SCANCODE_INSERT, kn::kIns},
      {SDL_SCANCODE_DELETE, kn::kDel},
      {SDL_SCANCODE_UP, kn::kUp},
      {SDL_SCANCODE_LEFT, kn::kLeft},
      {SDL_SCANCODE_RIGHT, kn::kRight},
      {SDL_SCANCODE_DOWN, kn::kDown},
      {SDL_SCANCODE_HOME, kn::kHome},
      {SDL_SCANCODE_END, kn::kHelp},
      {SDL_SCANCODE_KP_MINUS, 0x40},
      {SDL_SCANCODE_KP_DIVIDE, 0x41},
      {SDL_SCANCODE_KP_7, 0x42},
      {SDL_SCANCODE_KP_8, 0x43},
      {SDL_SCANCODE_KP_9, 0x44},
      {SDL_SCANCODE_KP_MULTIPLY, 0x45},
      {SDL_SCANCODE_KP_4, 0x46},
      {SDL_SCANCODE_KP_5, 0x47},
      {SDL_SCANCODE_KP_6, 0x48},
      {SDL_SCANCODE_KP_PLUS, 0x49},
      {SDL_SCANCODE_KP_1, 0x4A},
      {SDL_SCANCODE_KP_2, 0x4B},
      {SDL_SCANCODE_KP_3, 0x4C},
      {SDL_SCANCODE_KP_EQUALS, 0x4D},
      {SDL_SCANCODE_KP_0, 0x4E},
      {SDL_SCANCODE_KP_COMMA, 0x4F},
      {SDL_SCANCODE_KP_PERIOD, 0x50},
      {SDL_SCANCODE_INTERNATIONAL5, kn::kNfer},
      {SDL_SCANCODE_PAUSE, kn::kStop},
      {SDL_SCANCODE_PRINTSCREEN, kn::kCopy},
  };
  if (sc == SDL_SCANCODE_PAGEDOWN) return key(swapRoll ? kn::kRollDown : kn::kRollUp);
  if (sc == SDL_SCANCODE_PAGEUP) return key(swapRoll ? kn::kRollUp : kn::kRollDown);
  if (sc == SDL_SCANCODE_SCROLLLOCK) return MappedKey{-1, WindowKey::kFullscreen};
  if (sc == SDL_SCANCODE_APPLICATION || sc == SDL_SCANCODE_RGUI) {
    return MappedKey{-1, WindowKey::kSwitch};
  }
  for (const auto& entry : kTable) {
    if (entry.sc == sc) return key(entry.n);
  }
  return {};
}

class WindowHost : public pc98::Host {
 public:
  WindowHost(const WindowOptions& options, const Program& program)
      : options_(options), program_(program) {}
  ~WindowHost() override;

  bool open(std::string& error);

  void waitForInput(pc98::Machine& m, pc98::WaitKind kind) override;
  void poll(pc98::Machine& m, pc98::PollKind kind, bool idle) override;
  void bell(pc98::Machine& m) override;
  void waitForChild(pc98::Machine& m, int childFd, int ticks) override;

 private:
  bool inputReady(const pc98::Machine& m, pc98::WaitKind kind) const;
  void handle(pc98::Machine& m, const SDL_Event& e);
  void present(const pc98::Machine& m);
  void updateTitle();
  bool anyBlinking(const pc98::Machine& m) const;
  void deliverClosingKey(pc98::Machine& m, pc98::WaitKind kind);
  // A stop signal ends the run as closing the window does.
  void noticeStop() {
    if (StopSignals::received() != 0) closing_ = true;
  }
  // Wakes a waiting window when a stop signal comes (an SDL event pushed
  // from a thread of its own, which ends after that one event).
  void watchStopSignals();

  WindowOptions options_;
  const Program& program_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  pc98::UnifontGlyphs font_;
  std::vector<uint32_t> rgb_;
  uint8_t held_ = 0;  // SHIFT, GRPH and CTRL bits of the keys held down
  bool closing_ = false;
  int closingKeys_ = 0;
  bool fullscreen_ = false;
  int idleRun_ = 0;  // idle polls in a row
  uint32_t lastPresent_ = 0;
  uint32_t lastPump_ = 0;
  uint32_t busyPolls_ = 0;
  std::string title_;
  uint32_t stopEvent_ = 0;
  std::thread stopWatch_;
  std::atomic<bool> stopWatchEnds_{false};
};

WindowHost::~WindowHost() {
  if (stopWatch_.joinable()) {
    stopWatchEnds_ = true;
    StopSignals::wake();
    stopWatch_.join();
  }
  if (audio_) SDL_CloseAudioDevice(audio_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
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
  const int scale = std::clamp(options_.scale, 1, 8);
  window_ =
      SDL_CreateWindow("TAPVUE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale,
                       kHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_RenderSetLogicalSize(renderer_, kWidth, kHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               kWidth, kHeight);
  if (!texture_) {
    error = SDL_GetError();
    return false;
  }
  // Keys come as scancodes; an input method must not swallow them.
  SDL_StopTextInput();
  if (options_.fullscreen) {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    fullscreen_ = true;
  }
  if (!options_.noSound && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio_) SDL_PauseAudioDevice(audio_, 0);
  }
  font_.load();
  updateTitle();
  watchStopSignals();
  return true;
}

bool WindowHost::inputReady(const pc98::Machine& m, pc98::WaitKind kind) const {
  if (kind == pc98::WaitKind::KeyboardBios) return !m.keyboard.biosEmpty();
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
  updateTitle();
}

void WindowHost::poll(pc98::Machine& m, pc98::PollKind kind, bool idle) {
  SDL_Event e;
  idleRun_ = idle ? idleRun_ + 1 : 0;
  if (idleRun_ >= kIdlePollsBeforeSleep) {
    // The program is waiting: sleep up to one timer tick unless input comes.
    present(m);
    if (SDL_WaitEventTimeout(&e, 10)) handle(m, e);
  } else {
    // A busy program polls once a record: look at the window only every few
    // milliseconds, and show the screen a few times a second.
    if (++busyPolls_ % kBusyPollsPerClockCheck != 0) return;
    const uint32_t now = SDL_GetTicks();
    if (now - lastPump_ < kBusyPumpMs) return;
    lastPump_ = now;
    if (now - lastPresent_ >= kBusyFrameMs) present(m);
  }
  while (SDL_PollEvent(&e)) handle(m, e);
  noticeStop();
  if (closing_ && kind == pc98::PollKind::KeySense && m.keyboard.biosEmpty()) {
    deliverClosingKey(m, pc98::WaitKind::KeyboardBios);
  }
}

void WindowHost::waitForChild(pc98::Machine& m, int childFd, int ticks) {
  present(m);
  const uint32_t until = SDL_GetTicks() + static_cast<uint32_t>(std::max(ticks, 1) * 10);
  while (SDL_GetTicks() < until && m.keyboard.consoleEmpty()) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(m, e);
    noticeStop();
    if (closing_) {
      // The child is hung up; once it is gone the program ends through its
      // own paths, as everywhere else.
      m.child.hangUp();
      if (childFd >= 0) {
        pollfd pfd{childFd, POLLIN, 0};
        ::poll(&pfd, 1, 10);
      }
      return;
    }
    if (!m.keyboard.consoleEmpty()) break;
    // The child's output wakes us; so does a key within one tick.
    pollfd pfd{childFd, POLLIN, 0};
    if (childFd >= 0 && ::poll(&pfd, 1, 10) > 0) break;
    if (childFd < 0) SDL_WaitEventTimeout(nullptr, 10);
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
      updateTitle();
    }
    return;
  }
  if (!down) return;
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
  if (mk.keyNumber >= 0)
    m.keyboard.pressKey(static_cast<uint8_t>(mk.keyNumber), m.keyboard.shiftState);
}

void WindowHost::present(const pc98::Machine& m) {
  const bool blinkOn = (SDL_GetTicks() / kBlinkMs) % 2 == 0;
  pc98::composeScreen(m, font_, rgb_, blinkOn);
  if (rgb_.size() != static_cast<size_t>(kWidth * kHeight)) return;
  SDL_UpdateTexture(texture_, nullptr, rgb_.data(), kWidth * 4);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  lastPresent_ = SDL_GetTicks();
  updateTitle();
}

void WindowHost::updateTitle() {
  std::string title = "TAPVUE";
  if (!program_.control.currentFileName.empty()) {
    title += " - " + program_.control.currentFileName;
  }
  const uint8_t s = program_.machine.keyboard.shiftState;
  if (s & pc98::kCaps) title += "  [CAPS]";
  if (s & pc98::kKana) title += "  [\xE3\x82\xAB\xE3\x83\x8A]";  // カナ
  if (title != title_) {
    title_ = title;
    SDL_SetWindowTitle(window_, title_.c_str());
  }
}

}  // namespace

const char* windowKeyMapHelp() {
  return "Keyboard map of the window (keys by position; characters as the PC-9801 JIS keyboard\n"
         "gives them):\n"
         "  ROLL UP / ROLL DOWN   Page Down / Page Up (swapped with --swap-roll)\n"
         "  HOME/CLR / HELP       Home / End\n"
         "  INS / DEL             Insert / Delete\n"
         "  STOP / COPY           Pause / Print Screen\n"
         "  f.1 to f.10           F1 to F10\n"
         "  vf.1 to vf.5          F11 to F15\n"
         "  XFER / NFER           Henkan or right Alt / Muhenkan\n"
         "  GRPH / CTRL / SHIFT   left Alt / left Ctrl / either Shift\n"
         "  CAPS (lock)           Caps Lock (or Eisu)\n"
         "  kana (lock)           Katakana/Hiragana or right Ctrl\n"
         "  ten-key               the numeric keypad (Enter is RETURN)\n"
         "  yen / ro              the yen key / the ro key (US: backslash is ])\n"
         "  @ [ ] : ^             US [ ] \\ ' = (the keys at those positions)\n"
         "Window keys:\n"
         "  Scroll Lock           full screen on and off\n"
         "  Menu or right Super   the recorder driver's switch request\n"
         "CAPS and kana show in the window title.\n";
}

int runWindow(pc98::Machine& machine, const std::vector<std::string>& dosArgs,
              const WindowOptions& options) {
  Program program(machine);
  WindowHost host(options, program);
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
  try {
    status = runProgram(program, dosArgs);
    std::fputs(nothingOfferedMessage(program).c_str(), stderr);
  } catch (const pc98::HostExit& e) {
    status = e.status;
  }
  machine.host = nullptr;
  return status;
}

}  // namespace tapvue
