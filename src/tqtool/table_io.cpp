// The export and import of the record table.
//
// The code column holds the record code in hexadecimal, and where the record
// holds more than its time and its code, that too after colons, so that the
// table gives back every byte of the records: a parameter "FD:0123", an
// extended key "FD:F001:1D", the units after an event "7C:004100", a mark
// "FF:FFFF" or "FF:0005", a skipped unit "FE:1234".
#include "tqtool/table_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "data/data_state.h"
#include "data/record_codes.h"
#include "frontend/key_script.h"
#include "pc98/keyboard.h"
#include "pc98/sjis.h"
#include "tqtool/measures.h"

namespace tqtool {

namespace {

using namespace tapvue::record;

const char* const kHeader = "time_s,interval,kind,code,key,char,dwell_s,flight_s";
// Intervals of a recording, as the viewer's reader keeps their starts.
constexpr int kMarkTableSize = tapvue::kMarkTableSize;
const char* const kTooLong = "the recording is longer than 600 intervals (about 109 hours)";

std::string hex(unsigned v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

std::string seconds(int64_t ticks) {
  char b[32];
  const char* sign = ticks < 0 ? "-" : "";
  const int64_t a = ticks < 0 ? -ticks : ticks;
  std::snprintf(b, sizeof b, "%s%lld.%02lld", sign, static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return b;
}

std::string codeColumn(const TqRecord& r) {
  std::string c = hex(r.code, 2);
  switch (r.kind) {
    case RecordKind::kParam:
    case RecordKind::kMark:
    case RecordKind::kSkip:
      return c + ":" + hex(r.value, 4);
    case RecordKind::kExtended:
      return c + ":F001:" + hex(r.extCode, 2);
    case RecordKind::kEvent:
      if (!r.extra.empty()) {
        c += ":";
        for (uint8_t b : r.extra) c += hex(b, 2);
      }
      return c;
    default:
      return c;
  }
}

struct Row {
  std::string time, interval, kind, code, key, character, dwell, flight;
};

std::vector<Row> rowsOf(const Recording& recording) {
  const KeyTimes times = keyTimes(recording.records);
  std::vector<Row> rows;
  rows.reserve(recording.records.size());
  for (size_t i = 0; i < recording.records.size(); ++i) {
    const TqRecord& r = recording.records[i];
    Row row;
    row.time = seconds(r.time);
    row.interval = std::to_string(r.interval);
    row.kind = kindName(r.kind);
    row.code = codeColumn(r);
    if (r.keyNumber() >= 0) row.key = keyName(r.keyNumber());
    if (!r.isRelease()) row.character = glyphText(r.glyphs);
    if (times.dwell[i] >= 0) row.dwell = seconds(times.dwell[i]);
    if (times.flight[i] >= 0) row.flight = seconds(times.flight[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos && (s.empty() || s.front() != ' ')) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// --- Import -----------------------------------------------------------------

bool parseHex(const std::string& s, unsigned& v, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return false;
  v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return false;
    }
    v = v * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// Seconds with up to two decimals ("12.3", "12.34") as ticks; more decimals
// are rounded to the nearest tick.
bool parseSecondsToTicks(const std::string& s, int64_t& ticks) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1e9) return false;
  ticks = std::llround(v * 100.0);
  return true;
}

bool parseInt(const std::string& s, int64_t& v) {
  char* end = nullptr;
  if (s.empty()) return false;
  v = std::strtoll(s.c_str(), &end, 10);
  return *end == '\0';
}

bool parseNumber(const std::string& s, double& v) {
  char* end = nullptr;
  if (s.empty()) return false;
  v = std::strtod(s.c_str(), &end);
  return *end == '\0' && std::isfinite(v);
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

bool isEvent(unsigned code) {
  return code == kEvent78 || code == kEvent79 || code == kEvent7A || code == kLabelledEvent ||
         code == kFlaggedEvent || code == kEvent7E || code == kDigitEvent || code == kEventF8;
}
size_t extraBytes(unsigned code) {
  return static_cast<size_t>(extraBytesOf(static_cast<uint8_t>(code)));
}

void addUnit(std::string& units, unsigned code, unsigned value) {
  units.push_back(static_cast<char>(code));
  units.push_back(static_cast<char>(value & 0xFF));
  units.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Common names of keys in keystroke data sets, beside the names of keyName.
int keyOfAlias(std::string name) {
  for (char& c : name) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  using namespace pc98::keynum;
  static const struct {
    const char* name;
    int key;
  } kAliases[] = {
      {"escape", kEsc},         {"backspace", kBackspace}, {"tab", kTab},
      {"enter", kReturn},       {"return", kReturn},       {"space", kSpace},
      {"spacebar", kSpace},     {"insert", kIns},          {"delete", kDel},
      {"arrowup", kUp},         {"arrowleft", kLeft},      {"arrowright", kRight},
      {"arrowdown", kDown},     {"home", kHome},           {"end", kHelp},
      {"pagedown", kRollUp},    {"pageup", kRollDown},     {"shift", kShiftKey},
      {"shiftleft", kShiftKey}, {"shiftright", kShiftKey}, {"capslock", kCapsKey},
      {"alt", kGrphKey},        {"altleft", kGrphKey},     {"control", kCtrlKey},
      {"ctrl", kCtrlKey},       {"controlleft", kCtrlKey}, {"pause", kStop},
      {"printscreen", kCopy},
  };
  for (const auto& a : kAliases)
    if (name == a.name) return a.key;
  return -1;
}

// The code point at `at` of UTF-8 text (advancing `at`); U+FFFD for a
// malformed sequence.
char32_t decodeUtf8(const std::string& s, size_t& at) {
  const auto b = static_cast<unsigned char>(s[at++]);
  int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (more < 0) return 0xFFFD;
  char32_t c = more == 0 ? b : b & (0x3F >> more);
  for (; more > 0; --more) {
    if (at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) return 0xFFFD;
    c = c << 6 | (static_cast<unsigned char>(s[at++]) & 0x3F);
  }
  return c;
}

// A key given as one character (by the key that types it on the PC-9801
// keyboard) or as a name.
int keyOf(const std::string& text) {
  if (text.empty()) return -1;
  size_t at = 0;
  const char32_t c = decodeUtf8(text, at);
  if (at == text.size()) {
    uint8_t key = 0, held = 0;
    if (c == U'\t') return pc98::keynum::kTab;
    if (c == U'\n' || c == U'\r') return pc98::keynum::kReturn;
    if (pc98::keyForCharacter(c, key, held)) return key;
  }
  const int k = keyNumberOfName(text);
  if (k >= 0) return k;
  return keyOfAlias(text);
}

struct Context {
  std::string& units;
  std::string& error;
  int line = 0;
  bool fail(const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
};

bool importOurRow(Context& cx, const std::vector<std::string>& f, int& interval) {
  if (f.size() < 4) return cx.fail("expected the columns time_s,interval,kind,code,...");
  const std::string& kind = f[2];
  std::vector<std::string> parts;
  {
    std::stringstream ss(f[3]);
    std::string part;
    while (std::getline(ss, part, ':')) parts.push_back(part);
  }
  unsigned code = 0;
  const bool haveCode = !parts.empty() && parseHex(parts[0], code, 2);
  if (!f[3].empty() && !haveCode) return cx.fail("bad code \"" + f[3] + "\"");

  auto valuePart = [&](size_t i, unsigned& v, size_t digits) {
    return parts.size() > i && parseHex(parts[i], v, digits) && parts[i].size() == digits;
  };

  if (kind == "mark" || kind == "skip") {
    unsigned value = 0;
    if (!haveCode || code != (kind == "mark" ? kMark : kSkipped) || !valuePart(1, value, 4))
      return cx.fail("a " + kind + " needs the code " + (kind == "mark" ? "FF" : "FE") +
                     ":VALUE (four hexadecimal digits)");
    if (kind == "mark") {
      // The reader stops at an interval of 600 or more: such a file would be
      // written and then refused by everything that reads it.
      const int next = value == kNextInterval ? interval + 1 : static_cast<int>(value);
      if (value != kNextInterval && next >= kMarkTableSize)
        return cx.fail("the mark FF:" + hex(value, 4) + " starts interval " + std::to_string(next) +
                       "; intervals go from 0 to " + std::to_string(kMarkTableSize - 1));
      if (next >= kMarkTableSize) return cx.fail(kTooLong);
      interval = next;
    }
    addUnit(cx.units, code, value);
    return true;
  }
  if (kind == "param") {
    unsigned value = 0;
    if (!haveCode || code != kParameter || !valuePart(1, value, 4) || value == kExtendedKey)
      return cx.fail("a param needs the code FD:VALUE (four hexadecimal digits, not F001)");
    addUnit(cx.units, kParameter, value);
    return true;
  }

  // Timed records: their tick is their time within their interval.
  int64_t ticks = 0, rowInterval = 0;
  if (!parseSecondsToTicks(f[0], ticks)) return cx.fail("bad time \"" + f[0] + "\"");
  if (!parseInt(f[1], rowInterval) || rowInterval < 0 || rowInterval >= 600)
    return cx.fail("bad interval \"" + f[1] + "\" (0 to 599)");
  if (rowInterval < interval)
    return cx.fail("interval " + f[1] + " comes after interval " + std::to_string(interval) +
                   " without a mark");
  while (interval < rowInterval) {
    addUnit(cx.units, kMark, kNextInterval);  // a mark the table left out
    ++interval;
  }
  const int64_t tick = ticks - rowInterval * 65536;
  if (tick < 0 || tick > 0xFFFF)
    return cx.fail("time " + f[0] + " s does not lie in interval " + f[1]);

  if (kind == "extended") {
    unsigned key = 0, param = 0;
    if (!haveCode || code != kParameter || !valuePart(1, param, 4) || param != kExtendedKey ||
        !valuePart(2, key, 2))
      return cx.fail("an extended key needs the code FD:F001:KEY");
    addUnit(cx.units, kParameter, kExtendedKey);
    addUnit(cx.units, key, static_cast<unsigned>(tick));
    return true;
  }
  if (kind == "press" || kind == "release") {
    const bool press = kind == "press";
    if (!haveCode) {
      const int k = f.size() > 4 ? keyOf(f[4]) : -1;
      if (k < 0) return cx.fail("a " + kind + " needs a code or a key");
      code = static_cast<unsigned>(k) | (press ? 0u : unsigned{kReleaseBit});
    }
    if (parts.size() != 1 || (press ? code >= kReleaseBit : code < kReleaseBit) || isEvent(code) ||
        code >= kParameter)
      return cx.fail("code " + f[3] + " is not a key " + kind);
    addUnit(cx.units, code, static_cast<unsigned>(tick));
    return true;
  }
  if (kind == "event") {
    if (!haveCode || !isEvent(code)) return cx.fail("code " + f[3] + " is not an event");
    const size_t n = extraBytes(code);
    std::string extra;
    if (n > 0) {
      if (parts.size() != 2 || parts[1].size() != 2 * n)
        return cx.fail("event " + parts[0] + " needs its " + std::to_string(n) +
                       " following bytes (" + parts[0] + ":" + std::string(2 * n, 'H') + ")");
      for (size_t i = 0; i < n; ++i) {
        unsigned b = 0;
        if (!parseHex(parts[1].substr(2 * i, 2), b, 2)) return cx.fail("bad bytes in " + f[3]);
        extra.push_back(static_cast<char>(b));
      }
    } else if (parts.size() != 1) {
      return cx.fail("event " + parts[0] + " has no following bytes");
    }
    addUnit(cx.units, code, static_cast<unsigned>(tick));
    cx.units += extra;
    return true;
  }
  return cx.fail("unknown kind \"" + kind + "\"");
}

// ESC pressed at tick 0 of an interval (plainly, or as an extended key) is
// the unit 00 00 00. Last in the data, the end-of-data search takes it for
// filler, and before a unit of code 00 the zero-filler test ends the data
// there: either way the record and all after it would be lost. Such a unit
// goes a tick later, as the recorder records it; any other stays as it is.
void keepZeroUnits(std::string& units) {
  const auto at = [&units](size_t i) { return static_cast<uint8_t>(units[i]); };
  size_t i = 0;
  while (i + 3 <= units.size()) {
    size_t record = i;
    size_t next = i + 3;
    if (at(i) == kParameter && at(i + 1) == (kExtendedKey & 0xFF) &&
        at(i + 2) == (kExtendedKey >> 8) && next + 3 <= units.size()) {
      record = next;  // the continuation holds the key and the tick
      next += 3;
    } else {
      next += static_cast<size_t>(extraBytesOf(at(i)));
    }
    if (at(record) == 0 && at(record + 1) == 0 && at(record + 2) == 0 &&
        (next >= units.size() || at(next) == 0))
      units[record + 1] = 1;
    i = next;
  }
}

struct PlainEvent {
  double ms;
  int order;
  uint8_t code;
};

bool importPlain(Context& cx, const std::vector<std::pair<int, std::vector<std::string>>>& rows) {
  std::vector<PlainEvent> events;
  int order = 0;
  for (const auto& [line, f] : rows) {
    cx.line = line;
    double press = 0, release = 0;
    if (f.size() != 3) return cx.fail("expected press_ms,release_ms,key");
    if (!parseNumber(f[0], press) || !parseNumber(f[1], release))
      return cx.fail("bad times \"" + f[0] + "\", \"" + f[1] + "\"");
    if (release < press) return cx.fail("the release comes before the press");
    const int key = keyOf(f[2]);
    if (key < 0) return cx.fail("unknown key \"" + f[2] + "\"");
    events.push_back({press, order++, static_cast<uint8_t>(key)});
    events.push_back({release, order++, static_cast<uint8_t>(key | kReleaseBit)});
  }
  if (events.empty()) return true;
  std::stable_sort(events.begin(), events.end(),
                   [](const PlainEvent& a, const PlainEvent& b) { return a.ms < b.ms; });
  // Times count from the first press, in whole ticks of 10 ms.
  const double base = events.front().ms;
  int interval = 0;
  for (const PlainEvent& e : events) {
    // Far times are refused before they are made whole numbers, which they
    // would not fit.
    const double sinceFirst = std::floor((e.ms - base) / 10.0);
    if (!(sinceFirst < static_cast<double>(kMarkTableSize) * 65536)) {
      cx.line = rows[static_cast<size_t>(e.order / 2)].first;
      return cx.fail(kTooLong);
    }
    int64_t ticks = static_cast<int64_t>(sinceFirst);
    // ESC pressed at tick 0 of an interval would be the unit 00 00 00, taken
    // for filler by the end-of-data search: it goes a tick later, as the
    // recorder records it.
    if (e.code == 0 && ticks % 65536 == 0) ++ticks;
    if (ticks >= int64_t{kMarkTableSize} * 65536) {
      cx.line = rows.back().first;
      return cx.fail(kTooLong);
    }
    while (interval < ticks / 65536) {
      addUnit(cx.units, kMark, kNextInterval);
      ++interval;
    }
    addUnit(cx.units, e.code, static_cast<unsigned>(ticks % 65536));
  }
  return true;
}

}  // namespace

std::vector<std::string> splitCsvLine(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c != '\r') {
      field.push_back(c);
    }
  }
  fields.push_back(field);
  return fields;
}

std::string exportCsv(const Recording& recording) {
  std::string out = std::string(kHeader) + "\n";
  for (const Row& r : rowsOf(recording)) {
    out += r.time + "," + r.interval + "," + r.kind + "," + csvField(r.code) + "," +
           csvField(r.key) + "," + csvField(r.character) + "," + r.dwell + "," + r.flight + "\n";
  }
  return out;
}

std::string exportJson(const Recording& recording) {
  std::string out = "[\n";
  const std::vector<Row> rows = rowsOf(recording);
  auto numberOrNull = [](const std::string& s) { return s.empty() ? std::string("null") : s; };
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    out += "  {\"time_s\": " + r.time + ", \"interval\": " + r.interval +
           ", \"kind\": " + jsonString(r.kind) + ", \"code\": " + jsonString(r.code) +
           ", \"key\": " + jsonString(r.key) + ", \"char\": " + jsonString(r.character) +
           ", \"dwell_s\": " + numberOrNull(r.dwell) + ", \"flight_s\": " + numberOrNull(r.flight) +
           "}" + (i + 1 < rows.size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

bool importTable(const std::string& text, std::string& units, std::string& error) {
  units.clear();
  Context cx{units, error};
  // The JSON form of the export is for reading elsewhere; taken for the
  // plain form, its first line would be named without saying why.
  const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) {
    cx.line = static_cast<int>(std::count(
                  text.begin(), text.begin() + static_cast<std::ptrdiff_t>(first), '\n')) +
              1;
    return cx.fail(
        "a JSON table is not read: import takes the CSV of export --format csv, or "
        "press_ms,release_ms,key rows");
  }
  std::vector<std::pair<int, std::vector<std::string>>> rows;
  std::stringstream in(text);
  std::string line;
  int number = 0;
  bool plain = false, ours = false;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (trim(line).empty()) continue;
    std::vector<std::string> f = splitCsvLine(line);
    for (std::string& s : f) s = trim(s);
    if (!ours && !plain) {
      // The header tells the form; a file without one is in the plain form.
      std::string head = f[0];
      for (char& c : head) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
      if (head == "time_s") {
        ours = true;
        continue;
      }
      plain = true;
      if (head == "press_ms" || head == "press_time" || head == "press") continue;
    }
    rows.emplace_back(number, std::move(f));
  }
  if (plain) return importPlain(cx, rows);
  int interval = 0;
  for (const auto& [lineNumber, f] : rows) {
    cx.line = lineNumber;
    if (!importOurRow(cx, f, interval)) return false;
  }
  keepZeroUnits(units);
  return true;
}

}  // namespace tqtool
