// The screen as a person sees it: the graphics planes in the eight digital
// colours (black while the graphics screen is hidden) with the text screen
// over it, drawn from GNU Unifont's Japanese glyphs. Used by the headless
// pictures and the window alike, so both show the same pixels.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pc98 {

class Machine;
class TextScreen;

// 0xRRGGBB of a digital colour number at full intensity.
uint32_t digitalColour(int colour);

class FontFile;

class UnifontGlyphs {
 public:
  UnifontGlyphs();
  ~UnifontGlyphs();
  UnifontGlyphs(const UnifontGlyphs&) = delete;
  UnifontGlyphs& operator=(const UnifontGlyphs&) = delete;

  // Loads unifont_jp.hex (falls back to unifont.hex); false if none is found.
  // Nothing is parsed here: a picture needs a few dozen of the file's 57,000
  // glyphs, so each is read from its line when first asked for. Without a
  // path, the glyphs of the characters the text screen can show come from
  // the table compiled from the font at build time (when it was there), and
  // the file is opened only for a character beyond them.
  bool load(const std::string& path = "");
  // The glyph of a code point: width 8 or 16, 16 rows of up to 16 bits, the
  // leftmost pixel in the highest bit of the row's width. Nullptr if absent.
  struct Glyph {
    int width = 8;
    uint16_t rows[16] = {};
  };
  const Glyph* find(char32_t codePoint) const;

 private:
  // Lines sampled across a sorted file: whether it is sorted, and where a
  // search for a code point starts.
  static constexpr size_t kSamples = 32;

  // Opens the font file of `path` (the installed one when empty).
  bool openFile(const std::string& path) const;

  // Whether the compiled glyphs serve, and whether the file behind them has
  // been looked for yet.
  bool compiled_ = false;
  mutable bool fileTried_ = false;
  // The font file, kept open; read where a search looks.
  mutable std::unique_ptr<FontFile> file_;
  // Whether the file is searched as it is (it comes sorted by code point),
  // with the code point and start of the sampled lines; otherwise the code
  // point and offset of each glyph line, sorted by code point (the first
  // line given for a code point wins), read from the file held whole.
  mutable bool searchFile_ = false;
  mutable std::vector<std::pair<char32_t, uint32_t>> samples_;
  mutable std::vector<std::pair<char32_t, uint32_t>> lines_;
  // The glyphs read so far (nullopt: the line does not hold a glyph).
  mutable std::unordered_map<char32_t, std::optional<Glyph>> read_;
};

// Composes 640 x 400 pixels (0xRRGGBB). blinkPhaseOn: blinking text shown.
void composeScreen(const Machine& machine, const UnifontGlyphs& font, std::vector<uint32_t>& rgb,
                   bool blinkPhaseOn = true);

// The text screen as 25 lines of UTF-8, trailing blanks removed.
std::string textScreenUtf8(const TextScreen& text);

// The screen as a person sees it, as a 640 x 400 PNG file. False with a
// message on failure.
bool writeScreenPng(const Machine& machine, const UnifontGlyphs& font, const std::string& pngPath,
                    std::string& error);

// A file written anew: a file of that name is removed first (not written
// over), and the new one made. Its descriptor, or -1 with errno set.
int createAnew(const std::string& path);
// The bytes as a file written anew; false with a message.
bool writeFileAnew(const std::string& path, std::string_view data, std::string& error);
// The pieces one after the other (at most four that are not empty), as a
// file written anew; false with a message.
bool writeFileAnew(const std::string& path, std::initializer_list<std::string_view> pieces,
                   std::string& error);

// The headless pictures: NAME.png, NAME.txt and NAME.gvram (the 32000 visible
// bytes of the blue, red and green planes). False with a message on failure.
bool writePictures(const Machine& machine, const UnifontGlyphs& font, const std::string& basePath,
                   std::string& error);

}  // namespace pc98
