// Helpers of the device tests: a fresh machine and program, a front-end that
// types keys (at once when the program blocks, or after a number of idle polls
// while it waits on a device), a scripted tape recorder controller on the far
// end of the serial line's pseudo-terminal, and the console output collected.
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

// A key typed by the fake front-end: at a blocking read, or at the idle poll
// numbered `atIdlePoll` (counted from the start) when that is not negative.
struct TypedKey {
  uint8_t number;
  uint8_t shift = 0;
  int atIdlePoll = -1;
};

constexpr uint8_t kKeyC = 0x2B;  // the key of "c" (CTRL-C with CTRL held)
constexpr uint8_t kKeyN = 0x2E;
constexpr uint8_t kKeyQ = 0x10;
constexpr uint8_t kKeyY = 0x15;
inline TypedKey ctrlC(int atIdlePoll = -1) {
  return TypedKey{kKeyC, pc98::kCtrl, atIdlePoll};
}
inline TypedKey digitKey(int d, int atIdlePoll = -1) {
  return TypedKey{static_cast<uint8_t>(d == 0 ? 0x0A : d), 0, atIdlePoll};
}

// One exchange of the scripted controller: once `expect` has come (appended to
// what came before), `reply` is sent.
struct PeerStep {
  std::string expect;
  std::string reply;
};

class FakeHost : public pc98::Host {
 public:
  std::deque<TypedKey> keys;
  std::vector<PeerStep> steps;
  size_t nextStep = 0;
  std::string received;  // every byte the program sent to the controller
  int peerFd = -1;
  int idlePolls = 0;
  bool scriptBroken = false;
  // Far more idle polls than any wait of these tests needs: a program that
  // polls on past it would hang without this end.
  static constexpr int kIdlePollLimit = 200000;

  void waitForInput(pc98::Machine& m, pc98::WaitKind) override {
    if (keys.empty()) throw pc98::HostExit{3};
    const TypedKey k = keys.front();
    keys.pop_front();
    m.keyboard.pressKey(k.number, k.shift);
  }

  void poll(pc98::Machine& m, pc98::PollKind kind, bool idle) override {
    if (peerFd >= 0) serve(m, kind == pc98::PollKind::Device);
    if (!idle) return;
    ++idlePolls;
    if (!keys.empty() && keys.front().atIdlePoll >= 0 && idlePolls >= keys.front().atIdlePoll) {
      const TypedKey k = keys.front();
      keys.pop_front();
      m.keyboard.pressKey(k.number, k.shift);
    }
    if (idlePolls > kIdlePollLimit) throw pc98::HostExit{4};
  }

  void bell(pc98::Machine&) override {}
  void waitForChild(pc98::Machine&, int, int) override {}

 private:
  void drain() {
    char chunk[256];
    ssize_t n;
    while ((n = ::read(peerFd, chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<size_t>(n));
    }
  }

  // The controller answers the commands of its script in order. At a device
  // poll with nothing left for the program to read, the command the script
  // expects next must be on its way: wait for it (without spinning), so that
  // the pseudo-terminal's delivery time never decides a test.
  void serve(pc98::Machine& m, bool devicePoll) {
    drain();
    while (nextStep < steps.size() && !scriptBroken) {
      const PeerStep& step = steps[nextStep];
      if (received.size() < consumed_ + step.expect.size()) {
        if (!devicePoll || m.aux.inputReady()) return;
        pollfd p{peerFd, POLLIN, 0};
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
        EXPECT_EQ(::write(peerFd, step.reply.data(), step.reply.size()),
                  static_cast<ssize_t>(step.reply.size()));
        pollfd p{m.aux.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 3000), 1) << "the reply did not reach the line";
      }
    }
  }

  size_t consumed_ = 0;
};

struct Rig {
  pc98::Machine machine;
  Program p{machine};
  FakeHost host;
  std::string console;  // the console output, as the messages are written
  std::function<void(uint8_t)> collect_ = testsupport::collectMessages(console);

  Rig() {
    machine.host = &host;
    machine.consoleListener = [this](std::string_view bytes) {
      for (char c : bytes) collect_(static_cast<uint8_t>(c));
    };
  }
  ~Rig() {
    if (host.peerFd >= 0) ::close(host.peerFd);
  }

  // Connects the scripted controller through a pseudo-terminal pair.
  void connectPeer(std::vector<PeerStep> steps) {
    std::string error;
    ASSERT_TRUE(machine.aux.configure("pty", error)) << error;
    host.peerFd = ::open(machine.aux.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host.peerFd, 0);
    host.steps = std::move(steps);
  }

  bool saw(std::string_view utf8) const {
    return console.find(pc98::toSjis(utf8)) != std::string::npos;
  }
};

}  // namespace tapvue::devicestest
