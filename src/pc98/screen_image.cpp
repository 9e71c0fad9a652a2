// STUB: to be replaced.
#include "pc98/screen_image.h"
#include "pc98/machine.h"
namespace pc98 {
uint32_t digitalColour(int) { return 0; }
bool UnifontGlyphs::load(const std::string&) { return false; }
const UnifontGlyphs::Glyph* UnifontGlyphs::find(char32_t) const { return nullptr; }
void composeScreen(const Machine&, const UnifontGlyphs&, std::vector<uint32_t>& rgb, bool) {
  rgb.assign(640 * 400, 0);
}
std::string textScreenUtf8(const TextScreen&) { return std::string(); }
bool writePictures(const Machine&, const UnifontGlyphs&, const std::string&, std::string& error) {
  error = "not yet";
  return false;
}
}  // namespace pc98
