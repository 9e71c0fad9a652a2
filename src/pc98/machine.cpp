// The machine's console and keyboard paths and the poll rule.
#include "pc98/machine.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Carries keys and console text between the program and the front-end, and works out when the
// program is only polling. Blocking reads try the keyboard first and call waitInput when it has
// nothing, looking again after every return. The key sense, shift state and device calls do not
// block: they pass through poll, where takeIdle compares the work done since the previous poll.
// Reads and writes report through noteWork, which makes the next poll a busy one.
extern char** environ;

namespace pc98 {

Machine::Machine(Clock::Mode clockMode) : clock(clockMode) {
  console.onBell = [this] {
    if (host) host->bell(*this);
  };
  printer.onTrouble = [this](const std::string& trouble) {
    showHostMessage("printer: " + trouble);
  };
}

void Machine::waitInput(WaitKind kind) {
  // Without a front-end no key could ever arrive, so the throw is what gets the reading loops out.
  if (!host) throw HostExit{3};
  host->waitForInput(*this, kind);
}

bool Machine::takeIdle() {
  // Both sources must be quiet: the noteWork flag and the clock's work count. Both marks are then
  // renewed, so a call uses up the evidence and must happen once per poll.
  const bool idle = !workSinceLastPoll_ && clock.workDone() == workAtLastPoll_;
  workSinceLastPoll_ = false;
  workAtLastPoll_ = clock.workDone();
  return idle;
}

void Machine::poll(PollKind kind) {
  const bool idle = takeIdle();
  if (idle) clock.advance(1);
  if (host) {
    host->poll(*this, kind, idle);
  } else if (idle && clock.mode() == Clock::Mode::Real) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

uint8_t Machine::consoleGetChar() {
  return consoleRead(WaitKind::ConsoleInput);
}

std::optional<uint8_t> Machine::consoleGetCommand(HostEvent& event) {
  for (;;) {
    // Keys win over waiting desktop events; `event` is left untouched when a byte is returned.
    if (auto byte = keyboard.consoleTake()) {
      noteWork();
      return byte;
    }
    if (!hostEvents.empty()) {
      event = std::move(hostEvents.front());
      hostEvents.pop_front();
      noteWork();
      return std::nullopt;
    }
    waitInput(WaitKind::CommandKey);
  }
}

std::optional<std::string> Machine::takeDroppedFile() {
  for (auto it = hostEvents.begin(); it != hostEvents.end(); ++it) {
    if (it->kind != HostEvent::Kind::Drop) continue;
    std::string path = std::move(it->path);
    // Only the first drop goes; other events keep their order. The path is moved out beforehand
    // because erasing destroys the element.
    hostEvents.erase(it);
    return path;
  }
  return std::nullopt;
}

uint8_t Machine::consoleGetCharForEditor() {
  return consoleRead(WaitKind::EditInput);
}

uint8_t Machine::consoleRead(WaitKind kind) {
  // A program that reads the keyboard waits for no reply any more.
  aux.endReplyWait();
  for (;;) {
    if (auto byte = keyboard.consoleTake()) {
      noteWork();
      return *byte;
    }
    waitInput(kind);
  }
}

uint16_t Machine::biosKeyRead() {
  aux.endReplyWait();
  while (keyboard.biosEmpty()) waitInput(WaitKind::KeyboardBios);
  noteWork();
  return keyboard.biosTake();
}

int Machine::biosKeySense() {
  // Polling comes first so that a key the host delivers during the poll is already seen below.
  poll(PollKind::KeySense);
  return keyboard.biosEmpty() ? -1 : keyboard.biosPeek();
}

uint8_t Machine::biosShiftState() {
  poll(PollKind::ShiftState);
  return keyboard.shiftState;
}

void Machine::devicePoll() {
  poll(PollKind::Device);
}

std::string Machine::readLine(int limit) {
  aux.endReplyWait();
  std::string line;
  // The byte after a first byte of a double-byte character is its second,
  // whatever its value; a character that does not fit goes as a whole.
  bool expectTrail = false;
  bool dropTrail = false;
  for (;;) {
    std::optional<uint8_t> byte = keyboard.consoleTake();
    if (!byte) {
      waitInput(WaitKind::LineInput);
      continue;
    }
    const uint8_t c = *byte;
    noteWork();
    if (c == 0x0D) {
      consoleWrite(std::string_view("\r\n"));
      return line;
    }
    if (c == 0x08) {
      expectTrail = dropTrail = false;
      if (!line.empty()) {
        // A double-byte character goes as a whole.
        size_t cut = line.size() - 1;
        size_t i = 0;
        // The scan runs from the start because a second byte can look like a first byte or like
        // ASCII. For 41 83 5C it steps 0, 1, 3, so the cut is 1 and two bytes go, with two columns
        // wiped.
        while (i < line.size()) {
          const size_t len = isLead(static_cast<uint8_t>(line[i])) && i + 1 < line.size() ? 2 : 1;
          if (i + len == line.size()) cut = i;
          i += len;
        }
        const size_t removed = line.size() - cut;
        line.resize(cut);
        for (size_t k = 0; k < removed; ++k) consoleWrite(std::string_view("\x08 \x08"));
      }
      continue;
    }
    if (c == 0x03) {
      // CTRL-C in a line read ends it empty, as a cancelled line.
      consoleWrite(std::string_view("^C\r\n"));
      return std::string();
    }
    if (c < 0x20) {
      expectTrail = dropTrail = false;
      continue;
    }
    if (expectTrail) {
      expectTrail = false;
      if (dropTrail) {
        dropTrail = false;
        continue;
      }
    } else if (isLead(c)) {
      expectTrail = true;
      // With limit 5 and 4 bytes held, a pair is refused (4 + 2 > 5) while a single byte still
      // fits. An accepted first byte has room for its second, which therefore skips the limit
      // check.
      if (static_cast<int>(line.size()) + 2 > limit) {
        dropTrail = true;
        continue;
      }
    } else if (static_cast<int>(line.size()) >= limit) {
      continue;
    }
    line.push_back(static_cast<char>(c));
    consoleWrite(c);
  }
}

bool Machine::isLead(uint8_t b) {
  // These are the Shift JIS first-byte ranges; the gap between them holds the single-byte
  // katakana.
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

void Machine::consoleWrite(std::string_view bytes) {
  noteWork();
  if (consoleListener) consoleListener(bytes);
  console.write(bytes);
}

void Machine::consoleWrite(uint8_t byte) {
  noteWork();
  // The view points at this call's parameter, so a listener must copy the byte to keep it.
  if (consoleListener) consoleListener(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  console.write(byte);
}

std::optional<std::string> Machine::environmentValue(std::string_view name) const {
  for (const std::string& entry : environment) {
    // The size test keeps the '=' lookup in range, and that lookup stops PATH from matching
    // PATHEXT=. An entry "NAME=" gives an empty string, not nullopt.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

void Machine::loadHostEnvironment() {
  environment.clear();
  bool haveComspec = false;
  for (char** e = environ; e && *e; ++e) {
    environment.emplace_back(*e);
    if (std::strncmp(*e, "COMSPEC=", 8) == 0) haveComspec = true;
  }
  // A DOS system always has a command interpreter: the user's shell stands in.
  if (!haveComspec) {
    const char* shell = std::getenv("SHELL");
    environment.emplace_back(std::string("COMSPEC=") + (shell && *shell ? shell : "/bin/sh"));
  }
}

}  // namespace pc98
