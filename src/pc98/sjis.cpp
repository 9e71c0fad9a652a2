// Shift-JIS (CP932) conversions. Single bytes are decoded here: ASCII, except
// 5Ch, which the PC-9801 shows as the yen sign, and the half-width katakana
// A1h-DFh. Double-byte characters and the text written to the console take
// glibc's CP932 converter's answers from tables made with it at build time
// (generated/sjis_tables.inc, by tools/sjisc.cpp): one character at a time,
// so that an invalid one costs only its own U+FFFD or "?", and without
// loading the converter's module into every run.
#include "pc98/sjis.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace pc98 {

namespace {

#include "sjis_tables.inc"

constexpr char32_t kReplacement = kReplacementCharacter;

// Length and code point of the UTF-8 character at the start of s; U+FFFD for
// bytes that do not make a well-formed character (and `wellFormed` false).
size_t decodeUtf8(std::string_view s, char32_t& cp, bool& wellFormed) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  cp = kReplacement;
  wellFormed = false;
  if (s.empty()) return 0;
  const uint8_t b0 = b(0);
  if (b0 < 0x80) {
    cp = b0;
    wellFormed = true;
    return 1;
  }
  size_t n = 0;
  char32_t v = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, v = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, v = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, v = b0 & 0x07, min = 0x10000;
  } else {
    return 1;
  }
  // A malformed or cut-off character counts as far as its bytes go together,
  // so that it becomes one replacement, not one per byte.
  for (size_t i = 1; i < n; ++i) {
    if (i >= s.size() || (b(i) & 0xC0) != 0x80) return i;
    v = (v << 6) | (b(i) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 1;
  cp = v;
  wellFormed = true;
  return n;
}

// The CP932 bytes of a code point (a single byte below 100h), or -1.
int encodeCp932(char32_t cp) {
  if (cp > 0xFFFF) return -1;
  const uint32_t key = static_cast<uint32_t>(cp) << 16;
  const uint32_t* at = std::lower_bound(std::begin(kSjisEncode), std::end(kSjisEncode), key);
  if (at == std::end(kSjisEncode) || (*at >> 16) != cp) return -1;
  return static_cast<int>(*at & 0xFFFF);
}

// Characters that CP932 spells with other code points than JIS X 0208 does;
// text written with the JIS forms still reaches the screen.
int jisFallback(char32_t cp) {
  switch (cp) {
    case 0x00A2:
      return 0x8191;  // cent sign
    case 0x00A3:
      return 0x8192;  // pound sign
    case 0x00AC:
      return 0x81CA;  // not sign
    case 0x2014:
      return 0x815C;  // em dash
    case 0x2016:
      return 0x8161;  // double vertical line
    default:
      return -1;
  }
}

}  // namespace

SjisDecoder::SjisDecoder() = default;
SjisDecoder::~SjisDecoder() = default;

char32_t SjisDecoder::decode(uint16_t code) {
  if (code <= 0xFF) {
    const auto b = static_cast<uint8_t>(code);
    if (b == 0x5C) return 0x00A5;
    if (b < 0x80) return b;
    if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1);
    return kReplacement;
  }
  const auto lead = static_cast<uint8_t>(code >> 8);
  const auto trail = static_cast<uint8_t>(code);
  if (!isSjisLead(lead) || !isSjisTrail(trail)) return kReplacement;
  const int leadIndex = lead <= 0x9F ? lead - 0x81 : 31 + (lead - 0xE0);
  const char32_t cp = kSjisDecode[leadIndex * (0xFC - 0x40 + 1) + (trail - 0x40)];
  return cp != 0 ? cp : kReplacement;
}

char32_t sjisToCodePoint(uint16_t code) {
  SjisDecoder decoder;
  return decoder.decode(code);
}

std::string sjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  SjisDecoder decoder;
  for (size_t i = 0; i < sjis.size();) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (!isSjisLead(b)) {
      appendUtf8(out, decoder.decode(b));
      ++i;
      continue;
    }
    if (i + 1 >= sjis.size()) {  // a first byte with no second
      appendUtf8(out, kReplacement);
      break;
    }
    const auto t = static_cast<uint8_t>(sjis[i + 1]);
    if (!isSjisTrail(t)) {
      // The lead byte alone is invalid; the byte after it is read afresh.
      appendUtf8(out, kReplacement);
      ++i;
      continue;
    }
    appendUtf8(out, decoder.decode(static_cast<uint16_t>(b << 8 | t)));
    i += 2;
  }
  return out;
}

std::string toSjis(std::string_view utf8) {
  // ASCII is the same bytes in both; most console texts (progress lines,
  // numbers, escape sequences) are nothing else, and need no converter.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return std::string(utf8);
  }
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t cp;
    bool wellFormed;
    const size_t n = decodeUtf8(utf8.substr(pos), cp, wellFormed);
    int bytes = wellFormed ? encodeCp932(cp) : -1;
    // An unconvertible character, a malformed one, or one cut off at the end.
    if (bytes < 0 && wellFormed && n > 1) bytes = jisFallback(cp);
    if (bytes < 0) {
      out += '?';
    } else {
      if (bytes > 0xFF) out += static_cast<char>(bytes >> 8);
      out += static_cast<char>(bytes & 0xFF);
    }
    pos += n;
  }
  return out;
}

}  // namespace pc98
