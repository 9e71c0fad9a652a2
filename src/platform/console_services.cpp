// Console and keyboard services over the machine.
#include "platform/console_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace tapvue {

void conPutChar(pc98::Machine& m, uint8_t c) {
  m.consoleWrite(c);
}

void conPutString(pc98::Machine& m, std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\0') break;
    m.consoleWrite(static_cast<uint8_t>(c));
  }
}

uint8_t conGetChar(pc98::Machine& m) {
  return m.consoleGetChar();
}
int conGetCommand(pc98::Machine& m, pc98::HostEvent& event) {
  const auto byte = m.consoleGetCommand(event);
  return byte ? *byte : -1;
}
std::string takeDroppedFile(pc98::Machine& m) {
  return m.takeDroppedFile().value_or(std::string());
}
void statusShow(pc98::Machine& m, const pc98::ViewSnapshot& snapshot) {
  m.showStatus(snapshot);
}
void scrollPace(pc98::Machine& m, int rows) {
  m.paceScroll(rows);
}
uint8_t conGetCharWait(pc98::Machine& m) {
  return m.consoleGetCharForEditor();
}
uint16_t keyRead(pc98::Machine& m) {
  return m.biosKeyRead();
}
int keySense(pc98::Machine& m) {
  return m.biosKeySense();
}
uint8_t keyShiftState(pc98::Machine& m) {
  return m.biosShiftState();
}

void textClear(pc98::Machine& m) {
  m.noteWork();
  m.text.clear();
}

void graphicsShow(pc98::Machine& m) {
  m.noteWork();
  m.graphics.shown = true;
}

void graphicsHide(pc98::Machine& m) {
  m.noteWork();
  m.graphics.shown = false;
}

void keyDefRead(pc98::Machine& m, int keyNumber, uint8_t* buffer) {
  if (keyNumber <= 0 || keyNumber >= pc98::Keyboard::kDefinitions) return;
  m.keyboard.readDefinition(keyNumber, buffer);
}

void keyDefSet(pc98::Machine& m, int keyNumber, const uint8_t* string) {
  if (keyNumber <= 0 || keyNumber >= pc98::Keyboard::kDefinitions) return;
  // The string goes into a 16-byte work field: at most the key's field size,
  // up to its zero byte, the rest of that length zero.
  uint8_t field[16] = {};
  const int size = pc98::Keyboard::fieldSize(keyNumber);
  for (int i = 0; i < size && string[i] != 0; ++i) field[i] = string[i];
  m.keyboard.setDefinition(keyNumber, field);
}

// Standard output is a text-mode stream: every line feed reaches the console
// as CR LF, so that each message line starts in the first column. Single
// characters through conPutChar go as they are.
void printBytes(pc98::Machine& m, std::string_view sjis) {
  size_t from = 0;
  for (size_t i = 0; i < sjis.size(); ++i) {
    if (sjis[i] != '\n') continue;
    m.consoleWrite(sjis.substr(from, i - from));
    m.consoleWrite(std::string_view("\r\n"));
    from = i + 1;
  }
  m.consoleWrite(sjis.substr(from));
}

void printText(pc98::Machine& m, std::string_view utf8) {
  printBytes(m, pc98::toSjis(utf8));
}

void printPassingText(pc98::Machine& m, std::string_view utf8) {
  printText(m, utf8);
  // The line feeds that place it on the text screen mean nothing beside it.
  size_t from = utf8.find_first_not_of("\r\n");
  if (from == std::string_view::npos) return;
  const size_t to = utf8.find_last_not_of("\r\n");
  m.showPassingMessage(std::string(utf8.substr(from, to - from + 1)));
}

void printFormat(pc98::Machine& m, const char* utf8Format, ...) {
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
    printBytes(m, std::string_view(out.data(), static_cast<size_t>(n)));
  }
  va_end(args);
}

void bell(pc98::Machine& m) {
  m.consoleWrite(static_cast<uint8_t>(7));
}

bool scanInt(pc98::Machine& m, int& value) {
  const std::string line = m.readLine(127);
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

std::string scanWord(pc98::Machine& m, int limit) {
  const std::string line = m.readLine(127);
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t j = i;
  while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
  std::string word = line.substr(i, j - i);
  if (static_cast<int>(word.size()) > limit) word.resize(static_cast<size_t>(limit));
  return word;
}

void programExit(pc98::Machine&, int status) {
  throw pc98::ProgramExit{status};
}

}  // namespace tapvue
