// Helpers of the device tests: a fresh machine and program, the scripted
// front-end typing keys (at once when the program blocks, or after a number of
// idle polls while it waits on a device), a scripted tape recorder controller
// on the far end of the serial line's pseudo-terminal, and the console output
// collected.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "program.h"
#include "support/test_support.h"

namespace tapvue::devicestest {

// A key typed by the scripted front-end: at a blocking read, or at the idle
// poll numbered `atIdlePoll` (counted from the start) when that is not
// negative. It is pressed under `shift` and leaves the shift state that the
// keyboard reports as the test sets it.
struct TypedKey {
  uint8_t number;
  uint8_t shift = 0;
  int atIdlePoll = -1;

  operator testsupport::ScriptedHost::Input() const {
    testsupport::ScriptedHost::Input in;
    in.act = [number = number, shift = shift](pc98::Machine& m) {
      m.keyboard.pressKey(number, shift);
    };
    in.atIdlePoll = atIdlePoll;
    return in;
  }
};

inline const uint8_t kKeyC = testsupport::letterKey('c');  // CTRL-C with CTRL held
inline const uint8_t kKeyN = testsupport::letterKey('n');
inline const uint8_t kKeyQ = testsupport::letterKey('q');
inline const uint8_t kKeyY = testsupport::letterKey('y');
inline TypedKey ctrlC(int atIdlePoll = -1) {
  return TypedKey{kKeyC, pc98::kCtrl, atIdlePoll};
}
inline TypedKey digitKey(int d, int atIdlePoll = -1) {
  return TypedKey{testsupport::letterKey(static_cast<char>('0' + d)), 0, atIdlePoll};
}

// One exchange of the scripted controller: once `expect` has come (appended to
// what came before), `reply` is sent.
struct PeerStep {
  std::string expect;
  std::string reply;
};

// The controller answers the commands of its script in order, at the
// front-end's polls.
class ScriptedPeer {
 public:
  std::vector<PeerStep> steps;
  size_t nextStep = 0;
  std::string received;  // every byte the program sent to the controller
  int fd = -1;
  bool scriptBroken = false;

  // At a device poll with nothing left for the program to read, the command
  // the script expects next must be on its way: wait for it (without
  // spinning), so that the pseudo-terminal's delivery time never decides a
  // test.
  void serve(pc98::Machine& m, bool devicePoll) {
    drain();
    while (nextStep < steps.size() && !scriptBroken) {
      const PeerStep& step = steps[nextStep];
      if (received.size() < consumed_ + step.expect.size()) {
        if (!devicePoll || m.aux.inputReady()) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) != 1) {
          scriptBroken = true;
          ADD_FAILURE() << "the controller waited in vain for " << step.expect;
          return;
        }
        drain();
        continue;
      }
      if (received.compare(consumed_, step.expect.size(), step.expect) != 0) {
        scriptBroken = true;
        ADD_FAILURE() << "the controller expected " << step.expect << " but got "
                      << received.substr(consumed_);
        return;
      }
      consumed_ += step.expect.size();
      ++nextStep;
      if (!step.reply.empty()) {
        EXPECT_EQ(::write(fd, step.reply.data(), step.reply.size()),
                  static_cast<ssize_t>(step.reply.size()));
        pollfd p{m.aux.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 3000), 1) << "the reply did not reach the line";
      }
    }
  }

 private:
  void drain() {
    char chunk[256];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<size_t>(n));
    }
  }

  size_t consumed_ = 0;
};

struct Rig {
  pc98::Machine machine;
  Program p{machine};
  testsupport::ScriptedHost host;
  ScriptedPeer peer;
  std::string console;  // the console output, as the messages are written
  std::function<void(uint8_t)> collect_ = testsupport::collectMessages(console);

  Rig() {
    machine.host = &host;
    host.onPoll = [this](pc98::Machine& m, pc98::PollKind kind, bool) {
      if (peer.fd >= 0) peer.serve(m, kind == pc98::PollKind::Device);
    };
    machine.consoleListener = [this](std::string_view bytes) {
      for (char c : bytes) collect_(static_cast<uint8_t>(c));
    };
  }
  ~Rig() {
    if (peer.fd >= 0) ::close(peer.fd);
  }

  // Connects the scripted controller through a pseudo-terminal pair.
  void connectPeer(std::vector<PeerStep> steps) {
    std::string error;
    ASSERT_TRUE(machine.aux.configure("pty", error)) << error;
    peer.fd = ::open(machine.aux.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer.fd, 0);
    peer.steps = std::move(steps);
  }

  bool saw(std::string_view utf8) const {
    return console.find(pc98::toSjis(utf8)) != std::string::npos;
  }
};

}  // namespace tapvue::devicestest
