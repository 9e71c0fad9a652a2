// The seam between the emulated machine and a front-end (headless runner or
// window). The machine calls these when the program waits, polls or rings the
// bell; the front-end answers by putting keys into the keyboard, by advancing
// the clock, or by ending the run. Nothing else of the front-end is visible to
// the machine or to the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

class Machine;

// Which service is waiting or polling, so that a key script can tell a
// blocking read from a poll and a shift-state poll from a key poll.
enum class WaitKind : uint8_t {
  ConsoleInput,  // DOS direct console input (key definitions apply)
  KeyboardBios,  // keyboard BIOS read (no key definitions)
  LineInput,     // a DOS line read for formatted input
  EditInput,     // DOS direct console input for the line editor (INT 21h 07h)
  CommandKey,    // DOS direct console input at the viewer's command prompt,
                 // where the desktop's events (HostEvent) are taken as well
};

enum class PollKind : uint8_t {
  KeySense,    // keyboard BIOS: is a key waiting?
  ShiftState,  // keyboard BIOS: the shift-key state
  Device,      // a device poll (serial input status, countdown state)
};

// What a desktop around the emulated screen asks of the viewer: a click on
// the screen, the wheel, a dropped file, a marker. Coordinates are those of
// the 640 x 400 screen. The program takes them at its command prompt (a
// dropped file also at the file question); elsewhere they wait.
struct HostEvent {
  enum class Kind : uint8_t {
    Click,       // left button at (x, y): the fine-adjustment cursor there
    RightClick,  // right button at (x, y): the marker there
    Wheel,       // `amount` rows, forward when positive
    Drop,        // `path` viewed next
    MarkCursor,  // the marker at the cursor's time
  };
  Kind kind = Kind::Click;
  int x = 0;
  int y = 0;
  int amount = 0;
  std::string path;
  bool operator==(const HostEvent&) const = default;
};

// What the viewer shows, as a person reads it off a status line: handed to
// the front-end after every command and whenever the program moves from file
// to file, so that a front-end never looks into the program's own state.
// Times are ticks of 10 ms from the start of the recording.
struct ViewSnapshot {
  std::string fileName;  // UTF-8, empty before the first file
  bool viewing = false;  // a file is on the screen (its command loop runs)
  bool haveStartTime = false;
  int startHour = 0, startMinute = 0, startSecond = 0;  // of the recording
  bool haveCursorTime = false;                          // the cursor stands on a drawn row
  int32_t cursorTime = 0;
  bool cursorShown = false;
  bool markerSet = false;
  int32_t markerTime = 0;
  int64_t keysBetween = 0;  // key presses from the earlier of marker and cursor
                            // up to the later
  int window = 0;           // from 0
  int windowCount = 1;
  int rowTicks = 300;
  int percent = 0;  // of the data area up to the end of what is shown
};

// Thrown by a front-end to end the whole run (script used up, window closed).
struct HostExit {
  int status;
};

class Host {
 public:
  virtual ~Host() = default;

  // Called when the program blocks for input and neither the keyboard buffer
  // nor the console input queue has anything for it. Returns once at least one
  // of them has something (or throws HostExit). A front-end that has nothing
  // to deliver blocks here without using the CPU.
  virtual void waitForInput(Machine& machine, WaitKind kind) = 0;

  // Called on every non-blocking poll. `idle` is true when the program did no
  // file, device or screen work since its previous poll: it is then waiting,
  // and a front-end may block for up to one timer tick and deliver keys.
  virtual void poll(Machine& machine, PollKind kind, bool idle) = 0;

  // Asked by a busy program after a key poll: the earliest clock time
  // (Clock::now) at which a later busy key poll could find a key that this
  // one did not, or change anything; the program need not poll before then.
  // 0 when the front-end cannot tell (keys come on real time): the program
  // then polls once per tick of work.
  virtual int64_t quietUntil(const Machine&) const { return 0; }

  // The bell character reached the console.
  virtual void bell(Machine& machine) = 0;

  // Called while a child program runs in the pseudo-terminal and has produced
  // no output: block until input arrives, the child's output is readable
  // (childFd) or `ticks` timer ticks pass. Keys go into the keyboard buffer.
  virtual void waitForChild(Machine& machine, int childFd, int ticks) = 0;

  // The program hands over what the viewer now shows (after a command, at a
  // new file, at the end of a viewing). A front-end that shows no status
  // ignores it.
  virtual void viewChanged(Machine& machine, const ViewSnapshot& snapshot) {
    (void)machine;
    (void)snapshot;
  }

  // A line for the person at the desktop from the machine's own devices (a
  // page printed, a serial line connected), never from the program: the
  // window shows it in its status strip (or its title), the headless runner
  // in the text of its pictures' strip.
  virtual void hostMessage(Machine& machine, const std::string& text) {
    (void)machine;
    (void)text;
  }

  // A message of the program that the text screen shows only for a moment:
  // the program clears the text screen right after writing it, before any
  // key is read (a tape command that failed, a cancelled output). UTF-8,
  // without the line feeds around it. A front-end that shows the screen to a
  // person keeps it readable beside the screen until the next key; the
  // console and the screen are untouched.
  virtual void passingMessage(Machine& machine, const std::string& text) {
    (void)machine;
    (void)text;
  }

  // Called by the continuous scroll after each step of `rows` rows: a front-end
  // that shows the screen to a person may hold the step back to a rate that
  // can be followed; a key typed meanwhile ends the wait.
  virtual void paceScroll(Machine& machine, int rows) {
    (void)machine;
    (void)rows;
  }
};

}  // namespace pc98
