// Shift-JIS conversions through glibc's iconv (CP932, with the PC-9801's yen
// sign at 5Ch). The program's own texts are written in UTF-8 in the source and
// converted once on their way to the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc98 {

// UTF-8 to Shift-JIS. Characters without a Shift-JIS form become "?".
std::string toSjis(std::string_view utf8);
// Shift-JIS to UTF-8; 5Ch becomes the yen sign, invalid bytes U+FFFD.
std::string sjisToUtf8(std::string_view sjis);
// One Shift-JIS character (a byte, or lead << 8 | trail) to a code point.
char32_t sjisToCodePoint(uint16_t code);
// First byte of a double-byte character (81h-9Fh, E0h-FCh).
inline bool isSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace pc98
