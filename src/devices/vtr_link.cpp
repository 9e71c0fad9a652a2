// The video tape recorder link: CVC commands to the tape recorder's controller
// over the serial line (DOS handle 3), with their acknowledgements, the end of
// an operation, and the tape position read back. Every wait polls: the serial
// input status, the recorder driver's countdown and the keyboard (CTRL-C ends
// any wait), so that a dead deck never holds the program.
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/devices.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"
#include "program.h"

namespace tapvue {

namespace {

// Ticks allowed for an acknowledgement line and for each byte of a line.
constexpr int kReplyTicks = 100;
// A line that runs this long without a CR is not a reply of the deck.
constexpr int kLongestLine = 255;
// Below three seconds into the tape there is no picture to go to.
constexpr int32_t kFirstPlayableTime = 300;

constexpr const char* kDigitCommands[10] = {"ST", "SL-", "PS",  "SL+", "RW",
                                            "PL", "FF",  "RW0", "ST",  "FF0"};

constexpr const char* kDeckMessage = "テープデッキは正常ですか？";

// INT 21h 4406h on handle 3: is a reply byte waiting?
bool auxInputWaiting(Program& p) {
  p.machine.devicePoll();
  return p.machine.aux.inputReady();
}

// INT 21h 3Fh on handle 3, one byte.
int auxReadByte(Program& p) {
  const int byte = p.machine.aux.readByte();
  if (byte >= 0) p.machine.noteWork();
  return byte;
}

bool lineIs(const char* line, const char* text) {
  return std::strcmp(line, text) == 0;
}

// The signed decimal number after a two-letter prefix of a whole reply line
// (leading blanks and a sign allowed, as formatted input reads it); false when
// the line is not whole or has no digits there.
bool numberAfter(const char* line, const char* prefix, int32_t& value) {
  if (std::strncmp(line, prefix, 2) != 0 || !std::strchr(line, '\r')) return false;
  const char* s = line + 2;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  // The buffer holds at most six digits here, so the value cannot overflow.
  int32_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + (*s - '0');
  value = negative ? -v : v;
  return true;
}

int32_t clampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

int breakCheck(Program& p) {
  if (keySense(p.machine) == -1) return 0;
  // Any other key typed meanwhile is dropped.
  return (keyRead(p.machine) & 0xFF) == 0x03 ? -1 : 0;
}

int auxWait(Program& p, int ticks) {
  driverCountdownStart(p.machine, ticks);
  for (;;) {
    if (driverCountdownState(p.machine) == 0) return -1;
    if (breakCheck(p) == -1) return -1;
    if (auxInputWaiting(p)) return 0;
  }
}

int auxReadLine(Program& p, char* buffer) {
  if (!auxInputWaiting(p)) return 0;
  int count = 0;
  int kept = 0;
  for (;;) {
    if (auxWait(p, kReplyTicks) == -1) return -1;
    const int byte = auxReadByte(p);
    if (byte < 0) continue;  // the status said yes but the byte went away
    ++count;
    // Only what fits before the zero byte is kept; the rest of an overlong
    // line is read and dropped, so that the next line starts in step.
    if (kept < VtrLink::kLineSize - 1) buffer[kept++] = static_cast<char>(byte);
    buffer[kept] = '\0';
    // A cut line keeps no CR, so it matches no reply and gives no number.
    if (byte == '\r') return count;
    if (count >= kLongestLine) return -1;
  }
}

int auxWaitLine(Program& p, char* buffer) {
  while (!auxInputWaiting(p)) {
    if (breakCheck(p) == -1) return -1;
  }
  return auxReadLine(p, buffer);
}

int vtrSend(Program& p, const char* command) {
  char out[32];
  const int n = std::snprintf(out, sizeof out, "%s\r", command);
  if (n <= 0 || n >= static_cast<int>(sizeof out)) return -1;
  p.machine.noteWork();
  if (p.machine.aux.write(reinterpret_cast<const uint8_t*>(out), n) != n) return -1;
  for (;;) {
    if (auxWait(p, kReplyTicks) == -1) return -1;
    if (auxReadLine(p, p.vtr.line) == -1) return -1;
    if (lineIs(p.vtr.line, "CP\r")) return 0;
  }
}

int vtrWaitDone(Program& p) {
  p.vtr.line[0] = '\0';
  for (;;) {
    if (breakCheck(p) == -1) return -1;
    if (auxReadLine(p, p.vtr.line) == -1) return -1;
    if (lineIs(p.vtr.line, "AO\r")) return 0;
  }
}

int vtrReadPosition(Program& p, int32_t& position) {
  char* line = p.vtr.line;
  line[0] = '\0';
  const auto deckFailed = [&p, line] {
    printFormat(p.machine, "テープデッキは正常ですか？ %s", line);
    return -1;
  };
  if (vtrSend(p, "DS0") == -1 || auxWaitLine(p, line) == -1) return deckFailed();
  if (!lineIs(line, "PLAY-PS\r")) {
    printFormat(p.machine, "テープを一時停止にしてコマンドを実行して下さい %s", line);
    return -1;
  }
  vtrWaitDone(p);

  int32_t seconds = 0;
  if (vtrSend(p, "RP0") == -1 || auxWaitLine(p, line) == -1) return deckFailed();
  if (!numberAfter(line, "PG", seconds)) return deckFailed();
  vtrWaitDone(p);

  int32_t frames = 0;
  if (vtrSend(p, "RF") == -1 || auxWaitLine(p, line) == -1) return deckFailed();
  if (!numberAfter(line, "FG", frames)) return deckFailed();
  // The "AO\r" of "RF" is left for the next command to skip.

  position = seconds * 100 + frames * 100 / 30;
  return 0;
}

int vtrKey(Program& p, int digit) {
  if (digit < 0 || digit > 9) return -1;
  if (vtrSend(p, kDigitCommands[digit]) == -1) {
    // The menu clears the text screen at once: the front-end keeps it.
    printPassingText(p.machine, kDeckMessage);
    return -1;
  }
  return 0;
}

void vtrJumpCommand(int32_t tapeTime, char* command, int size) {
  // Seconds past 32767 are sent whole: the command is decimal text, and a
  // wrapped number would send the tape somewhere else.
  const int32_t seconds = tapeTime / 100;
  const int32_t frames = (tapeTime % 100) * 30 / 100;
  std::snprintf(command, static_cast<size_t>(size), "JP%d:%d", static_cast<int>(seconds),
                static_cast<int>(frames));
}

void vtrPlayAt(Program& p, int32_t time) {
  if (keyShiftState(p.machine) & 0x01) {
    int32_t position = 0;
    if (vtrReadPosition(p, position) == -1) {
      conGetChar(p.machine);  // time to read the message
      return;
    }
    p.vtr.tapeOffset = clampToInt32(int64_t{position} - time);
    return;
  }
  const int64_t t = int64_t{time} + p.vtr.tapeOffset;
  if (t < kFirstPlayableTime) {
    printPassingText(p.machine, "\n対応するビデオ記録が有りませんので無視します");
    return;
  }
  char command[32];
  vtrJumpCommand(clampToInt32(t), command, sizeof command);
  vtrSend(p, command);
  // Shown while the deck works; the menu clears the text screen once it has
  // ended, which a quick deck does at once: the front-end keeps the line.
  const std::string running = std::string("\nＣＶＣコマンド ") + command + " を実行中です";
  printPassingText(p.machine, running);
  vtrWaitDone(p);
}

}  // namespace tapvue
