// The screen as a person sees it, and the headless pictures taken of it.
// Graphics first (black while hidden), then the text screen over it: a glyph
// pixel that is set (clear, in a reversed cell) takes the attribute's colour,
// every other pixel lets the graphics through.
#include "pc98/screen_image.h"

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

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

// The start of the first line of a font text at or after `at` (`size` at
// its end).
size_t lineAtOrAfter(const char* text, size_t size, size_t at) {
  if (at == 0) return 0;
  if (at >= size) return size;
  const void* nl = std::memchr(text + at - 1, '\n', size - (at - 1));
  return nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) + 1 : size;
}

// The code point of the line starting at `at` (the hex digits before its
// colon); false when it has none.
bool lineCode(const char* text, size_t size, size_t at, char32_t& cp) {
  uint32_t code = 0;
  size_t i = at;
  for (; i < size && i - at <= 8; ++i) {
    const int v = hexValue(text[i]);
    if (v < 0) break;
    code = code << 4 | static_cast<uint32_t>(v);
  }
  if (i == at || i >= size || text[i] != ':' || i - at > 8) return false;
  cp = code;
  return true;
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

UnifontGlyphs::~UnifontGlyphs() {
  if (text_) ::munmap(const_cast<char*>(text_), size_);
}

bool UnifontGlyphs::load(const std::string& path) {
  std::vector<std::string> candidates;
  if (!path.empty()) {
    candidates.push_back(path);
  } else {
    candidates = {"/usr/share/unifont/unifont_jp.hex", "/usr/share/unifont/unifont.hex"};
  }
  for (const std::string& candidate : candidates) {
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) <= UINT32_MAX) {
      mapped = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (mapped == MAP_FAILED) continue;
    const char* data = static_cast<const char*>(mapped);
    const size_t size = static_cast<size_t>(st.st_size);
    // The font files come sorted by code point, so that a glyph is found by
    // a binary search over the text itself. A sample of lines across the
    // file tells whether it is; a file that is not gets an index.
    bool looksSorted = true;
    {
      char32_t previous = 0;
      size_t previousLine = size;
      for (int k = 0; k <= 64 && looksSorted; ++k) {
        const size_t line = lineAtOrAfter(data, size, size / 64 * static_cast<size_t>(k));
        if (line >= size || line == previousLine) continue;
        char32_t cp;
        looksSorted = lineCode(data, size, line, cp) && (previousLine == size || cp >= previous);
        previous = cp;
        previousLine = line;
      }
    }
    if (looksSorted) {
      if (text_) ::munmap(const_cast<char*>(text_), size_);
      text_ = data;
      size_ = size;
      lines_.clear();
      searchText_ = true;
      read_.clear();
      return true;
    }
    // The index: each line's code point (the hex digits before its colon)
    // and where it starts. Lines that are not "CODE:BITMAP" are left out
    // here or when their glyph is read.
    std::vector<std::pair<char32_t, uint32_t>> lines;
    lines.reserve(size / 40);
    bool sorted = true;
    size_t at = 0;
    while (at < size) {
      const void* nl = std::memchr(data + at, '\n', size - at);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : size;
      uint32_t cp = 0;
      size_t i = at;
      for (; i < end && i - at <= 8; ++i) {
        const int v = hexValue(data[i]);
        if (v < 0) break;
        cp = cp << 4 | static_cast<uint32_t>(v);
      }
      if (i > at && i < end && data[i] == ':' && i - at <= 8) {
        if (!lines.empty() && cp <= lines.back().first) sorted = false;
        lines.emplace_back(cp, static_cast<uint32_t>(at));
      }
      at = end + 1;
    }
    if (lines.empty()) {
      ::munmap(mapped, size);
      continue;
    }
    // The font files come sorted; any other order is sorted here, keeping
    // the first line of a code point first.
    if (!sorted) {
      std::stable_sort(lines.begin(), lines.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    if (text_) ::munmap(const_cast<char*>(text_), size_);
    text_ = data;
    size_ = size;
    lines_ = std::move(lines);
    searchText_ = false;
    read_.clear();
    return true;
  }
  return false;
}

const UnifontGlyphs::Glyph* UnifontGlyphs::find(char32_t codePoint) const {
  if (const auto known = read_.find(codePoint); known != read_.end()) {
    return known->second ? &*known->second : nullptr;
  }
  std::optional<Glyph> glyph;
  // The first line of the code point that holds a glyph, as a whole parse of
  // the file would keep.
  auto glyphOfLine = [&](size_t start) {
    const void* nl = std::memchr(text_ + start, '\n', size_ - start);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text_) : size_;
    char32_t code;
    Glyph g;
    if (!parseHexLine(std::string_view(text_ + start, end - start), code, g)) return false;
    glyph = g;
    return true;
  };
  if (searchText_) {
    // The first line whose code point is not below the one asked for: every
    // line starting before `lo` has a lower one, none from `hi` on has.
    size_t lo = 0;
    size_t hi = size_;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const size_t line = lineAtOrAfter(text_, size_, mid);
      if (line >= hi) {
        hi = mid;
        continue;
      }
      char32_t cp;
      if (lineCode(text_, size_, line, cp) && cp < codePoint) {
        lo = lineAtOrAfter(text_, size_, line + 1);
      } else {
        hi = line;
      }
    }
    for (size_t line = lo; line < size_; line = lineAtOrAfter(text_, size_, line + 1)) {
      char32_t cp;
      if (!lineCode(text_, size_, line, cp) || cp != codePoint || glyphOfLine(line)) break;
    }
    const auto placed = read_.emplace(codePoint, glyph).first;
    return placed->second ? &*placed->second : nullptr;
  }
  auto it = std::lower_bound(lines_.begin(), lines_.end(), codePoint,
                             [](const auto& entry, char32_t cp) { return entry.first < cp; });
  for (; it != lines_.end() && it->first == codePoint; ++it) {
    if (glyphOfLine(it->second)) break;
  }
  const auto placed = read_.emplace(codePoint, glyph).first;
  return placed->second ? &*placed->second : nullptr;
}

void composeScreen(const Machine& machine, const UnifontGlyphs& font, std::vector<uint32_t>& rgb,
                   bool blinkPhaseOn) {
  rgb.assign(static_cast<size_t>(kWidth) * kHeight, 0);
  const GraphicsMemory& g = machine.graphics;
  if (g.shown) {
    // Eight pixels at a time from one byte of each plane.
    uint32_t colours[8];
    for (int c = 0; c < 8; ++c) colours[c] = digitalColour(c);
    for (int y = 0; y < kHeight; ++y) {
      uint32_t* line = &rgb[static_cast<size_t>(y * kWidth)];
      for (int xb = 0; xb < kWidth / 8; ++xb) {
        const int o = y * GraphicsMemory::kBytesPerLine + xb;
        const uint8_t blue = g.plane[GraphicsMemory::kBlue][o];
        const uint8_t red = g.plane[GraphicsMemory::kRed][o];
        const uint8_t green = g.plane[GraphicsMemory::kGreen][o];
        for (int bit = 7; bit >= 0; --bit) {
          const int c = ((blue >> bit) & 1) | ((red >> bit) & 1) << 1 | ((green >> bit) & 1) << 2;
          *line++ = colours[c];
        }
      }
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
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  // The screen shows a handful of flat colours: the picture is written with
  // a colour map, a byte a pixel, which compresses several times faster than
  // three bytes a pixel (at zlib's fastest level, which does well on flat
  // colours too). The pixels read back are the same either way; a screen of
  // more colours than a map holds is written as it is.
  image.flags = PNG_IMAGE_FLAG_FAST;
  std::vector<png_byte> bytes;
  std::vector<png_byte> colourMap;
  std::unordered_map<uint32_t, png_byte> index;
  bytes.reserve(rgb.size());
  // Pixels come in long runs of one colour: a run is looked up once.
  uint32_t lastColour = 0;
  png_byte lastIndex = 0;
  bool haveLast = false;
  for (uint32_t colour : rgb) {
    if (!haveLast || colour != lastColour) {
      auto it = index.find(colour);
      if (it == index.end()) {
        if (index.size() == 256) break;
        it = index.emplace(colour, static_cast<png_byte>(index.size())).first;
        colourMap.insert(colourMap.end(),
                         {static_cast<png_byte>(colour >> 16), static_cast<png_byte>(colour >> 8),
                          static_cast<png_byte>(colour)});
      }
      lastColour = colour;
      lastIndex = it->second;
      haveLast = true;
    }
    bytes.push_back(lastIndex);
  }
  errno = 0;
  bool written;
  if (bytes.size() == rgb.size()) {
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(index.size());
    written = png_image_write_to_file(&image, pngPath.c_str(), 0, bytes.data(), kWidth,
                                      colourMap.data()) != 0;
  } else {
    bytes.resize(rgb.size() * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
      bytes[3 * i] = static_cast<png_byte>(rgb[i] >> 16);
      bytes[3 * i + 1] = static_cast<png_byte>(rgb[i] >> 8);
      bytes[3 * i + 2] = static_cast<png_byte>(rgb[i]);
    }
    image.format = PNG_FORMAT_RGB;
    written =
        png_image_write_to_file(&image, pngPath.c_str(), 0, bytes.data(), kWidth * 3, nullptr) != 0;
  }
  if (!written) {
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
