// The screen as a person sees it, and the headless pictures taken of it.
// Graphics first (black while hidden), then the text screen over it: a glyph
// pixel that is set (clear, in a reversed cell) takes the attribute's colour,
// every other pixel lets the graphics through.
#include "pc98/screen_image.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <unordered_map>

#include "pc98/hex_font_line.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace pc98 {

namespace {

constexpr int kWidth = GraphicsMemory::kWidth;
constexpr int kHeight = GraphicsMemory::kHeight;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

int hexValue(char c) {
  return hexFontDigit(c);
}

// One line of a .hex font, "CODE:BITMAP"; false for anything else.
bool parseHexLine(std::string_view line, char32_t& code, UnifontGlyphs::Glyph& glyph) {
  return parseHexFontLine(line, code, glyph.width, glyph.rows);
}

// The glyphs of the characters the text screen can show, compiled from the
// installed font when the program was built (none when it was not there).
#include "screen_glyphs.inc"

// Paints a glyph into a box of boxWidth x 16 pixels at column x0 of a band
// of colour numbers. A narrower glyph is centred; a wider one shows its left
// part.
void paintGlyph(uint8_t* band, int x0, int boxWidth, const UnifontGlyphs::Glyph* glyph,
                uint8_t colour, bool reverse) {
  const int width = glyph ? glyph->width : boxWidth;
  const int shift = std::max(0, (boxWidth - width) / 2);
  for (int r = 0; r < kCellHeight; ++r) {
    uint8_t* line = band + r * kWidth + x0;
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

// Whether a text cell is drawn over the graphics: the right half of a
// double-width character goes with its left half, a blank only reversed, a
// blinking cell only in the blink's on phase.
bool cellDrawn(const TextCell& cell, bool blinkPhaseOn) {
  if (cell.kind == TextCell::kRightHalf) return false;
  if (isBlankCell(cell) && !cell.attr.reverse) return false;
  return !cell.attr.blink || blinkPhaseOn;
}

// Whether the cell at `c` of the text row is the left half of a
// double-width character whose right half follows it with the same code.
bool isWidePair(const TextScreen& text, int row, int c) {
  const TextCell& cell = text.cell[row][c];
  return cell.kind == TextCell::kLeftHalf && c + 1 < TextScreen::kColumns &&
         text.cell[row][c + 1].kind == TextCell::kRightHalf &&
         text.cell[row][c + 1].code == cell.code;
}

// Whether some cell of the text row is drawn over the graphics.
bool rowDrawsText(const TextScreen& text, int row, bool blinkPhaseOn) {
  for (int c = 0; c < TextScreen::kColumns; ++c) {
    if (cellDrawn(text.cell[row][c], blinkPhaseOn)) return true;
  }
  return false;
}

}  // namespace

// The font file, read where a search looks. A picture needs a few dozen of
// the file's 57,000 glyphs, so it is neither copied whole nor mapped (every
// first look at a page of a mapping costs a fault that maps sixteen pages):
// pieces of it are read as the search needs them, and the last piece is
// kept, since a search's last steps fall close together. A file read whole is
// one piece.
class FontFile {
 public:
  FontFile(int fd, size_t size) : fd_(fd), size_(size) {}
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;
  ~FontFile() { ::close(fd_); }

  size_t size() const { return size_; }

  // How much is read at a time where the kept piece does not serve: less
  // for looks at single lines far apart.
  void setPieceBytes(size_t bytes) { pieceBytes_ = std::max<size_t>(bytes, 16); }
  static constexpr size_t kLinePieceBytes = 256;
  static constexpr size_t kSearchPieceBytes = 4096;

  // The whole file, read into the piece; empty when it cannot all be read.
  std::string_view whole() {
    const std::string_view all = bytes(0, size_);
    return all.size() == size_ ? all : std::string_view();
  }

  // The start of the first line at or after `at` (the file's size at its
  // end).
  size_t lineAtOrAfter(size_t at) {
    if (at == 0) return 0;
    for (size_t pos = at - 1; pos < size_;) {
      const std::string_view b = bytesFrom(pos);
      if (b.empty()) break;
      if (const size_t nl = b.find('\n'); nl != std::string_view::npos) return pos + nl + 1;
      pos += b.size();
    }
    return size_;
  }

  // The code point of the line starting at `at` (the hex digits before its
  // colon); false when it has none.
  bool lineCode(size_t at, char32_t& cp) {
    const std::string_view b = bytes(at, 9);
    uint32_t code = 0;
    size_t i = 0;
    for (; i < b.size() && i <= 8; ++i) {
      const int v = hexValue(b[i]);
      if (v < 0) break;
      code = code << 4 | static_cast<uint32_t>(v);
    }
    if (i == 0 || i >= b.size() || b[i] != ':' || i > 8) return false;
    cp = code;
    return true;
  }

  // The line starting at `at`, without its line end.
  std::string_view line(size_t at) {
    std::string_view b = bytesFrom(at);
    size_t nl = b.find('\n');
    if (nl == std::string_view::npos && at + b.size() < size_) {
      b = bytes(at, pieceBytes_);  // the line goes on past the piece kept
      nl = b.find('\n');
    }
    if (nl != std::string_view::npos) return b.substr(0, nl);
    if (b.empty() || at + b.size() >= size_) return b;  // the last line
    // A line longer than a piece is gathered piece by piece.
    longLine_.assign(b);
    for (size_t pos = at + b.size(); pos < size_; pos += b.size()) {
      b = bytesFrom(pos);
      if (b.empty()) break;
      const size_t end = b.find('\n');
      longLine_.append(b.substr(0, end));
      if (end != std::string_view::npos) break;
    }
    return longLine_;
  }

 private:
  // Up to `n` bytes from `at`: fewer at the end of the file, none where it
  // cannot be read.
  std::string_view bytes(size_t at, size_t n) {
    if (at >= size_) return {};
    n = std::min(n, size_ - at);
    if (at < pieceAt_ || at + n > pieceAt_ + piece_.size()) {
      piece_.resize(std::max(n, std::min(pieceBytes_, size_ - at)));
      size_t got = 0;
      while (got < piece_.size()) {
        const ssize_t r =
            ::pread(fd_, piece_.data() + got, piece_.size() - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      piece_.resize(got);
      pieceAt_ = at;
    }
    return std::string_view(piece_).substr(at - pieceAt_, n);
  }

  // The bytes from `at` to the end of the piece kept, or a new piece from
  // `at` when the kept one does not hold it.
  std::string_view bytesFrom(size_t at) {
    if (at >= pieceAt_ && at < pieceAt_ + piece_.size()) {
      return std::string_view(piece_).substr(at - pieceAt_);
    }
    return bytes(at, pieceBytes_);
  }

  int fd_;
  size_t size_;
  size_t pieceBytes_ = kSearchPieceBytes;
  size_t pieceAt_ = 0;
  std::string piece_;
  std::string longLine_;
};

uint32_t digitalColour(int colour) {
  return ((colour & 1) ? 0x0000FFu : 0u) | ((colour & 2) ? 0xFF0000u : 0u) |
         ((colour & 4) ? 0x00FF00u : 0u);
}

UnifontGlyphs::UnifontGlyphs() = default;
UnifontGlyphs::~UnifontGlyphs() = default;

bool UnifontGlyphs::load(const std::string& path) {
  compiled_ = path.empty() && kCompiledGlyphCount > 0;
  fileTried_ = !compiled_;
  if (compiled_) return true;
  return openFile(path);
}

bool UnifontGlyphs::openFile(const std::string& path) const {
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
      ::close(fd);
      continue;
    }
    auto file = std::make_unique<FontFile>(fd, static_cast<size_t>(st.st_size));
    const size_t size = file->size();
    // The font files come sorted by code point, so that a glyph is found by
    // a search over the file itself. A sample of lines across the file tells
    // whether it is (a file that is not gets an index), and where to start
    // looking for a code point.
    std::vector<std::pair<char32_t, uint32_t>> samples;
    bool looksSorted = true;
    file->setPieceBytes(FontFile::kLinePieceBytes);
    for (size_t k = 0; k <= kSamples && looksSorted; ++k) {
      const size_t line = file->lineAtOrAfter(size / kSamples * k);
      if (line >= size || (!samples.empty() && line == samples.back().second)) continue;
      char32_t cp = 0;
      looksSorted = file->lineCode(line, cp) && (samples.empty() || cp >= samples.back().first);
      samples.emplace_back(cp, static_cast<uint32_t>(line));
    }
    // A search's pieces hold about a hundred glyph lines: its last steps, and
    // often the next search for a code point nearby, stay in one.
    file->setPieceBytes(FontFile::kSearchPieceBytes);
    if (looksSorted) {
      file_ = std::move(file);
      samples_ = std::move(samples);
      lines_.clear();
      searchFile_ = true;
      read_.clear();
      return true;
    }
    // The index: each line's code point (the hex digits before its colon)
    // and where it starts. Lines that are not "CODE:BITMAP" are left out
    // here or when their glyph is read.
    const std::string_view data = file->whole();
    std::vector<std::pair<char32_t, uint32_t>> lines;
    lines.reserve(data.size() / 40);
    bool sorted = true;
    size_t at = 0;
    while (at < data.size()) {
      const size_t nl = data.find('\n', at);
      const size_t end = nl == std::string_view::npos ? data.size() : nl;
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
    if (lines.empty()) continue;
    // The font files come sorted; any other order is sorted here, keeping
    // the first line of a code point first.
    if (!sorted) {
      std::stable_sort(lines.begin(), lines.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    file_ = std::move(file);
    samples_.clear();
    lines_ = std::move(lines);
    searchFile_ = false;
    read_.clear();
    return true;
  }
  return false;
}

const UnifontGlyphs::Glyph* UnifontGlyphs::find(char32_t codePoint) const {
  if (compiled_) {
    const char32_t* end = kCompiledGlyphCodes + kCompiledGlyphCount;
    const char32_t* at = std::lower_bound(kCompiledGlyphCodes, end, codePoint);
    if (at != end && *at == codePoint) {
      const Glyph& g = kCompiledGlyphs[at - kCompiledGlyphCodes];
      return g.width != 0 ? &g : nullptr;
    }
    // A character the text screen cannot show (the status strip's): from
    // the file.
    if (!fileTried_) {
      fileTried_ = true;
      openFile("");
    }
  }
  if (const auto known = read_.find(codePoint); known != read_.end()) {
    return known->second ? &*known->second : nullptr;
  }
  if (!file_) return nullptr;
  FontFile& file = *file_;
  std::optional<Glyph> glyph;
  // The first line of the code point that holds a glyph, as a whole parse of
  // the file would keep.
  auto glyphOfLine = [&](size_t start) {
    char32_t code;
    Glyph g;
    if (!parseHexLine(file.line(start), code, g)) return false;
    glyph = g;
    return true;
  };
  if (searchFile_) {
    // The first line whose code point is not below the one asked for: every
    // line starting before `lo` has a lower one, none from `hi` on has. The
    // sampled lines narrow the range; in it, a step looks where the code
    // point would be if the lines between were spread evenly (a line early,
    // so that the last steps close in from below), and after two such steps
    // that did not halve the range, one halves it.
    constexpr size_t kAimEarlyBytes = 72;
    size_t lo = 0;
    size_t hi = file.size();
    uint64_t loCode = 0;
    uint64_t hiCode = 0x110000;  // above every code point
    for (const auto& [code, start] : samples_) {
      if (code < codePoint) {
        lo = start;
        loCode = code;
      } else {
        hi = start;
        hiCode = code;
        break;
      }
    }
    // Estimates that have not halved the range, one after the other.
    int slowSteps = 0;
    while (lo < hi) {
      const size_t range = hi - lo;
      size_t mid = lo + range / 2;
      const bool halve = slowSteps == 2;
      if (!halve && hiCode > loCode) {
        // loCode <= codePoint <= hiCode.
        const size_t even = lo + static_cast<size_t>(static_cast<uint64_t>(range) *
                                                     (codePoint - loCode) / (hiCode - loCode));
        mid = std::clamp(even > lo + kAimEarlyBytes ? even - kAimEarlyBytes : lo, lo, hi - 1);
      }
      const size_t line = file.lineAtOrAfter(mid);
      char32_t cp = 0;
      if (line >= hi) {
        hi = mid;
      } else if (file.lineCode(line, cp) && cp < codePoint) {
        lo = file.lineAtOrAfter(line + 1);
        loCode = cp;
      } else {
        hi = line;
        if (cp >= codePoint) hiCode = cp;  // a line without a code point keeps the estimate
      }
      slowSteps = halve || 2 * (hi - lo) <= range ? 0 : slowSteps + 1;
    }
    for (size_t line = lo; line < file.size(); line = file.lineAtOrAfter(line + 1)) {
      char32_t cp;
      if (!file.lineCode(line, cp) || cp != codePoint || glyphOfLine(line)) break;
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

namespace {

// The screen is composed one text row at a time: the band of pixel lines
// under that row, as digital colour numbers (0 to 7), graphics first (black
// while hidden) and the row's glyphs over it.
static_assert(TextScreen::kRows * kCellHeight == kHeight &&
              TextScreen::kColumns * kCellWidth == kWidth);
constexpr int kBandPixels = kWidth * kCellHeight;

// The bits of a byte of a plane, one to a byte as the eight pixels lie in
// memory (the leftmost, bit 7, first): a 0 or 1 in each.
constexpr std::array<uint64_t, 256> kSpreadBits = [] {
  std::array<uint64_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (int k = 0; k < 8; ++k) {
      const int byteAt = std::endian::native == std::endian::little ? k : 7 - k;
      table[v] |= static_cast<uint64_t>((v >> (7 - k)) & 1) << (8 * byteAt);
    }
  }
  return table;
}();

void composeBand(const Machine& machine, const UnifontGlyphs& font, SjisDecoder& decoder, int row,
                 bool blinkPhaseOn, uint8_t* band) {
  const GraphicsMemory& g = machine.graphics;
  if (g.shown) {
    // Eight pixels at a time from one byte of each plane: each plane's byte
    // spread to one bit of eight colour numbers, the three put together.
    uint8_t* out = band;
    for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y) {
      for (int xb = 0; xb < kWidth / 8; ++xb) {
        const int o = y * GraphicsMemory::kBytesPerLine + xb;
        const uint64_t eight = kSpreadBits[g.plane[GraphicsMemory::kBlue][o]] |
                               kSpreadBits[g.plane[GraphicsMemory::kRed][o]] << 1 |
                               kSpreadBits[g.plane[GraphicsMemory::kGreen][o]] << 2;
        std::memcpy(out, &eight, 8);
        out += 8;
      }
    }
  } else {
    std::memset(band, 0, kBandPixels);
  }
  const TextScreen& text = machine.text;
  for (int c = 0; c < TextScreen::kColumns; ++c) {
    const TextCell& cell = text.cell[row][c];
    if (!cellDrawn(cell, blinkPhaseOn)) continue;
    const bool wide = isWidePair(text, row, c);
    const UnifontGlyphs::Glyph* glyph = font.find(decoder.decode(cell.code));
    paintGlyph(band, c * kCellWidth, wide ? 2 * kCellWidth : kCellWidth, glyph,
               static_cast<uint8_t>(cell.attr.colour & 7), cell.attr.reverse);
  }
}

}  // namespace

void composeScreen(const Machine& machine, const UnifontGlyphs& font, std::vector<uint32_t>& rgb,
                   bool blinkPhaseOn) {
  rgb.resize(static_cast<size_t>(kWidth) * kHeight);
  uint32_t colours[8];
  for (int c = 0; c < 8; ++c) colours[c] = digitalColour(c);
  SjisDecoder decoder;
  uint8_t band[kBandPixels];
  for (int r = 0; r < TextScreen::kRows; ++r) {
    composeBand(machine, font, decoder, r, blinkPhaseOn, band);
    uint32_t* out = &rgb[static_cast<size_t>(r) * kBandPixels];
    for (int i = 0; i < kBandPixels; ++i) out[i] = colours[band[i]];
  }
}

std::string textScreenUtf8(const TextScreen& text) {
  SjisDecoder decoder;
  std::string out;
  out.reserve(TextScreen::kRows * (TextScreen::kColumns + 1));
  std::string line;
  for (int r = 0; r < TextScreen::kRows; ++r) {
    line.clear();
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      const TextCell& cell = text.cell[r][c];
      if (cell.kind == TextCell::kRightHalf) {
        if (c == 0 || !isWidePair(text, r, c - 1)) line += ' ';  // a half without its pair
        continue;
      }
      // ASCII is itself in UTF-8; 5Ch is the yen sign.
      if (cell.code < 0x80 && cell.code != 0x5C) {
        line += static_cast<char>(cell.code);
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

namespace {

// The PNG file being written: its bytes gather in one buffer, written out
// when it is full and at the end, so that a picture of a few kilobytes is
// one write. The buffer is left as it comes (only what a picture fills of it
// is ever touched, not a fresh zeroed block of memory for each).
struct PngOutput {
  static constexpr size_t kBufferBytes = 16 * 1024;
  int fd = -1;
  std::unique_ptr<png_byte[]> buffer{new png_byte[kBufferBytes]};
  size_t used = 0;
  int writeErrno = 0;

  void writeAll(const png_byte* data, size_t size) {
    while (size > 0 && writeErrno == 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeErrno = n < 0 ? errno : EIO;
        return;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  void flush() {
    writeAll(buffer.get(), used);
    used = 0;
  }
};

void pngWrite(png_structp png, png_bytep data, size_t size) {
  auto& out = *static_cast<PngOutput*>(png_get_io_ptr(png));
  if (out.used + size > PngOutput::kBufferBytes) out.flush();
  if (size > PngOutput::kBufferBytes) {
    out.writeAll(data, size);
    return;
  }
  std::memcpy(out.buffer.get() + out.used, data, size);
  out.used += size;
}

void pngFlush(png_structp) {}

// libpng's message on a fault; the write is given up.
struct PngFault {
  char message[128] = {};
};

void pngError(png_structp png, png_const_charp message) {
  auto& fault = *static_cast<PngFault*>(png_get_error_ptr(png));
  std::snprintf(fault.message, sizeof fault.message, "%s", message ? message : "libpng failed");
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The digital colours the screen shows, as bits 0 to 7: black, the colours
// of the graphics when they are shown, and those of the text cells drawn (as
// composeBand draws them).
unsigned coloursShown(const Machine& machine, bool blinkPhaseOn) {
  unsigned shown = 1;  // black: where nothing else is
  const GraphicsMemory& g = machine.graphics;
  if (g.shown) {
    // Eight bytes of each plane at a time: a colour is there when some bit
    // has its pattern in the three planes.
    uint64_t found[8] = {};
    for (int o = 0; o < GraphicsMemory::kVisibleBytes; o += 8) {
      uint64_t b, r, gr;
      std::memcpy(&b, &g.plane[GraphicsMemory::kBlue][o], 8);
      std::memcpy(&r, &g.plane[GraphicsMemory::kRed][o], 8);
      std::memcpy(&gr, &g.plane[GraphicsMemory::kGreen][o], 8);
      for (int c = 0; c < 8; ++c) {
        found[c] |= (c & 1 ? b : ~b) & (c & 2 ? r : ~r) & (c & 4 ? gr : ~gr);
      }
    }
    for (int c = 0; c < 8; ++c) {
      if (found[c]) shown |= 1u << c;
    }
  }
  const TextScreen& text = machine.text;
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      const TextCell& cell = text.cell[row][c];
      if (cellDrawn(cell, blinkPhaseOn)) shown |= 1u << (cell.attr.colour & 7);
    }
  }
  return shown;
}

// The bits of a byte spread apart, bit i to bit 2i (or 4i): two (or four)
// bit planes of palette indexes interleaved into the picture's 2-bit (4-bit)
// pixels, the leftmost pixel in the highest bits.
constexpr std::array<uint16_t, 256> kSpreadTwo = [] {
  std::array<uint16_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (int i = 0; i < 8; ++i) table[v] |= static_cast<uint16_t>(((v >> i) & 1) << (2 * i));
  }
  return table;
}();
constexpr std::array<uint32_t, 256> kSpreadFour = [] {
  std::array<uint32_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (int i = 0; i < 8; ++i) table[v] |= ((v >> i) & 1u) << (4 * i);
  }
  return table;
}();

// Which colour numbers have each bit of their palette index set: bit c of
// `byIndexBit[j]` is bit j of colour c's index.
struct IndexBits {
  uint8_t byIndexBit[3] = {};
};

IndexBits indexBitsOf(const png_byte* indexOf, unsigned shown) {
  IndexBits bits;
  for (int c = 0; c < 8; ++c) {
    if (!(shown & (1u << c))) continue;
    for (int j = 0; j < 3; ++j) {
      if ((indexOf[c] >> j) & 1) bits.byIndexBit[j] |= static_cast<uint8_t>(1u << c);
    }
  }
  return bits;
}

// One pixel line in plane form (80 bytes of each plane) as palette indexes of
// kBits bits. Sixty-four pixels at a time, a mask of the pixels of each
// colour number is made from the three planes, and the masks of the colours
// whose index has a bit set make that bit's plane; the index planes are then
// interleaved into the picture's pixels. At one bit a pixel the palette is
// black and one colour, so a pixel is that colour where any plane has its
// bit set.
template <int kBits>
void packPlaneLine(const uint8_t* blue, const uint8_t* red, const uint8_t* green,
                   const IndexBits& index, png_byte* line) {
  constexpr int kWords = GraphicsMemory::kBytesPerLine / 8;
  static_assert(GraphicsMemory::kBytesPerLine % 8 == 0);
  for (int w = 0; w < kWords; ++w) {
    uint64_t b, r, g;
    std::memcpy(&b, blue + 8 * w, 8);
    std::memcpy(&r, red + 8 * w, 8);
    std::memcpy(&g, green + 8 * w, 8);
    uint8_t planes[3][8];
    if constexpr (kBits == 1) {
      const uint64_t any = b | r | g;
      std::memcpy(line + 8 * w, &any, 8);
      continue;
    } else {
      const uint64_t br[4] = {~b & ~r, b & ~r, ~b & r, b & r};
      uint64_t set[3] = {};
      for (int c = 0; c < 8; ++c) {
        const uint8_t colourBit = static_cast<uint8_t>(1u << c);
        if (!((index.byIndexBit[0] | index.byIndexBit[1] | index.byIndexBit[2]) & colourBit)) {
          continue;  // index 0, or not shown
        }
        const uint64_t mask = br[c & 3] & (c & 4 ? g : ~g);
        for (int j = 0; j < (kBits == 2 ? 2 : 3); ++j) {
          if (index.byIndexBit[j] & colourBit) set[j] |= mask;
        }
      }
      for (int j = 0; j < 3; ++j) std::memcpy(planes[j], &set[j], 8);
    }
    for (int k = 0; k < 8; ++k) {
      const int xb = 8 * w + k;
      if constexpr (kBits == 2) {
        const unsigned px = kSpreadTwo[planes[1][k]] << 1 | kSpreadTwo[planes[0][k]];
        line[2 * xb] = static_cast<png_byte>(px >> 8);
        line[2 * xb + 1] = static_cast<png_byte>(px);
      } else if constexpr (kBits == 4) {
        const uint32_t px = kSpreadFour[planes[2][k]] << 2 | kSpreadFour[planes[1][k]] << 1 |
                            kSpreadFour[planes[0][k]];
        line[4 * xb] = static_cast<png_byte>(px >> 24);
        line[4 * xb + 1] = static_cast<png_byte>(px >> 16);
        line[4 * xb + 2] = static_cast<png_byte>(px >> 8);
        line[4 * xb + 3] = static_cast<png_byte>(px);
      }
    }
  }
}

// The band of pixel lines under a text row in plane form, as the graphics
// memory holds them: one bit a pixel in each of the blue, red and green
// planes.
struct PlaneBand {
  static constexpr int kBytes = kCellHeight * GraphicsMemory::kBytesPerLine;
  uint8_t plane[3][kBytes];
};

// Text row `row` over the graphics (black while hidden) in plane form: the
// pixels composeBand gives, eight at a time. A glyph pixel that is set
// (clear, in a reversed cell) takes the cell's colour in all three planes.
void composePlaneBand(const Machine& machine, const UnifontGlyphs& font, SjisDecoder& decoder,
                      int row, bool blinkPhaseOn, PlaneBand& band) {
  const GraphicsMemory& g = machine.graphics;
  const int first = row * PlaneBand::kBytes;
  for (int k = 0; k < 3; ++k) {
    if (g.shown) {
      std::memcpy(band.plane[k], g.plane[k] + first, PlaneBand::kBytes);
    } else {
      std::memset(band.plane[k], 0, PlaneBand::kBytes);
    }
  }
  const TextScreen& text = machine.text;
  for (int c = 0; c < TextScreen::kColumns; ++c) {
    const TextCell& cell = text.cell[row][c];
    if (!cellDrawn(cell, blinkPhaseOn)) continue;
    const bool wide = isWidePair(text, row, c);
    const UnifontGlyphs::Glyph* glyph = font.find(decoder.decode(cell.code));
    const int boxWidth = wide ? 2 * kCellWidth : kCellWidth;
    // The box's pixels as the high bits of 16, the leftmost highest: a
    // narrower glyph centred, a wider one cut to the box.
    const unsigned boxMask = wide ? 0xFFFFu : 0xFF00u;
    const int width = glyph ? glyph->width : boxWidth;
    const int shift = std::max(0, (boxWidth - width) / 2);
    const unsigned colour = cell.attr.colour & 7;
    for (int r = 0; r < kCellHeight; ++r) {
      const unsigned on =
          glyph ? ((unsigned{glyph->rows[r]} << (16 - width)) >> shift) & boxMask : 0;
      const unsigned set = cell.attr.reverse ? ~on & boxMask : on;
      for (int half = 0; half < boxWidth / kCellWidth; ++half) {
        const auto bits = static_cast<uint8_t>(half == 0 ? set >> 8 : set);
        const int at = r * GraphicsMemory::kBytesPerLine + c + half;
        for (int k = 0; k < 3; ++k) {
          uint8_t& byte = band.plane[k][at];
          byte = static_cast<uint8_t>((colour >> k) & 1 ? byte | bits : byte & ~bits);
        }
      }
    }
  }
}

// Writes the screen into `out` as a PNG with the colours it shows as its
// palette, at 1, 2 or 4 bits a pixel as their number needs (the fewer the
// bits, the less there is to deflate): each pixel line packed from the
// planes, without filters (they do nothing for a palette picture), deflated
// as runs of equal bytes, which is what a screen of flat colours is made of.
// `composeRow(r, band)` puts text row r over the graphics in `band`, of the
// colours in `shown`, or tells (false) that the row shows the graphics `g`
// alone, without text over them: those rows are packed from the planes
// themselves. False with libpng's message in `fault` (then nothing more is
// to be written).
template <typename ComposeRow>
bool encodeScreenPng(PngOutput& out, PngFault& fault, unsigned shown, const GraphicsMemory& g,
                     ComposeRow& composeRow) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, pngError, pngWarning);
  if (!png) {
    std::snprintf(fault.message, sizeof fault.message, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Made before the jump point, so that a fault's jump leaves nothing to
  // undo but libpng's own structs.
  PlaneBand band;
  png_byte line[kWidth / 2];
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info) std::snprintf(fault.message, sizeof fault.message, "libpng cannot start");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // The palette: the colours shown, in the order of their numbers.
  png_color palette[8];
  png_byte indexOf[8] = {};
  int entries = 0;
  for (int c = 0; c < 8; ++c) {
    if (!(shown & (1u << c))) continue;
    const uint32_t rgb = digitalColour(c);
    palette[entries] = {static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                        static_cast<png_byte>(rgb)};
    indexOf[c] = static_cast<png_byte>(entries++);
  }
  const int bits = entries <= 2 ? 1 : entries <= 4 ? 2 : 4;
  // Black is always shown and comes first: at one bit a pixel, index 1 is
  // the other colour, wherever a plane has a bit set.
  const IndexBits indexBits = indexBitsOf(indexOf, shown);
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, kWidth, kHeight, bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, entries);
  // The pixels' indexes are inside the palette by its making: libpng need
  // not check every pixel of every line.
  png_set_check_for_invalid_index(png, 0);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_strategy(png, Z_RLE);
  png_set_compression_level(png, 1);
  // Runs look one byte back: a small window and hash table serve them as
  // well as zlib's large ones, and the memory they take is not all touched
  // afresh in every run. (A hash table much larger than the window would cost
  // time at each slide of it.)
  png_set_compression_window_bits(png, 13);
  png_set_compression_mem_level(png, 5);
  png_write_info(png, info);
  constexpr int kLine = GraphicsMemory::kBytesPerLine;
  for (int r = 0; r < TextScreen::kRows; ++r) {
    const bool text = composeRow(r, band);
    for (int y = 0; y < kCellHeight; ++y) {
      const int at = text ? y * kLine : (r * kCellHeight + y) * kLine;
      const uint8_t* blue = (text ? band.plane[0] : g.plane[GraphicsMemory::kBlue]) + at;
      const uint8_t* red = (text ? band.plane[1] : g.plane[GraphicsMemory::kRed]) + at;
      const uint8_t* green = (text ? band.plane[2] : g.plane[GraphicsMemory::kGreen]) + at;
      switch (bits) {
        case 1:
          packPlaneLine<1>(blue, red, green, indexBits, line);
          break;
        case 2:
          packPlaneLine<2>(blue, red, green, indexBits, line);
          break;
        default:
          packPlaneLine<4>(blue, red, green, indexBits, line);
          break;
      }
      png_write_row(png, line);
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int createAnew(const std::string& path) {
  // Writing over a file that holds data makes the file system put the new
  // data on the disk at once when the file is closed (so that a crash cannot
  // leave it empty), which costs a picture several times its own writing: a
  // picture of the name from before is removed first, and its place taken by
  // a new file.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool writeFileAnew(const std::string& path, std::initializer_list<std::string_view> pieces,
                   std::string& error) {
  const int fd = createAnew(path);
  int why = fd < 0 ? errno : 0;
  // The pieces go out in one system call where the file takes them whole.
  std::array<iovec, 4> vec{};
  size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == vec.size()) {
      why = why ? why : EINVAL;
      break;
    }
    vec[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
  }
  for (size_t first = 0; why == 0 && first < count;) {
    const ssize_t n = ::writev(fd, vec.data() + first, static_cast<int>(count - first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? errno : EIO;
      break;
    }
    // What was written: whole pieces, then part of the next one.
    for (size_t left = static_cast<size_t>(n); left > 0;) {
      const size_t take = std::min(left, vec[first].iov_len);
      vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + take;
      vec[first].iov_len -= take;
      left -= take;
      if (vec[first].iov_len == 0) ++first;
    }
  }
  if (fd >= 0 && ::close(fd) != 0 && why == 0) why = errno;
  if (why == 0) return true;
  error = "cannot write " + path + ": " + std::strerror(why);
  return false;
}

bool writeFileAnew(const std::string& path, std::string_view data, std::string& error) {
  return writeFileAnew(path, {data}, error);
}

bool writeScreenPng(const Machine& machine, const UnifontGlyphs& font, const std::string& pngPath,
                    std::string& error) {
  PngOutput out;
  out.fd = createAnew(pngPath);
  if (out.fd < 0) {
    error = "cannot write " + pngPath + ": " + std::strerror(errno);
    return false;
  }
  SjisDecoder decoder;
  auto composeRow = [&](int r, PlaneBand& band) {
    if (machine.graphics.shown && !rowDrawsText(machine.text, r, true)) return false;
    composePlaneBand(machine, font, decoder, r, true, band);
    return true;
  };
  PngFault fault;
  bool written =
      encodeScreenPng(out, fault, coloursShown(machine, true), machine.graphics, composeRow);
  if (written) out.flush();
  const bool closed = ::close(out.fd) == 0;
  if (written && !closed && out.writeErrno == 0) out.writeErrno = errno;
  if (!written || out.writeErrno != 0) {
    error = "cannot write " + pngPath + ": " +
            (written ? std::string(std::strerror(out.writeErrno)) : std::string(fault.message));
    ::unlink(pngPath.c_str());
    return false;
  }
  return true;
}

bool writePictures(const Machine& machine, const UnifontGlyphs& font, const std::string& basePath,
                   std::string& error) {
  if (!writeScreenPng(machine, font, basePath + ".png", error)) return false;

  const std::string text = textScreenUtf8(machine.text);
  if (!writeFileAnew(basePath + ".txt", text, error)) return false;
  // The visible bytes of the three planes, straight from the graphics memory.
  auto plane = [&](int k) {
    return std::string_view(reinterpret_cast<const char*>(machine.graphics.plane[k]),
                            GraphicsMemory::kVisibleBytes);
  };
  return writeFileAnew(
      basePath + ".gvram",
      {plane(GraphicsMemory::kBlue), plane(GraphicsMemory::kRed), plane(GraphicsMemory::kGreen)},
      error);
}

}  // namespace pc98
