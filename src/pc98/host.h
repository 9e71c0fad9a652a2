// The seam between the emulated machine and a front-end (headless runner or
// window). The machine calls these when the program waits, polls or rings the
// bell; the front-end answers by putting keys into the keyboard, by advancing
// the clock, or by ending the run. Nothing else of the front-end is visible to
// the machine or to the program.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

// Which service is waiting or polling, so that a key script can tell a
// blocking read from a poll and a shift-state poll from a key poll.
enum class WaitKind : uint8_t {
  ConsoleInput,  // DOS direct console input (key definitions apply)
  KeyboardBios,  // keyboard BIOS read (no key definitions)
  LineInput,     // a DOS line read for formatted input
  EditInput,     // DOS direct console input for the line editor (INT 21h 07h)
};

enum class PollKind : uint8_t {
  KeySense,    // keyboard BIOS: is a key waiting?
  ShiftState,  // keyboard BIOS: the shift-key state
  Device,      // a device poll (serial input status, countdown state)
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
};

}  // namespace pc98
