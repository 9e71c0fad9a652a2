// The recorder driver's key conversion tables: the table file reader, the
// layout of the table sets in the driver's one 64 KiB segment, and the reads
// through far addresses into that segment. The file format is described in
// docs/driver-tables.md.
//
// Memory layout made by loadTables:
//   0100h-2FFFh  the zero-terminated strings of type 2 and 3 entries (a word
//                whose high byte is 01h to 2Fh is a string offset, so strings
//                must lie here);
//   3000h-       the table sets: ten 16-bit offsets each, then the tables,
//                each preceded by its type byte.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "pc98/recorder_driver.h"
#include "pc98/sjis.h"

namespace pc98 {

namespace {

constexpr int kSegmentBytes = 0x10000;
constexpr int kStringsStart = 0x0100;
constexpr int kStringsEnd = 0x3000;  // strings must end below this
constexpr int kTablesStart = 0x3000;
constexpr int kTablesPerSet = 10;
constexpr int kKeyCodes = 128;
constexpr uint8_t kNoCharacter = 0xFF;
constexpr size_t kMaxFileBytes = 4 << 20;

// One entry as written in the file.
struct Entry {
  enum Kind { kUnset, kGlyph, kWord, kString } kind = kUnset;
  uint16_t word = 0;  // kGlyph: the glyph code; kWord: the raw word
  std::string bytes;  // kString: the bytes, FFh escapes included
};

struct Table {
  bool given = false;
  int sameAs = -1;  // shares the table of this combination of the same set
  int type = 1;
  Entry entry[kKeyCodes];
  int line = 0;  // where the table began, for messages
};

struct TableSet {
  bool given = false;
  Table table[kTablesPerSet];
};

struct ParseError {
  int line;
  std::string message;
};

// A token as a message quotes it: at most a few dozen bytes, cut at a
// character boundary, so that one absurd token does not flood the message.
std::string quoted(const std::string& token) {
  constexpr size_t kMaxQuoted = 32;
  if (token.size() <= kMaxQuoted) return token;
  size_t end = kMaxQuoted;
  while (end > 0 && (static_cast<uint8_t>(token[end]) & 0xC0) == 0x80) --end;
  return token.substr(0, end) + "...";
}

[[noreturn]] void fail(int line, std::string message) {
  throw ParseError{line, std::move(message)};
}

// Splits a line into tokens: blanks separate, and a token that begins with a
// double quote runs to the closing double quote (backslash escapes inside).
std::vector<std::string> tokenize(const std::string& text, int line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    size_t start = i;
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '\t') {
      // A string, unless the token is a lone double quote (the character).
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          i += 2;
          continue;
        }
        if (text[i] == '"') {
          ++i;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) fail(line, "a string has no closing double quote");
      if (i < text.size() && text[i] != ' ' && text[i] != '\t') {
        fail(line, "a blank must follow the closing double quote of a string");
      }
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    }
    tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Decodes one UTF-8 code point from s at i; -1 when the bytes are not UTF-8.
int32_t decodeUtf8(const std::string& s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  int extra = 0;
  int32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (i + extra >= s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

bool validUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    if (decodeUtf8(s, i) < 0) return false;
  }
  return true;
}

// The single-byte glyph code of a character, or -1 when it has none: ASCII,
// the yen sign at 5Ch, half-width katakana at A1h-DFh.
int glyphOfCodePoint(int32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E && cp != 0x5C) return cp;
  if (cp == 0x5C || cp == 0xA5) return 0x5C;
  if (cp >= 0xFF61 && cp <= 0xFF9F) return cp - 0xFF61 + 0xA1;
  return -1;
}

// The Shift-JIS double-byte code of a character, or -1.
int doubleByteOf(const std::string& utf8) {
  const std::string sjis = toSjis(utf8);
  if (sjis.size() != 2) return -1;
  const auto lead = static_cast<uint8_t>(sjis[0]);
  if (!isSjisLead(lead)) return -1;
  return lead << 8 | static_cast<uint8_t>(sjis[1]);
}

// A hexadecimal number written NNh or 0xNN; the digit count is returned.
bool parseHex(const std::string& t, uint32_t& value, int& digits) {
  std::string body;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    body = t.substr(2);
  } else if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
    body = t.substr(0, t.size() - 1);
  } else {
    return false;
  }
  if (body.empty() || body.size() > 8) return false;
  value = 0;
  for (char c : body) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    value = value << 4 | static_cast<uint32_t>(d);
  }
  digits = static_cast<int>(body.size());
  return true;
}

// A decimal number or a hexadecimal one (NNh, 0xNN).
bool parseNumber(const std::string& t, uint32_t& value) {
  int digits = 0;
  if (parseHex(t, value, digits)) return true;
  if (t.empty() || t.size() > 9) return false;
  value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

// Table selectors: a number 0 to 9 or the name of the shift combination.
int parseSelector(const std::string& t) {
  static constexpr const char* kNames[kTablesPerSet] = {
      "plain",     "shift",           "caps", "shift+caps", "kana", "shift+kana",
      "caps+kana", "shift+caps+kana", "grph", "ctrl"};
  for (int i = 0; i < kTablesPerSet; ++i) {
    if (t == kNames[i]) return i;
  }
  uint32_t v = 0;
  if (t.size() == 1 && parseNumber(t, v) && v < kTablesPerSet) return static_cast<int>(v);
  return -1;
}

// Appends a glyph code to a string's bytes: 00h (the terminator) and FFh (the
// escape) can only be written with the escape, FFh and two bytes of which the
// second is the glyph.
void appendGlyph(std::string& bytes, uint8_t glyph) {
  if (glyph == 0x00 || glyph == 0xFF) {
    bytes.push_back(static_cast<char>(0xFF));
    bytes.push_back(static_cast<char>(0x01));
  }
  bytes.push_back(static_cast<char>(glyph));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a quoted string token (quotes included in `t`).
std::string parseString(const std::string& t, int line) {
  std::string bytes;
  const std::string body = t.substr(1, t.size() - 2);
  size_t i = 0;
  while (i < body.size()) {
    if (body[i] == '\\') {
      if (i + 1 >= body.size()) fail(line, "a string ends with a lone backslash");
      const char e = body[i + 1];
      if (e == '\\' || e == '"') {
        bytes.push_back(e);
        i += 2;
      } else if (e == 'x' || e == 'e') {
        const size_t n = e == 'x' ? 2 : 4;
        if (i + 2 + n > body.size())
          fail(line, std::string("\\") + e + " needs " + std::to_string(n) + " hexadecimal digits");
        int v[4] = {};
        for (size_t k = 0; k < n; ++k) {
          v[k] = hexDigit(body[i + 2 + k]);
          if (v[k] < 0)
            fail(line,
                 std::string("\\") + e + " needs " + std::to_string(n) + " hexadecimal digits");
        }
        if (e == 'x') {
          appendGlyph(bytes, static_cast<uint8_t>(v[0] << 4 | v[1]));
        } else {
          // The escape written out: FFh and the two bytes as given.
          bytes.push_back(static_cast<char>(0xFF));
          bytes.push_back(static_cast<char>(v[0] << 4 | v[1]));
          bytes.push_back(static_cast<char>(v[2] << 4 | v[3]));
        }
        i += 2 + n;
      } else {
        fail(line, std::string("unknown escape \\") + e +
                       " in a string (use \\\\, \\\", \\xHH or \\eHHHH)");
      }
      continue;
    }
    const size_t start = i;
    const int32_t cp = decodeUtf8(body, i);
    const int glyph = glyphOfCodePoint(cp);
    if (glyph >= 0) {
      appendGlyph(bytes, static_cast<uint8_t>(glyph));
      continue;
    }
    const int db = doubleByteOf(body.substr(start, i - start));
    if (db < 0)
      fail(line, "the character \"" + body.substr(start, i - start) +
                     "\" has no glyph and no Shift-JIS form");
    appendGlyph(bytes, static_cast<uint8_t>(db >> 8));
    appendGlyph(bytes, static_cast<uint8_t>(db));
  }
  return bytes;
}

Entry parseValue(const std::string& t, int type, int line) {
  Entry e;
  const bool words = type == 2 || type == 3;
  if (type < 1 || type > 3) {
    fail(line, "a table of type " + std::to_string(type) +
                   " holds no entries (only types 1, 2 and 3 do)");
  }
  if (t == "none") {
    e.kind = Entry::kGlyph;
    e.word = kNoCharacter;
    return e;
  }
  if (t == "space") {
    e.kind = Entry::kGlyph;
    e.word = 0x20;
    return e;
  }
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    if (!words) fail(line, "a type 1 table holds single glyph codes only, not strings");
    e.kind = Entry::kString;
    e.bytes = parseString(t, line);
    return e;
  }
  size_t i = 0;
  const int32_t cp = decodeUtf8(t, i);
  if (i == t.size()) {
    // A single character.
    const int glyph = glyphOfCodePoint(cp);
    if (glyph >= 0) {
      e.kind = Entry::kGlyph;
      e.word = static_cast<uint16_t>(glyph);
      return e;
    }
    const int db = doubleByteOf(t);
    if (db < 0) fail(line, "the character \"" + t + "\" has no glyph and no Shift-JIS form");
    if (!words)
      fail(line, "a type 1 table holds single glyph codes only, not double-byte characters");
    e.kind = Entry::kWord;
    e.word = static_cast<uint16_t>(db);
    return e;
  }
  uint32_t v = 0;
  int digits = 0;
  if (parseHex(t, v, digits)) {
    if (digits <= 2) {
      e.kind = Entry::kGlyph;
      e.word = static_cast<uint16_t>(v);
      return e;
    }
    if (digits > 4) fail(line, "the value " + quoted(t) + " has more than four hexadecimal digits");
    if (!words) fail(line, "a type 1 table holds single glyph codes (two hexadecimal digits) only");
    if (v >= 0x100 && v < 0x3000) {
      fail(line, "the word " + quoted(t) +
                     " would be read as a string offset; write the string in double quotes");
    }
    e.kind = Entry::kWord;
    e.word = static_cast<uint16_t>(v);
    return e;
  }
  fail(line, "\"" + quoted(t) +
                 "\" is not a value (a character, a glyph code like 41h, a word like 8260h, "
                 "a string in double quotes, space or none)");
}

struct ParsedFile {
  bool haveVersion = false;
  uint16_t version = 0;
  TableSet set[RecorderDriver::kTableSets];
};

void parseFile(std::istream& in, ParsedFile& out) {
  std::string text;
  int line = 0;
  int currentSet = -1;
  int currentTable = -1;
  while (std::getline(in, text)) {
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find('\0') != std::string::npos)
      fail(line, "the line holds a NUL byte: not a text file");
    if (!validUtf8(text)) fail(line, "the line is not valid UTF-8 text");
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    const std::vector<std::string> tok = tokenize(text, line);
    const std::string& word = tok[0];
    if (word == "version") {
      uint32_t v = 0;
      if (tok.size() != 2 || !parseNumber(tok[1], v) || v > 0xFFFF) {
        fail(line, "version needs one number from 0 to FFFFh, e.g. \"version 0250h\"");
      }
      if (out.haveVersion) fail(line, "the version is given twice");
      out.haveVersion = true;
      out.version = static_cast<uint16_t>(v);
    } else if (word == "set") {
      uint32_t v = 0;
      if (tok.size() != 2 || !parseNumber(tok[1], v) || v >= RecorderDriver::kTableSets) {
        fail(line, "set needs one table set number from 0 to 11");
      }
      if (out.set[v].given) fail(line, "table set " + std::to_string(v) + " is given twice");
      out.set[v].given = true;
      currentSet = static_cast<int>(v);
      currentTable = -1;
    } else if (word == "table") {
      if (currentSet < 0) fail(line, "a table must follow a \"set\" line");
      const int sel = tok.size() >= 2 ? parseSelector(tok[1]) : -1;
      if (sel < 0) {
        fail(line,
             "table needs a shift combination: 0 to 9 or plain, shift, caps, shift+caps, "
             "kana, shift+kana, caps+kana, shift+caps+kana, grph, ctrl");
      }
      Table& t = out.set[currentSet].table[sel];
      if (t.given)
        fail(line, "table " + tok[1] + " of set " + std::to_string(currentSet) + " is given twice");
      if (tok.size() == 4 && tok[2] == "type") {
        uint32_t type = 0;
        if (!parseNumber(tok[3], type) || type > 0xFF)
          fail(line, "the type must be a number from 0 to 255");
        t.type = static_cast<int>(type);
      } else if (tok.size() == 4 && tok[2] == "same") {
        const int other = parseSelector(tok[3]);
        if (other < 0 || !out.set[currentSet].table[other].given ||
            out.set[currentSet].table[other].sameAs >= 0) {
          fail(line, "\"same\" must name a table given earlier in this set with a type of its own");
        }
        t.sameAs = other;
      } else {
        fail(line, "write \"table SHIFTS type N\" or \"table SHIFTS same OTHER\"");
      }
      t.given = true;
      t.line = line;
      currentTable = sel;
    } else {
      uint32_t key = 0;
      int digits = 0;
      if (!parseHex(word, key, digits)) {
        fail(line, "\"" + quoted(word) +
                       "\" begins no known line (version, set, table, or a key code such as 1Dh "
                       "followed by entries)");
      }
      if (currentTable < 0) fail(line, "entries must follow a \"table\" line");
      Table& t = out.set[currentSet].table[currentTable];
      if (t.sameAs >= 0) fail(line, "a table given as \"same\" holds no entries of its own");
      if (tok.size() < 2) fail(line, "the key code " + quoted(word) + " has no entries after it");
      if (key + (tok.size() - 1) > kKeyCodes) {
        fail(line, "the entries run past key code 7Fh");
      }
      for (size_t k = 1; k < tok.size(); ++k) {
        Entry& slot = t.entry[key + k - 1];
        if (slot.kind != Entry::kUnset) {
          char name[8];
          std::snprintf(name, sizeof name, "%02Xh", static_cast<unsigned>(key + k - 1));
          fail(line, std::string("key code ") + name + " is given twice in this table");
        }
        slot = parseValue(tok[k], t.type, line);
      }
    }
  }
  if (!out.haveVersion) fail(0, "the file has no \"version\" line");
}

// Lays the parsed sets out in a segment image; the offsets of the sets come
// back in `setOffsets`.
bool layOut(const ParsedFile& f, std::vector<uint8_t>& memory,
            std::array<int32_t, RecorderDriver::kTableSets>& setOffsets, std::string& error) {
  memory.assign(kSegmentBytes, 0);
  setOffsets.fill(-1);
  std::map<std::string, int> stringAt;
  int stringsEnd = kStringsStart;
  int tablesEnd = kTablesStart;
  const auto putWord = [&](int at, uint16_t w) {
    memory[at] = static_cast<uint8_t>(w);
    memory[at + 1] = static_cast<uint8_t>(w >> 8);
  };
  for (int s = 0; s < RecorderDriver::kTableSets; ++s) {
    const TableSet& set = f.set[s];
    if (!set.given) continue;
    const int header = tablesEnd;
    setOffsets[s] = header;
    tablesEnd += 2 * kTablesPerSet;
    int offsetOf[kTablesPerSet] = {};
    for (int c = 0; c < kTablesPerSet; ++c) {
      const Table& t = set.table[c];
      if (t.sameAs >= 0) continue;
      // A table not given has every entry "none": the built-in characters show.
      const int type = t.given ? t.type : 1;
      const int body = type == 1 ? kKeyCodes : (type == 2 || type == 3) ? 2 * kKeyCodes : 0;
      if (tablesEnd + 1 + body > kSegmentBytes) {
        error = "the tables do not fit in the driver's 64 KiB";
        return false;
      }
      memory[tablesEnd] = static_cast<uint8_t>(type);
      const int at = tablesEnd + 1;
      offsetOf[c] = at;
      tablesEnd = at + body;
      for (int k = 0; k < kKeyCodes && body > 0; ++k) {
        const Entry& e = t.entry[k];
        if (type == 1) {
          memory[at + k] = e.kind == Entry::kUnset ? kNoCharacter : static_cast<uint8_t>(e.word);
          continue;
        }
        uint16_t w = kNoCharacter;
        if (e.kind == Entry::kGlyph || e.kind == Entry::kWord) w = e.word;
        if (e.kind == Entry::kString) {
          auto found = stringAt.find(e.bytes);
          if (found == stringAt.end()) {
            const int size = static_cast<int>(e.bytes.size()) + 1;
            if (stringsEnd + size > kStringsEnd) {
              error =
                  "line " + std::to_string(t.line) +
                  ": the strings of the file take more than the 11.75 KiB the driver has for them";
              return false;
            }
            std::memcpy(memory.data() + stringsEnd, e.bytes.data(), e.bytes.size());
            found = stringAt.emplace(e.bytes, stringsEnd).first;
            stringsEnd += size;
          }
          w = static_cast<uint16_t>(found->second);
        }
        putWord(at + 2 * k, w);
      }
    }
    for (int c = 0; c < kTablesPerSet; ++c) {
      const int sameAs = set.table[c].sameAs;
      putWord(header + 2 * c, static_cast<uint16_t>(offsetOf[sameAs >= 0 ? sameAs : c]));
    }
  }
  return true;
}

}  // namespace

bool RecorderDriver::loadTables(const std::string& path, std::string& error) {
  // Only a plain file is read, and never more of it than the limit and one
  // byte: a folder, a device or a pipe would otherwise fail late or never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read the driver table file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "the driver table file " + path + " is not a plain file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the driver table file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string content(kMaxFileBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) {
    error = "cannot read the driver table file " + path;
    return false;
  }
  content.resize(static_cast<size_t>(in.gcount()));
  if (content.size() > kMaxFileBytes) {
    error = "the driver table file " + path + " is too large to be a table file";
    return false;
  }
  auto parsed = std::make_unique<ParsedFile>();
  std::istringstream lines(content);
  try {
    parseFile(lines, *parsed);
  } catch (const ParseError& e) {
    error = "driver table file " + path + (e.line > 0 ? ", line " + std::to_string(e.line) : "") +
            ": " + e.message;
    return false;
  }
  std::vector<uint8_t> memory;
  std::array<int32_t, kTableSets> offsets{};
  if (!layOut(*parsed, memory, offsets, error)) {
    error = "driver table file " + path + ": " + error;
    return false;
  }
  install(parsed->version, std::move(memory), offsets);
  return true;
}

void RecorderDriver::install(uint16_t version, std::vector<uint8_t> memory,
                             std::array<int32_t, kTableSets> setOffsets) {
  // The driver has one segment: a longer image is cut, a shorter one is what
  // there is (reads past it give 0).
  if (memory.size() > static_cast<size_t>(kSegmentBytes)) memory.resize(kSegmentBytes);
  for (int32_t& o : setOffsets) {
    if (o < 0 || o >= kSegmentBytes) o = -1;
  }
  memory_ = std::move(memory);
  setOffsets_ = setOffsets;
  version_ = version;
  resident_ = true;
}

int RecorderDriver::keyTable(int number, uint32_t& farAddress) const {
  if (!resident_ || number < 0 || number >= kTableSets || setOffsets_[number] < 0) return 1;
  farAddress = static_cast<uint32_t>(segment_) << 16 | static_cast<uint32_t>(setOffsets_[number]);
  return 0;
}

uint8_t RecorderDriver::peek(uint32_t farAddress, uint32_t plus) const {
  // The linear address, as the processor forms it, against the linear start
  // of the driver's segment: anything outside the image reads as 0.
  const uint64_t linear =
      (static_cast<uint64_t>(farAddress >> 16) << 4) + (farAddress & 0xFFFF) + plus;
  const uint64_t base = static_cast<uint64_t>(segment_) << 4;
  if (linear < base || linear - base >= memory_.size()) return 0;
  return memory_[linear - base];
}

}  // namespace pc98
