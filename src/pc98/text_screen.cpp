// STUB: to be replaced.
#include "pc98/text_screen.h"
namespace pc98 {
void TextScreen::clear() {}
void TextScreen::scrollUp() {}
void Console::write(uint8_t byte) {
  if (onByte) onByte(byte);
  if (byte == 7 && onBell) onBell();
}
void Console::execute(uint8_t) {}
void Console::putCharacter(uint16_t, bool) {}
void Console::runSequence(uint8_t) {}
}  // namespace pc98
