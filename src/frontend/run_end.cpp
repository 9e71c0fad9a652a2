// Ending a run from outside: the answers that take the program down its own
// paths, and the stop signals that ask for it.
#include "frontend/run_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "pc98/keyboard.h"
#include "pc98/machine.h"

namespace tapvue {

void answerWhileEnding(pc98::Machine& m, pc98::WaitKind kind, int& answersGiven, int status) {
  if (++answersGiven > kMaxEndingAnswers) throw pc98::HostExit{status};
  switch (kind) {
    case pc98::WaitKind::ConsoleInput:
    case pc98::WaitKind::CommandKey:
      m.keyboard.typeConsoleBytes(answersGiven % 2 ? "\x03" : "q");
      break;
    case pc98::WaitKind::LineInput:
    case pc98::WaitKind::EditInput:
      // A line read or edited is taken as it stands: an output file's
      // trailer gets the proposed title.
      m.keyboard.typeConsoleBytes("\r");
      break;
    case pc98::WaitKind::KeyboardBios:
      m.keyboard.pressKey(pc98::keynum::kEsc, 0);
      break;
  }
}

namespace {

// What the handler can reach: a signal handler has no other way to tell the
// program. Written only by the handler and by StopSignals.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t gReceived = 0;
int gWakePipe[2] = {-1, -1};
struct sigaction gPrevious[3];

void onStopSignal(int number) {
  const int saved = errno;
  if (gReceived == 0) gReceived = number;
  // A second signal ends the process at once.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : kStopSignals) sigaction(s, &dfl, nullptr);
  if (gWakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gWakePipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  gReceived = 0;
  if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  struct sigaction act {};
  act.sa_handler = onStopSignal;
  sigemptyset(&act.sa_mask);
  // System calls under way go on; the run notices at its next wait or poll.
  act.sa_flags = SA_RESTART;
  for (size_t i = 0; i < 3; ++i) sigaction(kStopSignals[i], &act, &gPrevious[i]);
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < 3; ++i) sigaction(kStopSignals[i], &gPrevious[i], nullptr);
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignals::received() {
  return gReceived;
}

int StopSignals::wakeFd() {
  return gWakePipe[0];
}

void StopSignals::wake() {
  if (gWakePipe[1] < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(gWakePipe[1], &byte, 1);
}

}  // namespace tapvue
