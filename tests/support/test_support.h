// Shared helpers of the tests.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc98/machine.h"

namespace testsupport {

// The key of a letter, digit or sign (0xFF for none): the keyboard's own map
// of characters to keys, for typing them and for writing them into
// recordings.
inline uint8_t letterKey(char c) {
  uint8_t key = 0xFF;
  uint8_t held = 0;
  pc98::keyForCharacter(static_cast<unsigned char>(c), key, held);
  return key;
}

// Processes whose command line holds the text, once those that were killed
// have had a moment to go (a killed process keeps its command line until the
// kernel has ended it).
int processesWith(const std::string& text);

// A front-end that types a script of inputs when the program waits for them
// and ends the run (HostExit 3) when it waits with the script used up. An
// input is typed at the next blocking read, or earlier where it or the host
// says so: at a key poll (a key pressed while a message waits without
// reading it, or while a command runs), at an idle poll of a given number
// (while the program waits on a device). While a child program runs, each
// wait types the next input, or waits on the child's terminal as a real
// front-end does. It counts the waits, the key polls, the idle polls and the
// bells, and ends a program that waits on by polling far longer than any
// test needs (HostExit 4) or that keeps a child waited for (HostExit 5).
class ScriptedHost : public pc98::Host {
 public:
  // One input: console bytes (as a front-end processor or a line typed at a
  // prompt gives them, key definitions left out), or a key pressed with keys
  // held over the locks (SHIFT, CTRL, GRPH, kana), which the shift state
  // shows while the program reads it; or anything else done to the machine.
  struct Input {
    std::string bytes;
    int key = -1;  // a key number, or -1 for the bytes
    uint8_t held = 0;
    std::function<void(pc98::Machine&)> act;  // when set, done instead
    bool atPoll = false;                      // typed at any key poll too
    int atIdlePoll = -1;  // typed at the idle poll of this number (counted from the start)

    Input() = default;
    // Bytes, given as text: not explicit, so that a script reads as a list of
    // the texts typed.
    Input(std::string text) : bytes(std::move(text)) {}
    Input(const char* text) : bytes(text) {}
  };
  // A key pressed with keys held.
  static Input key(uint8_t number, uint8_t held = 0) {
    Input in;
    in.key = number;
    in.held = held;
    return in;
  }

  std::deque<Input> script;
  // Every input is typed at an idle key poll too (the program waits for a key
  // by polling).
  bool typeAtKeyPolls = false;
  // The shift-key state reported at the next polls of it, one each; inputs
  // wait at key polls until these are used up.
  std::deque<uint8_t> shiftStates;
  // The key poll (counted in keyPolls) at which the next input is typed.
  int deliverAtPoll = -1;
  // From the next key poll on: the next input is typed by the first key poll
  // this many ticks later, as a key script's "{TICKS:N}" before a key.
  int deliverAfterTicks = -1;
  int64_t firstPollWork = -1;  // the work done when those ticks began

  int waits = 0;       // blocking reads
  int childWaits = 0;  // waits while a child program runs
  int keyPolls = 0;
  int idlePolls = 0;
  int bells = 0;
  static constexpr int kIdlePollLimit = 200000;
  static constexpr int kChildWaitLimit = 3000;

  // Runs at every wait, before the next input is typed (to look at the
  // machine while the program waits); what it types itself goes first.
  std::function<void(pc98::Machine&)> onWait;
  // Runs at every poll, before anything is typed (a device's far end).
  std::function<void(pc98::Machine&, pc98::PollKind, bool idle)> onPoll;
  // Runs as each input is typed, before it reaches the machine.
  std::function<void(pc98::Machine&, const Input&)> onInput;

  // Types the first input of the script.
  void typeNext(pc98::Machine& machine);

  void waitForInput(pc98::Machine& machine, pc98::WaitKind) override;
  void poll(pc98::Machine& machine, pc98::PollKind kind, bool idle) override;
  void bell(pc98::Machine&) override { ++bells; }
  void waitForChild(pc98::Machine& machine, int childFd, int ticks) override;
  // What the program hands to a front-end's status strip, kept in order.
  void viewChanged(pc98::Machine&, const pc98::ViewSnapshot& snapshot) override {
    snapshots.push_back(snapshot);
  }
  void passingMessage(pc98::Machine&, const std::string& text) override {
    passingMessages.push_back(text);
  }
  std::vector<pc98::ViewSnapshot> snapshots;
  std::vector<std::string> passingMessages;

 private:
  int64_t deliverAtTick_ = -1;
};

// A fresh folder that goes away with the test, to hold recordings and other
// files and to serve a machine as a DOS drive.
class TempDrive {
 public:
  TempDrive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tapvue-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempDrive() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

  // A file of these bytes (its folders made as needed); its host path.
  std::string file(const std::string& relative, const std::vector<uint8_t>& bytes = {}) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::string textFile(const std::string& relative, std::string_view text) {
    return file(relative, std::vector<uint8_t>(text.begin(), text.end()));
  }
  void folder(const std::string& relative) {
    std::filesystem::create_directories(root_ / relative);
  }

  // The folder as the machine's drive `letter`.
  void mount(pc98::Machine& machine, char letter = 'A') const {
    machine.dos.setDrive(letter, root_.string());
  }

  // A recording of the trailer kind without a trailer (3 zero bytes, the
  // units, 0000h) written as `name` on the drive mounted on `machine`, and
  // opened there: the DOS handle.
  int recording(pc98::Machine& machine, const std::vector<uint8_t>& units,
                const std::string& name = "REC.TQD", bool trailerLength = true) {
    std::vector<uint8_t> bytes = {0, 0, 0};
    bytes.insert(bytes.end(), units.begin(), units.end());
    if (trailerLength) bytes.insert(bytes.end(), {0, 0});
    file(name, bytes);
    mount(machine);
    const int handle = machine.dos.open("A:\\" + name, pc98::Dos::kRead);
    if (handle <= 0) throw std::runtime_error("cannot open the recording " + name);
    return handle;
  }

 private:
  std::filesystem::path root_;
};

// Collects the bytes written to the console into `out` as the messages are
// written in the program: standard output puts a CR before every line feed
// (a text-mode stream), and that CR is left out here, so that expectations
// read "\n" where the program's texts say "\n". The CR LF itself is tested
// with the console services.
inline std::function<void(uint8_t)> collectMessages(std::string& out) {
  return [&out](uint8_t b) {
    if (b == '\n' && !out.empty() && out.back() == '\r') out.pop_back();
    out.push_back(static_cast<char>(b));
  };
}

}  // namespace testsupport
