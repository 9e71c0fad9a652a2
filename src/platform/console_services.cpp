// Console and keyboard services over the machine.
#include "platform/console_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc98/sjis.h"
#include "program.h"

namespace tapvue {

void conPutChar(Program& p, uint8_t c) {
  p.machine.consoleWrite(c);
}

void conPutString(Program& p, std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\0') break;
    p.machine.consoleWrite(static_cast<uint8_t>(c));
  }
}

uint8_t conGetChar(Program& p) {
  return p.machine.consoleGetChar();
}
int conGetCommand(Program& p, pc98::HostEvent& event) {
  const auto byte = p.machine.consoleGetCommand(event);
  return byte ? *byte : -1;
}
std::string takeDroppedFile(Program& p) {
  return p.machine.takeDroppedFile().value_or(std::string());
}
void statusShow(Program& p, const pc98::ViewSnapshot& snapshot) {
  p.machine.showStatus(snapshot);
}
void scrollPace(Program& p, int rows) {
  p.machine.paceScroll(rows);
}
uint8_t conGetCharWait(Program& p) {
  return p.machine.consoleGetCharForEditor();
}
uint16_t keyRead(Program& p) {
  return p.machine.biosKeyRead();
}
int keySense(Program& p) {
  return p.machine.biosKeySense();
}
uint8_t keyShiftState(Program& p) {
  return p.machine.biosShiftState();
}

void textClear(Program& p) {
  p.machine.noteWork();
  p.machine.text.clear();
}

void graphicsShow(Program& p) {
  p.machine.noteWork();
  p.machine.graphics.shown = true;
}

void graphicsHide(Program& p) {
  p.machine.noteWork();
  p.machine.graphics.shown = false;
}

void keyDefRead(Program& p, int keyNumber, uint8_t* buffer) {
  if (keyNumber <= 0 || keyNumber >= pc98::Keyboard::kDefinitions) return;
  p.machine.keyboard.readDefinition(keyNumber, buffer);
}

void keyDefSet(Program& p, int keyNumber, const uint8_t* string) {
  if (keyNumber <= 0 || keyNumber >= pc98::Keyboard::kDefinitions) return;
  // The string goes into a 16-byte work field: at most the key's field size,
  // up to its zero byte, the rest of that length zero.
  uint8_t field[16] = {};
  const int size = pc98::Keyboard::fieldSize(keyNumber);
  for (int i = 0; i < size && string[i] != 0; ++i) field[i] = string[i];
  p.machine.keyboard.setDefinition(keyNumber, field);
}

// Standard output is a text-mode stream: every line feed reaches the console
// as CR LF, so that each message line starts in the first column. Single
// characters through conPutChar go as they are.
void printBytes(Program& p, std::string_view sjis) {
  size_t from = 0;
  for (size_t i = 0; i < sjis.size(); ++i) {
    if (sjis[i] != '\n') continue;
    p.machine.consoleWrite(sjis.substr(from, i - from));
    p.machine.consoleWrite(std::string_view("\r\n"));
    from = i + 1;
  }
  p.machine.consoleWrite(sjis.substr(from));
}

void printText(Program& p, std::string_view utf8) {
  printBytes(p, pc98::toSjis(utf8));
}

void printFormat(Program& p, const char* utf8Format, ...) {
  const std::string format = pc98::toSjis(utf8Format);
  va_list args;
  va_start(args, utf8Format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  if (n > 0) {
    std::vector<char> out(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format.c_str(), args);
    printBytes(p, std::string_view(out.data(), static_cast<size_t>(n)));
  }
  va_end(args);
}

void bell(Program& p) {
  p.machine.consoleWrite(static_cast<uint8_t>(7));
}

bool scanInt(Program& p, int& value) {
  const std::string line = p.machine.readLine(127);
  // As scanf "%d": blanks, an optional sign, then digits.
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
  int64_t v = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + (line[i++] - '0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

std::string scanWord(Program& p, int limit) {
  const std::string line = p.machine.readLine(127);
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t j = i;
  while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
  std::string word = line.substr(i, j - i);
  if (static_cast<int>(word.size()) > limit) word.resize(static_cast<size_t>(limit));
  return word;
}

void programExit(Program&, int status) {
  throw pc98::ProgramExit{status};
}

}  // namespace tapvue
