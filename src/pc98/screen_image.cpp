// The screen as a person sees it, and the headless pictures taken of it.
// Graphics first (black while hidden), then the text screen over it: a glyph
// pixel that is set (clear, in a reversed cell) takes the attribute's colour,
// every other pixel lets the graphics through.
#include "pc98/screen_image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace pc98 {

namespace {

constexpr int kWidth = GraphicsMemory::kWidth;
constexpr int kHeight = GraphicsMemory::kHeight;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One line of a .hex font, "CODE:BITMAP"; false for anything else.
bool parseHexLine(std::string_view line, char32_t& code, UnifontGlyphs::Glyph& glyph) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 8) return false;
  uint32_t cp = 0;
  for (size_t i = 0; i < colon; ++i) {
    const int v = hexValue(line[i]);
    if (v < 0) return false;
    cp = cp << 4 | static_cast<uint32_t>(v);
  }
  std::string_view bits = line.substr(colon + 1);
  while (!bits.empty() && (bits.back() == '\r' || bits.back() == ' ')) bits.remove_suffix(1);
  int digitsPerRow;
  if (bits.size() == 32) {
    glyph.width = 8, digitsPerRow = 2;
  } else if (bits.size() == 64) {
    glyph.width = 16, digitsPerRow = 4;
  } else {
    return false;
  }
  for (int r = 0; r < 16; ++r) {
    uint16_t row = 0;
    for (int d = 0; d < digitsPerRow; ++d) {
      const int v = hexValue(bits[static_cast<size_t>(r * digitsPerRow + d)]);
      if (v < 0) return false;
      row = static_cast<uint16_t>(row << 4 | v);
    }
    glyph.rows[r] = row;
  }
  code = cp;
  return true;
}

// Paints a glyph into a box of boxWidth x 16 pixels at (x0, y0). A narrower
// glyph is centred; a wider one shows its left part.
void paintGlyph(std::vector<uint32_t>& rgb, int x0, int y0, int boxWidth,
                const UnifontGlyphs::Glyph* glyph, uint32_t colour, bool reverse) {
  const int width = glyph ? glyph->width : boxWidth;
  const int shift = std::max(0, (boxWidth - width) / 2);
  for (int r = 0; r < kCellHeight; ++r) {
    uint32_t* line = &rgb[static_cast<size_t>((y0 + r) * kWidth + x0)];
    for (int px = 0; px < boxWidth; ++px) {
      const int gx = px - shift;
      bool on = false;
      if (glyph && gx >= 0 && gx < width) on = (glyph->rows[r] >> (width - 1 - gx)) & 1;
      if (on != reverse) line[px] = colour;
    }
  }
}

bool isBlankCell(const TextCell& c) {
  return c.kind == TextCell::kSingle && c.code == 0x20;
}

}  // namespace

uint32_t digitalColour(int colour) {
  return ((colour & 1) ? 0x0000FFu : 0u) | ((colour & 2) ? 0xFF0000u : 0u) |
         ((colour & 4) ? 0x00FF00u : 0u);
}

bool UnifontGlyphs::load(const std::string& path) {
  std::vector<std::string> candidates;
  if (!path.empty()) {
    candidates.push_back(path);
  } else {
    candidates = {"/usr/share/unifont/unifont_jp.hex", "/usr/share/unifont/unifont.hex"};
  }
  for (const std::string& candidate : candidates) {
    std::ifstream in(candidate, std::ios::binary);
    if (!in) continue;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<char32_t, Glyph>> glyphs;
    glyphs.reserve(data.size() / 40);
    std::string_view rest(data);
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      char32_t code;
      Glyph glyph;
      if (parseHexLine(line, code, glyph)) glyphs.emplace_back(code, glyph);
    }
    if (glyphs.empty()) continue;
    // The first glyph given for a code point wins.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 glyphs.end());
    glyphs_ = std::move(glyphs);
    return true;
  }
  return false;
}

const UnifontGlyphs::Glyph* UnifontGlyphs::find(char32_t codePoint) const {
  const auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), codePoint,
                                   [](const auto& entry, char32_t cp) { return entry.first < cp; });
  if (it == glyphs_.end() || it->first != codePoint) return nullptr;
  return &it->second;
}

void composeScreen(const Machine& machine, const UnifontGlyphs& font, std::vector<uint32_t>& rgb,
                   bool blinkPhaseOn) {
  rgb.assign(static_cast<size_t>(kWidth) * kHeight, 0);
  const GraphicsMemory& g = machine.graphics;
  if (g.shown) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        rgb[static_cast<size_t>(y * kWidth + x)] = digitalColour(g.colourAt(x, y));
    }
  }
  SjisDecoder decoder;
  const TextScreen& text = machine.text;
  for (int r = 0; r < TextScreen::kRows; ++r) {
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      const TextCell& cell = text.cell[r][c];
      if (cell.kind == TextCell::kRightHalf) continue;  // drawn with its left half
      if (isBlankCell(cell) && !cell.attr.reverse) continue;
      if (cell.attr.blink && !blinkPhaseOn) continue;
      const bool wide = cell.kind == TextCell::kLeftHalf && c + 1 < TextScreen::kColumns &&
                        text.cell[r][c + 1].kind == TextCell::kRightHalf &&
                        text.cell[r][c + 1].code == cell.code;
      const UnifontGlyphs::Glyph* glyph = font.find(decoder.decode(cell.code));
      paintGlyph(rgb, c * kCellWidth, r * kCellHeight, wide ? 2 * kCellWidth : kCellWidth, glyph,
                 digitalColour(cell.attr.colour), cell.attr.reverse);
    }
  }
}

std::string textScreenUtf8(const TextScreen& text) {
  SjisDecoder decoder;
  std::string out;
  for (int r = 0; r < TextScreen::kRows; ++r) {
    std::string line;
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      const TextCell& cell = text.cell[r][c];
      if (cell.kind == TextCell::kRightHalf) {
        const bool paired = c > 0 && text.cell[r][c - 1].kind == TextCell::kLeftHalf &&
                            text.cell[r][c - 1].code == cell.code;
        if (!paired) line += ' ';
        continue;
      }
      appendUtf8(line, decoder.decode(cell.code));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

bool writeScreenPng(const Machine& machine, const UnifontGlyphs& font, const std::string& pngPath,
                    std::string& error) {
  std::vector<uint32_t> rgb;
  composeScreen(machine, font, rgb);
  std::vector<png_byte> bytes(rgb.size() * 3);
  for (size_t i = 0; i < rgb.size(); ++i) {
    bytes[3 * i] = static_cast<png_byte>(rgb[i] >> 16);
    bytes[3 * i + 1] = static_cast<png_byte>(rgb[i] >> 8);
    bytes[3 * i + 2] = static_cast<png_byte>(rgb[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  errno = 0;
  if (!png_image_write_to_file(&image, pngPath.c_str(), 0, bytes.data(), kWidth * 3, nullptr)) {
    error = "cannot write " + pngPath + ": " + (errno ? std::strerror(errno) : image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

bool writePictures(const Machine& machine, const UnifontGlyphs& font, const std::string& basePath,
                   std::string& error) {
  if (!writeScreenPng(machine, font, basePath + ".png", error)) return false;

  const auto writeFile = [&error](const std::string& path, const char* data, size_t size) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(data, static_cast<std::streamsize>(size));
    if (out) out.close();
    if (!out) {
      error = "cannot write " + path + ": " + (errno ? std::strerror(errno) : "write failed");
      return false;
    }
    return true;
  };
  const std::string text = textScreenUtf8(machine.text);
  if (!writeFile(basePath + ".txt", text.data(), text.size())) return false;
  std::string planes;
  planes.reserve(3 * GraphicsMemory::kVisibleBytes);
  for (int k : {GraphicsMemory::kBlue, GraphicsMemory::kRed, GraphicsMemory::kGreen}) {
    planes.append(reinterpret_cast<const char*>(machine.graphics.plane[k]),
                  GraphicsMemory::kVisibleBytes);
  }
  return writeFile(basePath + ".gvram", planes.data(), planes.size());
}

}  // namespace pc98
