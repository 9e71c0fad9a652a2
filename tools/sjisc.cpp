// sjisc: compiles glibc's CP932 converter into the conversion tables that
// src/pc98/sjis.cpp includes, and (given the font) the GNU Unifont glyphs of
// every character the text screen can show into the table that
// src/pc98/screen_image.cpp includes. A run of the program then neither
// loads a converter module nor searches the font file for the text screen.
//
//   sjisc TABLES.inc [FONT.hex GLYPHS.inc]
//
// The tables are iconv's own answers, one character at a time (CP932 has no
// shift state): for every double-byte code, the code point it decodes to
// (through UCS-4BE, as the program decoded it), and for every code point,
// the bytes it encodes to. The glyph of a code point is the first line of
// the font that holds one for it. Without FONT.hex, GLYPHS.inc holds no
// glyphs (the program then reads the font file as before). On any failure
// sjisc names it, writes nothing and exits with status 1.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pc98/hex_font_line.h"
#include "pc98/utf8.h"

namespace {

// Leads 81h-9Fh and E0h-FCh, trails 40h-FCh (7Fh among them, never valid).
constexpr int kLeads = 31 + 29;
constexpr int kTrails = 0xFC - 0x40 + 1;

int leadByte(int index) {
  return index < 31 ? 0x81 + index : 0xE0 + (index - 31);
}

bool fail(const std::string& message) {
  std::fprintf(stderr, "sjisc: %s\n", message.c_str());
  return false;
}

// The code point of a double-byte code, 0 when CP932 has none.
uint32_t decodeDouble(iconv_t cd, int lead, int trail) {
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  unsigned char out[8] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = sizeof in;
  size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
      sizeof out - outLeft != 4) {
    return 0;
  }
  return uint32_t{out[0]} << 24 | uint32_t{out[1]} << 16 | uint32_t{out[2]} << 8 | out[3];
}

// The CP932 bytes of a code point (one or two), empty when it has none.
std::string encode(iconv_t cd, uint32_t cp) {
  std::string in;
  pc98::appendUtf8(in, cp);
  char out[8];
  char* inPtr = in.data();
  char* outPtr = out;
  size_t inLeft = in.size();
  size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
    return {};
  }
  return std::string(out, static_cast<size_t>(outPtr - out));
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out.good() || fail("cannot write " + path);
}

struct Tables {
  uint16_t decode[kLeads][kTrails] = {};
  std::map<uint32_t, uint16_t> encode;  // code point -> bytes (one byte below 100h)
};

bool makeTables(Tables& t) {
  iconv_t dec = iconv_open("UCS-4BE", "CP932");
  iconv_t enc = iconv_open("CP932", "UTF-8");
  if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
    return fail("iconv has no CP932 converter");
  }
  bool ok = true;
  for (int l = 0; l < kLeads && ok; ++l) {
    for (int tr = 0; tr < kTrails && ok; ++tr) {
      const int trail = 0x40 + tr;
      if (trail == 0x7F) continue;
      const uint32_t cp = decodeDouble(dec, leadByte(l), trail);
      if (cp > 0xFFFF) ok = fail("a double-byte code decodes outside the 16-bit code points");
      t.decode[l][tr] = static_cast<uint16_t>(cp);
    }
  }
  for (uint32_t cp = 0; cp <= 0x10FFFF && ok; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string bytes = encode(enc, cp);
    if (bytes.empty()) continue;
    if (cp > 0xFFFF || bytes.size() > 2 ||
        (bytes.size() == 2 && static_cast<uint8_t>(bytes[0]) == 0)) {
      ok = fail("a code point encodes in a form the table cannot hold");
      break;
    }
    t.encode[cp] = bytes.size() == 1 ? static_cast<uint8_t>(bytes[0])
                                     : static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 |
                                                             static_cast<uint8_t>(bytes[1]));
  }
  iconv_close(dec);
  iconv_close(enc);
  return ok;
}

std::string tablesText(const Tables& t) {
  std::ostringstream o;
  o << "// Made by sjisc from glibc's CP932 converter. Do not edit.\n";
  o << "// The code point of each double-byte code, by lead (81h-9Fh, then E0h-FCh)\n"
       "// and trail (40h-FCh); 0 where CP932 has none.\n";
  o << "constexpr uint16_t kSjisDecode[" << kLeads << " * " << kTrails << "] = {\n";
  for (int l = 0; l < kLeads; ++l) {
    for (int tr = 0; tr < kTrails; ++tr) {
      o << (tr % 16 == 0 ? "  " : " ") << "0x" << std::hex << t.decode[l][tr] << std::dec << ",";
      if (tr % 16 == 15 || tr == kTrails - 1) o << "\n";
    }
  }
  o << "};\n";
  o << "// Code point << 16 | its CP932 bytes (a single byte below 100h), by code point.\n";
  o << "constexpr uint32_t kSjisEncode[" << t.encode.size() << "] = {\n";
  int n = 0;
  for (const auto& [cp, bytes] : t.encode) {
    o << (n % 8 == 0 ? "  " : " ") << "0x" << std::hex << (cp << 16 | bytes) << std::dec << ",";
    if (++n % 8 == 0) o << "\n";
  }
  o << "\n};\n";
  return o.str();
}

// The code points the text screen can show: those of the single bytes as
// the screen decodes them, of every double-byte code, and U+FFFD for codes
// that have none.
std::set<uint32_t> screenCodePoints(const Tables& t) {
  std::set<uint32_t> cps;
  for (uint32_t b = 0; b < 0x80; ++b) cps.insert(b);
  cps.insert(0x00A5);
  for (uint32_t k = 0xFF61; k <= 0xFF9F; ++k) cps.insert(k);
  cps.insert(0xFFFD);
  for (const auto& lead : t.decode) {
    for (const uint16_t cp : lead) {
      if (cp != 0) cps.insert(cp);
    }
  }
  return cps;
}

struct CompiledGlyph {
  int width = 0;  // 0: the font has none
  uint16_t rows[16] = {};
};

bool glyphsText(const std::string& fontPath, const std::set<uint32_t>& wanted, std::string& text) {
  std::map<uint32_t, CompiledGlyph> glyphs;
  for (const uint32_t cp : wanted) glyphs[cp] = CompiledGlyph{};
  if (!fontPath.empty()) {
    std::ifstream in(fontPath, std::ios::binary);
    if (!in) return fail("cannot read " + fontPath);
    std::string line;
    while (std::getline(in, line)) {
      char32_t code;
      CompiledGlyph g;
      if (!pc98::parseHexFontLine(line, code, g.width, g.rows)) continue;
      const auto it = glyphs.find(code);
      if (it != glyphs.end() && it->second.width == 0) it->second = g;  // the first line wins
    }
    if (in.bad()) return fail("cannot read " + fontPath);
  }
  std::ostringstream o;
  o << "// Made by sjisc from "
    << (fontPath.empty() ? std::string("no font") : "GNU Unifont's " + fontPath)
    << ". Do not edit.\n"
    << "// The glyph of every character the text screen can show (width 0: the font\n"
       "// has none), by code point.\n";
  const size_t count = fontPath.empty() ? 0 : glyphs.size();
  o << "constexpr size_t kCompiledGlyphCount = " << count << ";\n";
  o << "constexpr char32_t kCompiledGlyphCodes[" << (count ? count : 1) << "] = {\n";
  if (count == 0) o << "  0,\n";
  int n = 0;
  for (const auto& entry : glyphs) {
    if (count == 0) break;
    o << (n % 8 == 0 ? "  " : " ") << "0x" << std::hex << entry.first << std::dec << ",";
    if (++n % 8 == 0) o << "\n";
  }
  o << "\n};\n";
  o << "constexpr UnifontGlyphs::Glyph kCompiledGlyphs[" << (count ? count : 1) << "] = {\n";
  if (count == 0) o << "  {0, {}},\n";
  for (const auto& [cp, g] : glyphs) {
    if (count == 0) break;
    o << "  {" << g.width << ", {";
    for (int r = 0; r < 16; ++r) o << (r ? "," : "") << "0x" << std::hex << g.rows[r] << std::dec;
    o << "}},\n";
  }
  o << "};\n";
  text = o.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: sjisc TABLES.inc [FONT.hex|- GLYPHS.inc]\n");
    return 1;
  }
  auto tables = std::make_unique<Tables>();
  if (!makeTables(*tables)) return 1;
  std::string glyphs;
  if (argc == 4) {
    const std::string font = argv[2] == std::string("-") ? std::string() : argv[2];
    if (!glyphsText(font, screenCodePoints(*tables), glyphs)) return 1;
  }
  if (!writeFile(argv[1], tablesText(*tables))) return 1;
  if (argc == 4 && !writeFile(argv[3], glyphs)) return 1;
  return 0;
}
