// Shared helpers of the tests.
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Processes whose command line holds the text, as they stand now.
int processesNowWith(const std::string& text) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    // Read with plain reads: a process that ends meanwhile fails the read
    // (ESRCH), which a stream buffer would throw for.
    std::string cmdline;
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      cmdline.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // The kernel ends each argument with a zero byte. As blanks, they let a text such as "sleep
    // 100" match across two arguments.
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(text) != std::string::npos) ++found;
  }
  return found;
}

}  // namespace

int processesWith(const std::string& text) {
  int found = processesNowWith(text);
  // Returns at the first count of zero. A process that stays costs 100 sleeps of 20 ms, about 2
  // seconds, and is then still in the count.
  for (int waited = 0; found > 0 && waited < 2000; waited += 20) {
    ::usleep(20 * 1000);
    found = processesNowWith(text);
  }
  return found;
}

void ScriptedHost::typeNext(pc98::Machine& machine) {
  // Needs a script that is not empty. The input is copied because the pop destroys the original,
  // and it is gone from the script before a callback runs.
  const Input in = script.front();
  script.pop_front();
  if (onInput) onInput(machine, in);
  if (in.act) {
    in.act(machine);
  } else if (in.key >= 0) {
    machine.keyboard.pressHeldKey(static_cast<uint8_t>(in.key), in.held);
  } else {
    machine.keyboard.typeConsoleBytes(in.bytes);
  }
}

void ScriptedHost::waitForInput(pc98::Machine& machine, pc98::WaitKind) {
  ++waits;
  if (onWait) onWait(machine);
  // Input left over, or typed by onWait just now, is read first, so an empty script ends the run
  // only when the console is empty too.
  if (!machine.keyboard.consoleEmpty()) return;
  if (script.empty()) throw pc98::HostExit{3};
  typeNext(machine);
}

void ScriptedHost::poll(pc98::Machine& machine, pc98::PollKind kind, bool idle) {
  if (onPoll) onPoll(machine, kind, idle);
  if (idle && ++idlePolls > kIdlePollLimit) throw pc98::HostExit{4};
  if (kind == pc98::PollKind::ShiftState && !shiftStates.empty()) {
    machine.keyboard.shiftState = shiftStates.front();
    shiftStates.pop_front();
    return;
  }
  // idlePolls is never reset, so an input that reaches the front after its number has passed is
  // typed at the next idle poll.
  if (idle && !script.empty() && script.front().atIdlePoll >= 0 &&
      idlePolls >= script.front().atIdlePoll) {
    typeNext(machine);
  }
  if (kind != pc98::PollKind::KeySense) return;
  ++keyPolls;
  // Turns the delay into a fixed tick once: with 5 set at tick 100, the input is due from tick
  // 105. Clearing the delay keeps later polls from moving that tick on.
  if (deliverAfterTicks >= 0) {
    deliverAtTick_ = machine.clock.now() + deliverAfterTicks;
    firstPollWork = machine.clock.workDone();
    deliverAfterTicks = -1;
  }
  // While this is false, a due tick or poll number stays set and takes effect at a later key poll.
  const bool ready = !script.empty() && shiftStates.empty() && machine.keyboard.consoleEmpty();
  if (ready && deliverAtTick_ >= 0 && machine.clock.now() >= deliverAtTick_) {
    deliverAtTick_ = -1;
    typeNext(machine);
  } else if (ready && deliverAtPoll >= 0 && keyPolls >= deliverAtPoll) {
    deliverAtPoll = -1;
    typeNext(machine);
  } else if (ready && (script.front().atPoll || (typeAtKeyPolls && idle))) {
    typeNext(machine);
  }
}

void ScriptedHost::waitForChild(pc98::Machine& machine, int childFd, int ticks) {
  if (++childWaits > kChildWaitLimit) throw pc98::HostExit{5};
  if (onWait) onWait(machine);
  if (!script.empty()) {
    typeNext(machine);
    return;
  }
  // One tick counts as 10 ms here; output from the child ends the wait early.
  pollfd p{childFd, POLLIN, 0};
  ::poll(&p, 1, ticks * 10);
}

}  // namespace testsupport
