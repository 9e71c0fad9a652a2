// How a run is ended from outside: the window closed, or one of the signals
// SIGTERM, SIGINT and SIGHUP. Both take the same road: every question the
// program asks from then on is answered the way CTRL-C and "q" answer it, so
// that it ends through its own paths and loses nothing (an open cut-and-write
// output gets its trailer and proposed title). A run ended by a signal exits,
// once that is done, with the signal's conventional status, 128 + its number.
#pragma once

#include "pc98/host.h"

namespace pc98 {
class Machine;
}

namespace tapvue {

// Past this many answers given while ending, the run ends regardless
// (HostExit): a program that goes on asking is not kept alive for ever.
constexpr int kMaxEndingAnswers = 64;

// Gives the program waiting in `kind` its answer while the run ends: CTRL-C
// and "q" in turn for console input, RETURN for a line (taken as it stands),
// ESC for the keyboard BIOS. `answersGiven` counts them; throws
// pc98::HostExit{status} once there have been too many.
void answerWhileEnding(pc98::Machine& machine, pc98::WaitKind kind, int& answersGiven, int status);

// The stop signals, caught for the life of the object: the first one asks
// the run to end, and puts the default action back so that a second one ends
// the process at once. Only one instance exists at a time (a signal handler
// can reach nothing but file-level state).
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The number of the signal that asked the run to end; 0 while none has
  // (or while no instance is installed).
  static int received();
  // The exit status of a run ended by it: 128 + its number.
  static int exitStatus() { return 128 + received(); }
  // A descriptor that becomes readable when a signal arrives (a waiting front-
  // end watches it); -1 without an instance.
  static int wakeFd();
  // Makes wakeFd readable without a signal (to let a watcher go).
  static void wake();
};

}  // namespace tapvue
