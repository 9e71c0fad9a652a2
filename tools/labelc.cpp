// labelc: compiles the readable key-label tables into the two built-in tables
// that key_tables.cpp includes.
//
//   labelc LABELS.txt OUT.inc
//
// The text holds one line per key number, 00h to 7Fh, each exactly once and
// in any order:
//
//   1D   61     C1    "a"  (kana ﾁ)
//
// the key number, the glyph of the plain table and the glyph of the kana
// table in two hexadecimal digits each, then a free description. The kana
// table covers keys 00h to 33h: those give a glyph, the others "-". Lines
// starting with ";" are comments, blank lines are skipped. Any other content
// is an error: labelc names the line, writes nothing and exits with status 1,
// so that the build stops.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kKeys = 128;
constexpr int kKanaKeys = 52;

struct Tables {
  uint8_t plain[kKeys] = {};
  uint8_t kana[kKanaKeys] = {};
  int definedAt[kKeys] = {};
};

// Two hexadecimal digits, or -1.
int hexByte(const std::string& word) {
  if (word.size() != 2) return -1;
  int value = 0;
  for (char c : word) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return -1;
    value = value * 16 + d;
  }
  return value;
}

bool parse(std::istream& in, Tables& t, std::string& error) {
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& message) {
    error = std::to_string(number) + ": " + message;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    std::string keyWord, plainWord, kanaWord;
    if (!(words >> keyWord >> plainWord >> kanaWord)) {
      return fail("expected a key number, a plain glyph and a kana glyph");
    }
    const int key = hexByte(keyWord);
    if (key < 0 || key >= kKeys) return fail("key number " + keyWord + " is not 00 to 7F");
    if (t.definedAt[key] != 0) {
      return fail("key " + keyWord + " already given on line " + std::to_string(t.definedAt[key]));
    }
    const int plain = hexByte(plainWord);
    if (plain < 0) return fail("plain glyph " + plainWord + " is not two hexadecimal digits");
    if (key < kKanaKeys) {
      const int kana = hexByte(kanaWord);
      if (kana < 0) return fail("kana glyph " + kanaWord + " is not two hexadecimal digits");
      t.kana[key] = static_cast<uint8_t>(kana);
    } else if (kanaWord != "-") {
      return fail("key " + keyWord + " is past the kana table: its kana glyph is \"-\"");
    }
    t.plain[key] = static_cast<uint8_t>(plain);
    t.definedAt[key] = number;
  }
  for (int key = 0; key < kKeys; ++key) {
    if (t.definedAt[key] == 0) {
      char name[8];
      std::snprintf(name, sizeof name, "%02X", key);
      number = 0;
      return fail(std::string("key ") + name + " is missing");
    }
  }
  return true;
}

void writeArray(std::ostream& out, const char* name, const uint8_t* bytes, int count) {
  out << "const uint8_t " << name << "[" << count << "] = {";
  for (int i = 0; i < count; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X,", bytes[i]);
    out << (i % 16 == 0 ? "\n    " : " ") << text;
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: labelc LABELS.txt OUT.inc\n");
    return 1;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "labelc: cannot read %s\n", argv[1]);
    return 1;
  }
  Tables tables;
  std::string error;
  if (!parse(in, tables, error)) {
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
    return 1;
  }
  std::ostringstream text;
  text << "// Made by labelc from "
       << "key_labels.txt"
       << "; edit that file, not this one.\n";
  writeArray(text, "builtinKeyTable", tables.plain, kKeys);
  writeArray(text, "builtinKanaTable", tables.kana, kKanaKeys);
  std::ofstream out(argv[2], std::ios::binary);
  out << text.str();
  if (!out.flush()) {
    std::fprintf(stderr, "labelc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
