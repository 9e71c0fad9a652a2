// STUB: to be replaced.
#include "pc98/keyboard.h"
namespace pc98 {
uint8_t keyCharacter(uint8_t, uint8_t) { return 0; }
int keyDefinitionNumber(uint8_t, uint8_t) { return 0; }
Keyboard::Keyboard() {}
void Keyboard::pressKey(uint8_t keyNumber, uint8_t shift) {
  bios_.push_back(static_cast<uint16_t>(keyNumber << 8 | keyCharacter(keyNumber, shift)));
}
void Keyboard::typeConsoleBytes(const std::string& bytes) {
  for (char c : bytes) console_.push_back(static_cast<uint8_t>(c));
}
uint16_t Keyboard::biosTake() {
  const uint16_t c = bios_.front();
  bios_.pop_front();
  return c;
}
std::optional<uint8_t> Keyboard::consoleTake() {
  if (!console_.empty()) {
    const uint8_t b = console_.front();
    console_.pop_front();
    return b;
  }
  if (bios_.empty()) return std::nullopt;
  return static_cast<uint8_t>(biosTake() & 0xFF);
}
void Keyboard::readDefinition(int, uint8_t*) const {}
void Keyboard::setDefinition(int, const uint8_t*) {}
}  // namespace pc98
