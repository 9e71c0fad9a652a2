// The emulated PC-9801 under MS-DOS: graphics planes and LIO, the text screen
// and console, the keyboard, DOS files, the environment, the serial line, the
// printer, the child program runner and the resident recorder driver, all
// owned by one Machine. A test makes a fresh Machine for each case. The
// program reaches the console, the keyboard, the key definitions and the
// recorder driver's services only through the platform services
// (src/platform); its subsystems use the graphics planes and LIO, DOS files,
// the clock and the devices' own interfaces directly.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/child_process.h"
#include "pc98/clock.h"
#include "pc98/dos.h"
#include "pc98/graphics_memory.h"
#include "pc98/host.h"
#include "pc98/keyboard.h"
#include "pc98/recorder_driver.h"
#include "pc98/serial_printer.h"
#include "pc98/text_screen.h"

namespace pc98 {

// Thrown by the program's exit (fatal data errors, the usage text, CTRL-C at
// the overwrite question); the program's runner catches it.
struct ProgramExit {
  int status;
};

class Machine {
 public:
  explicit Machine(Clock::Mode clockMode = Clock::Mode::Simulated);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock clock;
  GraphicsMemory graphics;
  Lio lio{graphics};
  InterruptVectors vectors;
  TextScreen text;
  Console console{text};
  Keyboard keyboard;
  Dos dos;
  AuxPort aux;
  PrinterPort printer;
  ChildProcess child;
  RecorderDriver driver{clock};
  // The environment block: "NAME=value" strings. Filled from the host's
  // environment; COMSPEC falls back to the user's shell.
  std::vector<std::string> environment;

  // The front-end; a machine without one behaves as if no key ever comes
  // (a blocking read throws HostExit{3}).
  Host* host = nullptr;

  // --- Console and keyboard, as the platform services reach them ---
  // DOS direct console input (INT 21h 06h/07h): waits; key definitions apply.
  uint8_t consoleGetChar();
  // The same input at the viewer's command prompt: a byte, or nullopt with
  // `event` filled when a desktop event came first. Waits for either.
  std::optional<uint8_t> consoleGetCommand(HostEvent& event);
  // A dropped file waiting (taken by the file question), or nullopt.
  std::optional<std::string> takeDroppedFile();
  // The same input as the line editor reads it (INT 21h 07h).
  uint8_t consoleGetCharForEditor();
  // Keyboard BIOS 00h: waits for a key code; no key definitions.
  uint16_t biosKeyRead();
  // Keyboard BIOS 01h: the waiting key's code, or -1; removes nothing.
  int biosKeySense();
  // Keyboard BIOS 02h.
  uint8_t biosShiftState();
  // For a busy program after a key poll: no key can come before this clock
  // time (see Host::quietUntil); without a front-end, none ever comes.
  int64_t keyPollQuietUntil() const { return host ? host->quietUntil(*this) : INT64_MAX; }
  // A DOS line read from the console for formatted input: echoed, BS edits,
  // ended by RETURN (not stored). At most `limit` bytes.
  std::string readLine(int limit);
  // Console output (INT 29h and standard output alike).
  void consoleWrite(std::string_view bytes);
  void consoleWrite(uint8_t byte);
  // Sees every byte the program writes to the console, as written (the
  // headless runner's console log); empty when nobody listens.
  std::function<void(std::string_view)> consoleListener;

  // --- Work tracking for the poll rule and the simulated clock ---
  // Called by file, device and screen work; a poll with none since the last
  // one is an idle poll. Work fed to the clock (record units) and the return
  // of a blocking read count as work too.
  //
  // An idle poll lets one tick pass on the simulated clock, so that a program
  // waiting on a countdown by polling gets to its end. In real time the host
  // blocks for up to a tick instead (without a host the machine sleeps that
  // tick itself); a simulated idle poll never sleeps.
  void noteWork() { workSinceLastPoll_ = true; }
  // Called by device polls (serial input status, countdown state).
  void devicePoll();

  // Events of the desktop for the program (front-ends push, the program
  // takes them at its command prompt), and what the viewer shows, handed to
  // the front-end.
  std::deque<HostEvent> hostEvents;
  void showStatus(const ViewSnapshot& snapshot) {
    if (host) host->viewChanged(*this, snapshot);
  }
  void showHostMessage(const std::string& line) {
    if (host) host->hostMessage(*this, line);
  }
  void showPassingMessage(const std::string& line) {
    if (host) host->passingMessage(*this, line);
  }
  void paceScroll(int rows) {
    if (host) host->paceScroll(*this, rows);
  }

  // Environment lookup on the block, the first "NAME=" match (case matters).
  std::optional<std::string> environmentValue(std::string_view name) const;
  void loadHostEnvironment();

 private:
  bool takeIdle();
  void poll(PollKind kind);
  void waitInput(WaitKind kind);
  uint8_t consoleRead(WaitKind kind);
  static bool isLead(uint8_t b);

  bool workSinceLastPoll_ = true;
  int64_t workAtLastPoll_ = 0;
};

}  // namespace pc98
