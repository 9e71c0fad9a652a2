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
#include <vector>

#include "pc98/machine.h"

namespace testsupport {

// Processes whose command line holds the text, once those that were killed
// have had a moment to go (a killed process keeps its command line until the
// kernel has ended it).
int processesWith(const std::string& text);

// A front-end that answers each blocking read with the next scripted console
// bytes (as typed through console input, key definitions left out) and ends
// the run (HostExit 3) when the script is used up. It counts the waits and
// the bells.
class ScriptedHost : public pc98::Host {
 public:
  std::deque<std::string> script;
  int waits = 0;
  int bells = 0;
  // Runs at every wait, before the next bytes are typed (to look at the
  // machine while the program waits); what it types itself goes first.
  std::function<void(pc98::Machine&)> onWait;

  void waitForInput(pc98::Machine& machine, pc98::WaitKind) override {
    ++waits;
    if (onWait) onWait(machine);
    if (!machine.keyboard.consoleEmpty()) return;
    if (script.empty()) throw pc98::HostExit{3};
    machine.keyboard.typeConsoleBytes(script.front());
    script.pop_front();
  }
  void poll(pc98::Machine&, pc98::PollKind, bool) override {}
  void bell(pc98::Machine&) override { ++bells; }
  void waitForChild(pc98::Machine&, int, int) override { throw pc98::HostExit{3}; }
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
