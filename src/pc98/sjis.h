// Shift-JIS conversions as glibc's iconv makes them (CP932, with the PC-9801's
// yen sign at 5Ch), from tables made with it when the program is built. The program's own
// texts are written in UTF-8 in the source and converted once on their way
// to the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc98/utf8.h"

namespace pc98 {

// UTF-8 to Shift-JIS. Characters without a Shift-JIS form, and bytes that are
// not UTF-8, become "?".
std::string toSjis(std::string_view utf8);
// Shift-JIS to UTF-8; 5Ch becomes the yen sign, invalid bytes U+FFFD (a lone
// first byte of a double-byte character at the end too).
std::string sjisToUtf8(std::string_view sjis);
// One Shift-JIS character (a byte, or lead << 8 | trail) to a code point;
// U+FFFD when it has none.
char32_t sjisToCodePoint(uint16_t code);
// First byte of a double-byte character (81h-9Fh, E0h-FCh).
inline bool isSjisLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// Second byte of a double-byte character (40h-7Eh, 80h-FCh).
inline bool isSjisTrail(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Decodes many characters, for callers that convert a whole screen at a
// time. (It holds nothing: the conversion is a look into a table.)
class SjisDecoder {
 public:
  SjisDecoder();
  ~SjisDecoder();
  SjisDecoder(const SjisDecoder&) = delete;
  SjisDecoder& operator=(const SjisDecoder&) = delete;

  // As sjisToCodePoint.
  char32_t decode(uint16_t code);
};

}  // namespace pc98
