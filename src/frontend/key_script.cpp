// The key script parser: UTF-8 text to events, refused as a whole with the
// place of the first fault.
#include "frontend/key_script.h"

#include <array>
#include <cstdio>
#include <optional>

#include "pc98/keyboard.h"
#include "pc98/sjis.h"

namespace tapvue {
namespace {

// Turns key script text into ScriptEvent values, one for each typed character or brace.
// parseKeyScript hands the text to a Parser, whose loop reads characters through a Reader and
// sends each to character, or to brace after a "{"; brace then goes on to named or argument,
// depending on what follows the name. Events gather in the parser's own list and reach the caller
// only once the whole text is accepted, so a refusal leaves the caller's list as it was. The name
// table serves both directions, from name to key number and back.
struct Name {
  const char* name;
  uint8_t key;
};
// Both lookups scan from the top and stop at the first match, so a second name for a key would be
// accepted in scripts but never given back by keyScriptName. The F and VF keys are computed
// instead.
constexpr Name kNames[] = {
    {"RET", pc98::keynum::kReturn},        {"ESC", pc98::keynum::kEsc},
    {"SPACE", pc98::keynum::kSpace},       {"TAB", pc98::keynum::kTab},
    {"BS", pc98::keynum::kBackspace},      {"DEL", pc98::keynum::kDel},
    {"INS", pc98::keynum::kIns},           {"UP", pc98::keynum::kUp},
    {"DOWN", pc98::keynum::kDown},         {"LEFT", pc98::keynum::kLeft},
    {"RIGHT", pc98::keynum::kRight},       {"ROLLUP", pc98::keynum::kRollUp},
    {"ROLLDOWN", pc98::keynum::kRollDown}, {"HOME", pc98::keynum::kHome},
    {"HELP", pc98::keynum::kHelp},         {"XFER", pc98::keynum::kXfer},
    {"NFER", pc98::keynum::kNfer},         {"STOP", pc98::keynum::kStop},
    {"COPY", pc98::keynum::kCopy},
};

// Case matters: "ctrl" is no modifier. The empty result lets callers tell a modifier from a key
// name.
std::optional<uint8_t> modifierBit(std::string_view name) {
  if (name == "SHIFT") return pc98::kShift;
  if (name == "CTRL") return pc98::kCtrl;
  if (name == "GRPH") return pc98::kGrph;
  return std::nullopt;
}

// ASCII only, which is what makes the narrowing to char in takeName lossless.
bool isAlnum(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Walks the script one character at a time, keeping the line and column.
class Reader {
 public:
  // Only a view is kept, so the text must outlive the reader.
  explicit Reader(std::string_view s) : s_(s) {}

  bool atEnd() const { return i_ >= s_.size(); }
  int line() const { return line_; }
  int column() const { return column_; }

  // The next character without taking it; nullopt at the end or on a byte
  // sequence that is not UTF-8.
  std::optional<char32_t> peek(size_t* length = nullptr) const {
    if (atEnd()) return std::nullopt;
    const auto b0 = static_cast<uint8_t>(s_[i_]);
    size_t n = 0;
    char32_t c = 0;
    // The first byte fixes the sequence's length. 80 to BF only continue a sequence, C0 and C1
    // could only start overlong forms, and F5 upwards would pass U+10FFFF, so none of them may
    // begin a character.
    if (b0 < 0x80) {
      n = 1;
      c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      c = b0 & 0x07;
    } else {
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused here, before the loop could read past
    // it.
    if (i_ + n > s_.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<uint8_t>(s_[i_ + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      // Each further byte adds six bits: E3 81 82 starts as 3, becomes 0xC1, then 0x3042.
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the length: E0 80 80 decodes to 0, below the 0x800 that three bytes must
    // reach, and is refused.
    if (c < kMin[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    if (length) *length = n;
    return c;
  }

  void take() {
    // Stays 1 when peek refuses the bytes, so a take always moves forward. The column goes up by
    // one per character, whatever its length in bytes.
    size_t n = 1;
    const auto c = peek(&n);
    i_ += n;
    if (c && *c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }

  // Letters and digits from here (a name), taken.
  std::string takeName() {
    // May come back empty with nothing taken; brace relies on that to spot a key given as a
    // character that is no letter or digit.
    std::string name;
    while (auto c = peek()) {
      if (!isAlnum(*c)) break;
      name.push_back(static_cast<char>(*c));
      take();
    }
    return name;
  }

  // Takes nothing on a mismatch, so callers can try one character after another at the same place.
  bool takeIf(char32_t wanted) {
    const auto c = peek();
    if (!c || *c != wanted) return false;
    take();
    return true;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  int line_ = 1;
  int column_ = 1;
};

std::string place(int line, int column) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "line %d, column %d: ", line, column);
  return buffer;
}

// Control characters are shown by number, such as U+0007, since printed raw they would upset the
// message.
std::string describe(char32_t c) {
  std::string out;
  if (c < 0x20 || c == 0x7F) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
  }
  out.push_back('"');
  pc98::appendUtf8(out, c);
  out.push_back('"');
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view s) : r_(s) {}

  bool run(std::vector<ScriptEvent>& events, std::string& error) {
    while (!r_.atEnd()) {
      // Noted before anything is taken, so events and faults point at the character itself or at
      // the opening "{".
      const int line = r_.line(), column = r_.column();
      const auto c = r_.peek();
      // The loop has ruled out the end, so an empty peek can only mean bad UTF-8.
      if (!c) return fail(line, column, "the script is not UTF-8 text here", error);
      // Line breaks and tabs only lay out the script and type nothing; the keys are written {RET}
      // and {TAB}. Spaces are not skipped: they are typed.
      if (*c == '\n' || *c == '\r' || *c == '\t') {
        r_.take();
        continue;
      }
      if (*c == '{') {
        r_.take();
        if (!brace(line, column, error)) return false;
        continue;
      }
      r_.take();
      if (!character(*c, 0, line, column, error)) return false;
    }
    events = std::move(events_);
    return true;
  }

 private:
  bool fail(int line, int column, const std::string& what, std::string& error) {
    error = place(line, column) + what;
    return false;
  }

  // The reference holds only until the next add, which may move the list's storage, so callers
  // fill the event in at once.
  ScriptEvent& add(ScriptEvent::Kind kind, int line, int column) {
    ScriptEvent& e = events_.emplace_back();
    e.kind = kind;
    e.line = line;
    e.column = column;
    return e;
  }

  bool character(char32_t c, uint8_t held, int line, int column, std::string& error) {
    uint8_t key = 0, own = 0;
    // Control characters are refused before the keyboard lookup is asked.
    if (c < 0x20 || c == 0x7F || !pc98::keyForCharacter(c, key, own)) {
      return fail(line, column,
                  "no key of the keyboard types " + describe(c) +
                      " (a double-byte character goes as {SJIS:XXXX})",
                  error);
    }
    ScriptEvent& e = add(ScriptEvent::Kind::Key, line, column);
    e.keyNumber = key;
    // The bits the character itself needs are joined with those the brace holds down, so neither
    // set replaces the other.
    e.held = static_cast<uint8_t>(own | held);
    return true;
  }

  // After "{": the rest of a brace, up to and with its "}".
  bool brace(int line, int column, std::string& error) {
    // "{{" is complete as it stands and takes no closing brace.
    if (r_.takeIf('{')) return character('{', 0, line, column, error);
    uint8_t mods = 0;
    // Each pass reads one name, and a "+" after it asks for another. "{SHIFT+CTRL+F1}" takes three
    // passes: two add their bits to mods, the third passes F1 to named with both held.
    for (;;) {
      const auto next = r_.peek();
      if (!next || *next == '\n') return unclosed(line, column, error);
      std::string name = r_.takeName();
      if (name.empty()) {
        // One character as the key, after at least one modifier.
        const char32_t c = *next;
        r_.take();
        // The key may itself be "}": "{CTRL+}}" holds CTRL and types "}", while "{CTRL+}" uses up
        // its only "}" as the key and is malformed, as is "{}".
        if (mods == 0 || !r_.takeIf('}')) return malformed(line, column, error);
        return character(c, mods, line, column, error);
      }
      if (r_.takeIf('+')) {
        const auto bit = modifierBit(name);
        if (!bit)
          return fail(line, column, "unknown modifier " + name + " (SHIFT, CTRL or GRPH)", error);
        mods |= *bit;
        continue;
      }
      // A value cannot go with modifiers: in "{CTRL+TICKS:5}" the colon is left untaken and the
      // brace ends up malformed.
      if (mods == 0 && r_.takeIf(':')) return argument(name, line, column, error);
      if (!r_.takeIf('}')) {
        const auto after = r_.peek();
        return after && *after != '\n' ? malformed(line, column, error)
                                       : unclosed(line, column, error);
      }
      return named(name, mods, line, column, error);
    }
  }

  bool named(const std::string& name, uint8_t mods, int line, int column, std::string& error) {
    // Key names are tried first, so {RET} and {CTRL+RET} take the same path. Everything below
    // deals with names that are no key.
    const int key = namedKey(name);
    if (key >= 0) {
      ScriptEvent& e = add(ScriptEvent::Kind::Key, line, column);
      e.keyNumber = static_cast<uint8_t>(key);
      e.held = mods;
      return true;
    }
    // This branch always returns, so the locks, lone presses, SWITCH and MARK below are reached
    // only without modifiers.
    if (mods != 0) {
      // One letter or digit as the key: "{CTRL+c}", "{SHIFT+1}".
      if (name.size() == 1)
        return character(static_cast<char32_t>(name[0]), mods, line, column, error);
      if (modifierBit(name))
        return fail(line, column, "{MOD+KEY} needs a key after " + name, error);
      return fail(line, column, "unknown key name " + name, error);
    }
    if (name == "CAPS" || name == "KANA") {
      add(name == "CAPS" ? ScriptEvent::Kind::LockCaps : ScriptEvent::Kind::LockKana, line, column);
      return true;
    }
    // A modifier alone in its braces, such as {SHIFT}, is a press of its own and not a bit held
    // for another key.
    if (auto bit = modifierBit(name)) {
      add(ScriptEvent::Kind::LonePress, line, column).held = *bit;
      return true;
    }
    if (name == "SWITCH") {
      add(ScriptEvent::Kind::Switch, line, column);
      return true;
    }
    if (name == "MARK") {
      add(ScriptEvent::Kind::Desktop, line, column).desktop.kind =
          pc98::HostEvent::Kind::MarkCursor;
      return true;
    }
    return fail(line, column, "unknown name {" + name + "}", error);
  }

  // "{SJIS:XXXX}", "{SHOT:NAME}", "{TICKS:N}", after the colon.
  bool argument(const std::string& name, int line, int column, std::string& error) {
    // The value runs to the first "}", so it can hold neither that character nor a line break. It
    // is encoded back to UTF-8, which makes the length checks below count bytes.
    std::string value;
    for (;;) {
      const auto c = r_.peek();
      if (!c || *c == '\n') return unclosed(line, column, error);
      r_.take();
      if (*c == '}') break;
      pc98::appendUtf8(value, *c);
    }
    if (name == "SJIS") {
      // Digits are taken only while there may be four of them, so that a
      // long run is refused instead of overflowing.
      int code = 0;
      bool hex = value.size() == 4;
      for (size_t k = 0; hex && k < value.size(); ++k) {
        const int d = hexDigit(value[k]);
        hex = d >= 0;
        code = code * 16 + (d < 0 ? 0 : d);
      }
      if (!hex) return fail(line, column, "{SJIS:XXXX} takes four hexadecimal digits", error);
      // "82A0" gives 0x82A0, checked as lead 0x82 and trail 0xA0. A single-byte code padded with
      // zeros, such as "0041", fails on its lead byte.
      if (!pc98::isSjisLead(static_cast<uint8_t>(code >> 8)) ||
          !pc98::isSjisTrail(static_cast<uint8_t>(code & 0xFF))) {
        return fail(line, column, "{SJIS:" + value + "} is not a Shift-JIS double-byte code",
                    error);
      }
      add(ScriptEvent::Kind::Sjis, line, column).sjis = static_cast<uint16_t>(code);
      return true;
    }
    if (name == "SHOT") {
      // The size test comes before value[0] is read. With the character check below, no "/" gets
      // through, and the ban on a leading dot also rules out "..".
      bool ok = !value.empty() && value.size() <= 100 && value[0] != '.';
      for (char c : value) {
        ok = ok && (isAlnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
      }
      if (!ok) {
        return fail(line, column,
                    "{SHOT:NAME} takes a name of letters, digits, \"_\", \"-\" and \".\" "
                    "(not first)",
                    error);
      }
      add(ScriptEvent::Kind::Shot, line, column).name = value;
      return true;
    }
    if (name == "TICKS") {
      // Digits are taken only while the number stays in range, so that a
      // long run of them is refused instead of overflowing.
      bool ok = !value.empty() && value.size() <= 9;
      int64_t n = 0;
      for (size_t k = 0; ok && k < value.size(); ++k) {
        const char c = value[k];
        ok = c >= '0' && c <= '9';
        if (ok) n = n * 10 + (c - '0');
      }
      if (!ok)
        return fail(line, column, "{TICKS:N} takes a number of ticks from 0 to 999999999", error);
      add(ScriptEvent::Kind::Ticks, line, column).ticks = n;
      return true;
    }
    if (name == "CLICK" || name == "RCLICK") {
      int x = 0, y = 0;
      // point may have written x before it refuses y, so the event is added only after it
      // succeeds.
      if (!point(value, x, y)) {
        return fail(line, column,
                    "{" + name +
                        ":X,Y} takes a point of the screen, X from 0 to 639 and Y from 0 "
                        "to 399",
                    error);
      }
      pc98::HostEvent& d = add(ScriptEvent::Kind::Desktop, line, column).desktop;
      d.kind = name == "CLICK" ? pc98::HostEvent::Kind::Click : pc98::HostEvent::Kind::RightClick;
      d.x = x;
      d.y = y;
      return true;
    }
    if (name == "WHEEL") {
      // The sign's length is where the digits begin: "-12" starts at 1, reads 12 and ends as
      // amount -12. A bare sign fails the size test below.
      const size_t sign = !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
      // As for the ticks: no digit past the fourth is ever taken.
      bool ok = value.size() > sign && value.size() <= sign + 4;
      int n = 0;
      for (size_t i = sign; ok && i < value.size(); ++i) {
        ok = value[i] >= '0' && value[i] <= '9';
        if (ok) n = n * 10 + (value[i] - '0');
      }
      if (!ok || n == 0)
        return fail(line, column,
                    "{WHEEL:N} takes N or +N (rows forward) or -N (back), N from 1 to 9999", error);
      pc98::HostEvent& d = add(ScriptEvent::Kind::Desktop, line, column).desktop;
      d.kind = pc98::HostEvent::Kind::Wheel;
      d.amount = value[0] == '-' ? -n : n;
      return true;
    }
    if (name == "DROP") {
      // Only an empty path is refused; whether the file exists is not checked at this stage.
      if (value.empty()) return fail(line, column, "{DROP:PATH} takes the path of a file", error);
      pc98::HostEvent& d = add(ScriptEvent::Kind::Desktop, line, column).desktop;
      d.kind = pc98::HostEvent::Kind::Drop;
      d.path = value;
      return true;
    }
    return fail(line, column, "unknown name {" + name + ":...}", error);
  }

  // "X,Y" in decimal, inside the 640 x 400 screen.
  static bool point(const std::string& value, int& x, int& y) {
    // Splits at the first comma; a second one lands in the Y part and is refused there as no
    // digit.
    const size_t comma = value.find(',');
    if (comma == std::string::npos) return false;
    auto number = [](const std::string& s, int limit, int& out) {
      // Three digits at most keep the sum small, and an empty part, as in "5,", is refused. The
      // limit itself is outside: 639 passes for X, 640 does not.
      if (s.empty() || s.size() > 3) return false;
      out = 0;
      for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
      }
      return out < limit;
    };
    return number(value.substr(0, comma), 640, x) && number(value.substr(comma + 1), 400, y);
  }

  bool unclosed(int line, int column, std::string& error) {
    return fail(line, column, "\"{\" without its \"}\" on the same line (\"{{\" types \"{\")",
                error);
  }
  bool malformed(int line, int column, std::string& error) {
    return fail(line, column, "malformed brace: {NAME}, {MOD+KEY} or {NAME:VALUE} expected", error);
  }

  Reader r_;
  // On a refusal the events read so far are dropped with the parser.
  std::vector<ScriptEvent> events_;
};

}  // namespace

// Names match exactly, case included. The F and VF names are worked out by offset, which needs
// their key numbers to be consecutive: "F3" is kF1 + 2. "F0", "F11" and "VF6" give -1.
int namedKey(std::string_view name) {
  for (const Name& n : kNames)
    if (name == n.name) return n.key;
  if (name.size() >= 2 && name[0] == 'F') {
    const std::string_view digits = name.substr(1);
    if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '9')
      return pc98::keynum::kF1 + (digits[0] - '1');
    if (digits == "10") return pc98::keynum::kF10;
  }
  if (name.size() == 3 && name[0] == 'V' && name[1] == 'F' && name[2] >= '1' && name[2] <= '5')
    return pc98::keynum::kVf1 + (name[2] - '1');
  return -1;
}

std::string keyScriptName(int key) {
  for (const Name& n : kNames)
    if (n.key == key) return n.name;
  std::string name;
  // The inverse of namedKey's offsets: kF1 + 2 gives "F3". Names survive the round trip only while
  // kF10 is kF1 + 9.
  if (key >= pc98::keynum::kF1 && key <= pc98::keynum::kF10)
    return name.append("F").append(std::to_string(key - pc98::keynum::kF1 + 1));
  if (key >= pc98::keynum::kVf1 && key < pc98::keynum::kVf1 + 5)
    return name.append("VF").append(std::to_string(key - pc98::keynum::kVf1 + 1));
  return name;
}

// On success the caller's events are replaced, not added to; an empty script succeeds with none.
bool parseKeyScript(std::string_view utf8, std::vector<ScriptEvent>& events, std::string& error) {
  // An editor's byte order mark is not part of the script.
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  Parser parser(utf8);
  return parser.run(events, error);
}

}  // namespace tapvue
