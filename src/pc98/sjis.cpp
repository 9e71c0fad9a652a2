// STUB: to be replaced.
#include "pc98/sjis.h"
namespace pc98 {
std::string toSjis(std::string_view utf8) { return std::string(utf8); }
std::string sjisToUtf8(std::string_view sjis) { return std::string(sjis); }
char32_t sjisToCodePoint(uint16_t code) { return code; }
}  // namespace pc98
