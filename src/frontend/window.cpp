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

#include "frontend/host_options.h"
#include "frontend/run_end.h"
#include "frontend/window_key_map.h"
#include "pc98/machine.h"
#include "pc98/screen_image.h"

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

class WindowHost : public pc98::Host {
 public:
  WindowHost(const WindowOptions& options, const pc98::Machine& machine)
      : options_(options), machine_(machine) {}
  ~WindowHost() override;

  bool open(std::string& error);

  void waitForInput(pc98::Machine& m, pc98::WaitKind kind) override;
  void poll(pc98::Machine& m, pc98::PollKind kind, bool idle) override;
  void bell(pc98::Machine& m) override;
  void waitForChild(pc98::Machine& m, int childFd, int ticks) override;
  // Named in the title from the next picture on.
  void fileShown(pc98::Machine&, const std::string& path) override { fileShown_ = path; }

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
  const pc98::Machine& machine_;
  std::string fileShown_;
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
  if (!fileShown_.empty()) title += " - " + fileShown_;
  const uint8_t s = machine_.keyboard.shiftState;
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
  WindowHost host(options, machine);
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
    // It says on standard error when no file was offered, as headless.
    status = runProgramOn(machine, dosArgs);
  } catch (const pc98::HostExit& e) {
    status = e.status;
  }
  machine.host = nullptr;
  return status;
}

}  // namespace tapvue
