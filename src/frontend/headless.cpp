// The headless front-end: plays the key script on the simulated clock.
#include "frontend/headless.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "frontend/run_end.h"
#include "frontend/status_strip.h"
#include "pc98/machine.h"

namespace tapvue {

HeadlessHost::HeadlessHost(std::vector<ScriptEvent> script, std::string shotsDir,
                           std::FILE* messages)
    : script_(std::move(script)), shotsDir_(std::move(shotsDir)), messages_(messages) {}

void HeadlessHost::typeKey(pc98::Machine& machine, const ScriptEvent& e) {
  if (e.kind == Kind::Sjis) {
    const char bytes[2] = {static_cast<char>(e.sjis >> 8), static_cast<char>(e.sjis & 0xFF)};
    machine.keyboard.typeConsoleBytes(std::string(bytes, 2));
  } else {
    machine.keyboard.pressHeldKey(e.keyNumber, e.held);
  }
  ticksWaiting_ = false;
  startStateSeen_ = false;
  passing_.clear();
}

bool HeadlessHost::deliverForRead(pc98::Machine& machine, bool stopAtSwitch) {
  while (next_ < script_.size()) {
    const ScriptEvent& e = script_[next_];
    switch (e.kind) {
      case Kind::LockCaps:
      case Kind::LockKana:
        machine.keyboard.toggleLock(e.kind == Kind::LockCaps ? pc98::kCaps : pc98::kKana);
        break;
      case Kind::LonePress:
        // Nobody polls it while the program reads: pressed and released.
        machine.keyboard.setLonePress(0);
        lonePressDown_ = false;
        break;
      case Kind::Shot:
        takeShot(machine, e.name);
        break;
      case Kind::Ticks:
        ticksWaiting_ = true;
        ticksDue_ = machine.clock.now() + e.ticks;
        break;
      case Kind::Switch:
        machine.driver.requestSwitch();
        if (stopAtSwitch) {
          ++next_;
          return true;
        }
        break;
      case Kind::Desktop:
        // The program waits: it takes the event if it waits at its command
        // prompt, and goes on to the next key otherwise.
        machine.hostEvents.push_back(e.desktop);
        ++next_;
        return true;
      case Kind::Key:
      case Kind::Sjis:
        // The program waits: the ticks asked for pass at once.
        if (ticksWaiting_) machine.clock.advance(ticksDue_ - machine.clock.now());
        typeKey(machine, e);
        ++next_;
        return true;
    }
    ++next_;
  }
  return false;
}

void HeadlessHost::waitForInput(pc98::Machine& machine, pc98::WaitKind kind) {
  // A stop signal: the script gives way to the answers that end the run.
  if (StopSignals::received() != 0) {
    answerWhileEnding(machine, kind, endingAnswers_, StopSignals::exitStatus());
    return;
  }
  if (!deliverForRead(machine)) endOfScript(machine);
}

void HeadlessHost::poll(pc98::Machine& machine, pc98::PollKind kind, bool idle) {
  if (StopSignals::received() != 0) {
    if (kind == pc98::PollKind::KeySense && machine.keyboard.biosEmpty()) {
      answerWhileEnding(machine, pc98::WaitKind::KeyboardBios, endingAnswers_,
                        StopSignals::exitStatus());
    }
    return;
  }
  // A program polling for a reply of a live line: one tick of real time for
  // the peer (less when a byte comes), whichever poll of its loop this is.
  if (idle && machine.aux.replyAwaited()) machine.aux.waitForInput(kLineWaitMs);
  if (kind == pc98::PollKind::ShiftState) {
    keyPolledLast_ = false;
    // The first look after a key sees the state before the presses and locks
    // that follow it in the script: a screen that takes that state as its
    // starting point (the special-key screens) then sees the first of them
    // as a change, as it sees a person's.
    if (!startStateSeen_) {
      startStateSeen_ = true;
      return;
    }
    if (next_ >= script_.size()) return;
    const ScriptEvent& e = script_[next_];
    if (e.kind == Kind::LonePress) {
      if (!lonePressDown_) {
        machine.keyboard.setLonePress(e.held);
        lonePressDown_ = true;
        return;
      }
      machine.keyboard.setLonePress(0);
      lonePressDown_ = false;
      ++next_;
    } else if (e.kind == Kind::LockCaps || e.kind == Kind::LockKana) {
      machine.keyboard.toggleLock(e.kind == Kind::LockCaps ? pc98::kCaps : pc98::kKana);
      ++next_;
    }
    return;
  }
  if (kind != pc98::PollKind::KeySense) return;
  // A program that idle-polls for a key without watching the shift state in
  // between will never see the presses and locks before the next key: they
  // take effect now, so that it is not kept waiting for ever.
  const bool passPresses = idle && keyPolledLast_;
  keyPolledLast_ = true;
  while (next_ < script_.size()) {
    const ScriptEvent& e = script_[next_];
    switch (e.kind) {
      case Kind::Shot:
        // Only a program that waits has its picture taken.
        if (!idle) return;
        takeShot(machine, e.name);
        break;
      case Kind::Ticks:
        ticksWaiting_ = true;
        ticksDue_ = machine.clock.now() + e.ticks;
        break;
      case Kind::Switch:
        machine.driver.requestSwitch();
        break;
      case Kind::Desktop:
        machine.hostEvents.push_back(e.desktop);
        break;
      case Kind::LockCaps:
      case Kind::LockKana:
        if (!passPresses) return;  // for the shift-state polls first
        machine.keyboard.toggleLock(e.kind == Kind::LockCaps ? pc98::kCaps : pc98::kKana);
        break;
      case Kind::LonePress:
        if (!passPresses) return;
        machine.keyboard.setLonePress(0);
        lonePressDown_ = false;
        break;
      case Kind::Key:
      case Kind::Sjis: {
        // One key at a time: a key not yet read is what the poll sees. Bytes
        // waiting for console input (a front-end processor's, the rest of a
        // key definition) are out of the poll's sight and hold nothing up.
        const bool due = ticksWaiting_ ? machine.clock.now() >= ticksDue_ : idle;
        if (due && machine.keyboard.biosEmpty()) {
          typeKey(machine, e);
          ++next_;
        }
        return;
      }
    }
    ++next_;
  }
  // A program that polls with nothing to do and no key waiting waits for a
  // key that the script will never type, unless it waits for a serial line
  // that still may answer.
  if (idle && !lonePressDown_ && machine.keyboard.biosEmpty()) {
    if (!machine.aux.replyAwaited()) endOfScript(machine);
    if (machine.aux.msSinceActivity() >= silentLineLimitMs_) endOfScript(machine, true);
  }
}

int64_t HeadlessHost::quietUntil(const pc98::Machine&) const {
  // What a busy key poll would come to first in the script.
  constexpr int64_t kNever = INT64_MAX;
  if (next_ >= script_.size()) return kNever;
  switch (script_[next_].kind) {
    case Kind::Shot:
    case Kind::LockCaps:
    case Kind::LockKana:
    case Kind::LonePress:
      return kNever;  // a busy poll stops there and changes nothing
    case Kind::Ticks:
    case Kind::Switch:
    case Kind::Desktop:
      return 0;  // the next poll takes it
    case Kind::Key:
    case Kind::Sjis:
      return ticksWaiting_ ? ticksDue_ : kNever;
  }
  return 0;
}

void HeadlessHost::waitForChild(pc98::Machine& machine, int childFd, int ticks) {
  // A stop signal: the child is hung up, so that the program goes on to end
  // through its own paths once it is gone.
  if (StopSignals::received() != 0) {
    machine.child.hangUp();
    if (childFd >= 0) {
      pollfd p{childFd, POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return;
  }
  // The child runs in real time: give it up to its ticks (at most a second)
  // to produce output before the next key is typed to it.
  if (childFd >= 0) {
    pollfd p{childFd, POLLIN, 0};
    const int ms = std::clamp(ticks, 1, 100) * 10;
    if (::poll(&p, 1, ms) > 0) return;
  }
  machine.clock.advance(ticks);
  if (!machine.keyboard.consoleEmpty()) return;  // the child has a key to take first
  // A switch request goes alone, so that the program can switch away before
  // the keys after it are typed.
  if (!deliverForRead(machine, true)) endOfScript(machine);
}

void HeadlessHost::finish(pc98::Machine& machine) {
  for (; next_ < script_.size(); ++next_) {
    if (script_[next_].kind == Kind::Shot) takeShot(machine, script_[next_].name);
  }
}

bool HeadlessHost::takeShot(const pc98::Machine& machine, const std::string& name) {
  if (!fontTried_) {
    fontTried_ = true;
    if (!font_.load() && messages_) {
      std::fprintf(messages_, "tapvue: GNU Unifont not found; pictures show no text glyphs\n");
    }
  }
  std::string error;
  const std::string base = shotsDir_.empty() ? name : shotsDir_ + "/" + name;
  const bool written = pc98::writePictures(machine, font_, base, error);
  if (!written) {
    picturesFailed_ = true;
    if (messages_) {
      std::fprintf(messages_, "tapvue: pictures %s not written: %s\n", name.c_str(), error.c_str());
    }
  }
  std::string status;
  for (const std::string& line : statusLines(snapshot_, machine.keyboard.shiftState,
                                             passing_.empty() ? message_ : passing_)) {
    status += line.substr(0, line.find_last_not_of(' ') + 1);
    status += '\n';
  }
  std::string statusError;
  if (!pc98::writeFileAnew(base + ".status.txt", status, statusError) && messages_) {
    std::fprintf(messages_, "tapvue: %s.status.txt not written\n", name.c_str());
  }
  shotsTaken_.push_back(name);
  return written;
}

void HeadlessHost::endOfScript(pc98::Machine& machine, bool silentLine) {
  const bool written = takeShot(machine, "end");
  const int status = written ? 3 : kOutputNotWritten;
  if (messages_) {
    if (silentLine) {
      std::fprintf(messages_,
                   "tapvue: the key script is used up and the serial line has been silent for "
                   "%g s while the program waits for a reply; pictures \"end\" %s, exit "
                   "status %d\n",
                   silentLineLimitMs_ / 1000.0, written ? "taken" : "could not be written", status);
    } else {
      std::fprintf(messages_,
                   "tapvue: the key script is used up and the program waits for a key; "
                   "pictures \"end\" %s, exit status %d\n",
                   written ? "taken" : "could not be written", status);
    }
    std::fflush(messages_);
  }
  throw pc98::HostExit{status};
}

}  // namespace tapvue
