// The recording generator. Its random numbers come from a fixed generator of
// its own (splitmix64), so a seed gives the same file on every system.
#include "recording_generator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "pc98/keyboard.h"

namespace tqgen {

namespace {

// Turns options and a seed into the bytes of a recording. generate() writes the head, then works
// burst by burst: recorderEvents() and Typist append events with full tick counts to one vector,
// which is sorted by time and handed to Writer. Writer packs events into three-byte units, puts
// marks between intervals and passes the bytes to the sink in pieces; the trailer comes last. One
// Random serves all of them, so a draw added or dropped anywhere shifts the choices after it.
// generateBytes() and generateFile() wrap generate() with a sink for memory or a file.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Both ends are included. When they are equal, below() returns 0 without drawing a number.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(1000) < percent * 10; }
  bool permille(int perThousand) { return below(1000) < perThousand; }

 private:
  uint64_t state_;
};

constexpr uint8_t kShift = 0x70, kCaps = 0x71, kKana = 0x72, kGrph = 0x73, kCtrl = 0x74;
// Set in a key's code for its release: RETURN is 1Ch pressed and 9Ch released.
constexpr uint8_t kBreak = 0x80;
constexpr uint8_t kReturn = 0x1C, kSpace = 0x34, kBackspace = 0x0E;

// PC-9801 key numbers of the characters typed (capitals are typed with
// SHIFT by the typist itself).
int keyNumberOf(char c) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  uint8_t key = 0;
  uint8_t held = 0;
  if (!pc98::keyForCharacter(static_cast<unsigned char>(lower), key, held)) return -1;
  return key;
}

const char* const kWords[] = {
    "the",    "of",     "and",      "to",     "in",       "is",       "that",    "for",    "it",
    "as",     "was",    "with",     "be",     "by",       "on",       "not",     "this",   "are",
    "or",     "his",    "from",     "at",     "which",    "but",      "have",    "an",     "had",
    "they",   "you",    "were",     "their",  "one",      "all",      "we",      "can",    "her",
    "has",    "there",  "been",     "if",     "more",     "when",     "will",    "would",  "who",
    "so",     "no",     "keyboard", "record", "timeline", "interval", "tape",    "viewer", "screen",
    "window", "search", "printer",  "editor", "program",  "driver",   "release", "press",  "shift",
    "memory", "file",   "data",     "time",   "mark",     "row",      "cursor",  "scale",  "title"};
// Written as the characters on the same keys without KANA, because type() looks each one up with
// keyNumberOf().
const char* const kKanaWords[] = {"4e",  "ti",  "yt",  "jsi", "b4",    "hf",   "qh",
                                  "3tu", "ewj", "dyo", "gsk", "ka4ji", "t@:m", "rgd"};
const char kCtrlKeys[] = {'s', 'c', 'z', 'x', 'v', 'a', 'e', 'f', 'n', 'p'};

// The time is the full count of ticks; Writer cuts it to 16 bits. A kExtended event keeps its key
// code in extra[0] but leaves extraBytes at 0, since Writer writes that byte itself and would
// otherwise repeat it.
struct Event {
  int64_t time = 0;
  uint8_t code = 0;
  enum Type : uint8_t { kTimed, kParameter, kExtended } type = kTimed;
  uint16_t param = 0;
  uint8_t extra[6] = {};
  int extraBytes = 0;  // 3 or 6 for 7Ch, 7Dh, 7Fh
};

bool isKeyCode(uint8_t code) {
  // The release bit is dropped first, so 9Ch counts as key 1Ch, while F8h becomes 78h and is no
  // key.
  const uint8_t key = code & 0x7F;
  return key < 0x78;
}

// One burst of typing from `t` on: a sentence, a command, a kana stretch.
class Typist {
 public:
  Typist(Random& random, std::vector<Event>& out) : r_(random), out_(out) {}

  // Returns the time at which the next press could come, which may be earlier than the last
  // release; generate() therefore also looks at the times of the events.
  int64_t phrase(int64_t t) {
    t_ = t;
    const int what = r_.below(100);
    if (what < 8) {
      ctrlCombination();
    } else if (what < 16) {
      kanaStretch();
    } else {
      sentence();
    }
    if (r_.chance(70)) stroke(kReturn);
    return t_;
  }

 private:
  void key(uint8_t code) { out_.push_back(Event{t_, code}); }

  // One keystroke: press now, release after the hold; the next press may come
  // before this release, as in fast typing.
  void stroke(int keyNumber) {
    // With a hold of 12 and a step of 7, a press at 100 is released at 112, after the next press
    // at 107. The vector is thus out of time order until generate() sorts it.
    const int hold = r_.between(6, 14);
    out_.push_back(Event{t_, static_cast<uint8_t>(keyNumber)});
    out_.push_back(Event{t_ + hold, static_cast<uint8_t>(keyNumber | kBreak)});
    t_ += r_.between(6, 17) + (r_.chance(4) ? r_.between(15, 50) : 0);
  }

  // Unlike stroke(), this moves the time past the key's release before SHIFT goes up: SHIFT at
  // 100, key at 105, released at 113 after a hold of 8, SHIFT released at 115 to 119.
  void shifted(int keyNumber) {
    key(kShift);
    t_ += r_.between(3, 8);
    const int hold = r_.between(6, 12);
    out_.push_back(Event{t_, static_cast<uint8_t>(keyNumber)});
    out_.push_back(Event{t_ + hold, static_cast<uint8_t>(keyNumber | kBreak)});
    t_ += hold + r_.between(2, 6);
    key(kShift | kBreak);
    t_ += r_.between(4, 12);
  }

  void type(const std::string& text) {
    for (char c : text) {
      const int k = keyNumberOf(c);
      if (k < 0) continue;
      if (std::isupper(static_cast<unsigned char>(c)) || c == '!' || c == '?')
        shifted(k);
      else
        stroke(k);
      // The wrong key follows the right one, so a single backspace restores the text.
      if (r_.permille(15)) {  // a slip, taken back
        stroke(keyNumberOf("asdfjkl"[r_.below(7)]));
        t_ += r_.between(15, 40);
        stroke(kBackspace);
      }
    }
  }

  void sentence() {
    const int words = r_.between(3, 12);
    std::string text;
    bool capsWord = false;
    for (int i = 0; i < words; ++i) {
      std::string w = kWords[r_.below(static_cast<int>(std::size(kWords)))];
      if (i == 0 || r_.chance(5))
        w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
      if (i > 0) type(" ");
      // At most one such word in a sentence. The chance is drawn first, so a number is used even
      // when capsWord already rules the word out.
      if (r_.chance(4) && !capsWord) {
        // A word in capitals, typed with CAPS locked.
        key(kCaps);
        t_ += r_.between(10, 25);
        // Lower case keeps type() from adding SHIFT to a word that CAPS already puts in capitals.
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        type(w);
        key(kCaps | kBreak);
        t_ += r_.between(10, 25);
        capsWord = true;
        continue;
      }
      type(w);
      if (r_.chance(6)) t_ += r_.between(50, 200);  // a moment's thought
    }
    type(r_.chance(85) ? "." : (r_.chance(50) ? "?" : "!"));
  }

  void kanaStretch() {
    key(kKana);
    t_ += r_.between(15, 40);
    const int words = r_.between(2, 6);
    for (int i = 0; i < words; ++i) {
      type(kKanaWords[r_.below(static_cast<int>(std::size(kKanaWords)))]);
      if (r_.chance(40)) stroke(0x35);  // XFER: conversion
      t_ += r_.between(5, 40);
    }
    key(kKana | kBreak);
    t_ += r_.between(10, 30);
  }

  void ctrlCombination() {
    const int count = r_.between(1, 3);
    const bool grph = r_.chance(15);
    const uint8_t modifier = grph ? kGrph : kCtrl;
    key(modifier);
    t_ += r_.between(5, 15);
    for (int i = 0; i < count; ++i) stroke(keyNumberOf(kCtrlKeys[r_.below(10)]));
    // The modifier goes up at the time a next press could come, so the last key may be released
    // after it.
    key(static_cast<uint8_t>(modifier | kBreak));
    t_ += r_.between(10, 40);
  }

  Random& r_;
  std::vector<Event>& out_;
  int64_t t_ = 0;
};

// The recorder's own events, between bursts of typing.
void recorderEvents(Random& r, std::vector<Event>& out, int64_t t, bool anyEventBytes) {
  // Each event moves the time on by one tick, so these records do not share a tick.
  auto timed = [&](uint8_t code) { out.push_back(Event{t++, code}); };
  if (r.chance(3)) {
    // A parameter, right after a timed record: it takes that record's tick.
    timed(0x79);
    Event e{t - 1, 0xFD, Event::kParameter};
    // Stays below F001h, the value that Writer puts in an FDh unit to announce an extended key.
    e.param = static_cast<uint16_t>(r.between(1, 0x0FFF));
    out.push_back(e);
  }
  if (r.chance(3)) timed(0x78);
  if (r.chance(3)) timed(0x79);
  if (r.chance(2)) timed(0x7A);
  if (r.chance(2)) timed(0x7E);
  if (r.chance(3)) timed(0xF8);
  if (r.chance(3)) {  // a labelled event: its label rides in the next unit
    Event e{t++, 0x7C};
    e.extra[0] = 0xFE;
    e.extra[1] = static_cast<uint8_t>("ABCDEFGHIJKLMNOPQRSTUVWXYZ"[r.below(26)]);
    e.extraBytes = 3;
    out.push_back(e);
  }
  if (r.chance(3)) {  // an event with a digit
    Event e{t++, 0x7F};
    e.extra[0] = 0xFE;
    e.extra[1] = static_cast<uint8_t>(r.below(10));
    e.extraBytes = 3;
    out.push_back(e);
  }
  if (r.chance(2)) {  // an event with flags in the third of its six bytes
    Event e{t, 0x7D};
    e.extra[2] = static_cast<uint8_t>(0x20 << r.below(3) | (r.chance(30) ? 0x80 : 0));
    // Decided by the time and not by a draw, so the option changes only these bytes and not the
    // rest of the recording. With t = 291 (0123h) and flags 20h the six bytes are 00 23 20 00 23
    // 01.
    if (anyEventBytes && t % 3 == 0) {
      // Bytes that only this event gives a meaning: a recorder may leave
      // anything in them. Read as units of their own they would be records
      // with ticks from 2000h on.
      e.extra[1] = static_cast<uint8_t>(t);
      e.extra[4] = static_cast<uint8_t>(t | 1);
      e.extra[5] = static_cast<uint8_t>(t >> 8);
    } else {
      e.extra[0] = 0xFE;
      e.extra[3] = 0xFE;
    }
    ++t;
    e.extraBytes = 6;
    out.push_back(e);
  }
  if (r.chance(4)) {  // an extended key, pressed and released: vf.1 to vf.5
    const uint8_t vf = static_cast<uint8_t>(r.between(0x52, 0x56));
    Event press{t, 0xFD, Event::kExtended, 0xF001};
    press.extra[0] = vf;
    out.push_back(press);
    Event release{t + r.between(6, 14), 0xFD, Event::kExtended, 0xF001};
    release.extra[0] = static_cast<uint8_t>(vf | kBreak);
    out.push_back(release);
  }
}

// In ticks of 10 ms: 80% of the pauses last 0.15 to 1 s, 16% 1.2 to 6 s, 3.6% 6 to 40 s and 0.4%
// 40 to 180 s.
int64_t pauseTicks(Random& r) {
  const int p = r.below(1000);
  if (p < 800) return r.between(15, 100);
  if (p < 960) return r.between(120, 600);
  if (p < 996) return r.between(600, 4000);
  return r.between(4000, 18000);
}

class Writer {
 public:
  // Keeps references to all three arguments, which must outlive the writer.
  Writer(const Sink& sink, const Options& o, Random& r) : sink_(sink), options_(o), r_(r) {}
  ~Writer() { flush(); }

  // Counts bytes but not units: the head and trailer pass through here as well, and callers that
  // write units count those themselves.
  void bytes(const uint8_t* b, size_t n) {
    pending_.insert(pending_.end(), b, b + n);
    stats.bytes += static_cast<int64_t>(n);
    if (pending_.size() >= 1 << 16) flush();
  }
  void unit(uint8_t code, uint16_t value) {
    // The value goes low byte first: 0203h is written as 03 02.
    const uint8_t b[3] = {code, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    bytes(b, 3);
    ++stats.units;
  }
  void flush() {
    if (!pending_.empty()) sink_(pending_.data(), pending_.size());
    pending_.clear();
  }

  // Marks up to the interval of `time`, then the record.
  void event(const Event& e) {
    // A record holds only 16 bits of its time, so the marks carry the rest. For a first event at
    // 140000, two marks come before it and its tick is 140000 - 131072 = 8928. Events must arrive
    // in time order, because interval_ never goes back.
    while (interval_ < (e.time >> 16)) {
      ++interval_;
      bool numbered = options_.marks == MarkStyle::kNumbered ||
                      (options_.marks == MarkStyle::kMixed && r_.chance(50));
      unit(0xFF, numbered ? static_cast<uint16_t>(interval_) : 0xFFFF);
      ++stats.marks;
    }
    const uint16_t tick = static_cast<uint16_t>(e.time & 0xFFFF);
    switch (e.type) {
      case Event::kTimed:
        unit(e.code, tick);
        if (isKeyCode(e.code)) ++stats.keyRecords;
        break;
      case Event::kParameter:
        unit(0xFD, e.param);
        break;
      case Event::kExtended:
        // An extended key takes two units: the announcement without a time, then the key code with
        // the tick.
        unit(0xFD, 0xF001);
        unit(e.extra[0], tick);
        break;
    }
    if (e.extraBytes > 0) {
      bytes(e.extra, static_cast<size_t>(e.extraBytes));
      stats.units += e.extraBytes / 3;
    }
    stats.lastTime = e.time;
  }

  Stats stats;

 private:
  const Sink& sink_;
  const Options& options_;
  Random& r_;
  std::vector<uint8_t> pending_;
  int64_t interval_ = 0;
};

}  // namespace

Stats generate(const Options& o, const Sink& sink) {
  // Multiplying by an odd number keeps different seeds different, and the added 1 gives seed 0 a
  // state other than 0.
  Random r(o.seed * 0x2545F4914F6CDD1DULL + 1);
  Writer w(sink, o, r);
  // The upper limit keeps the interval number at 599 or below.
  const int64_t length = std::clamp<int64_t>(o.lengthTicks, 0, kMaxLengthTicks);

  // The file's head.
  if (o.kind == Kind::kRecorderHeader) {
    const uint8_t head[6] = {'Z', 'T', 'Q', 0x02, 0x00, 0x00};
    w.bytes(head, 6);
    w.bytes(o.startTime.data(), 6);
    // Their codes stop at FEh, so none of them can look like the FFh terminator.
    const int headerUnits = r.between(1, 4);
    for (int i = 0; i < headerUnits; ++i)
      w.unit(static_cast<uint8_t>(r.between(0, 0xFE)), static_cast<uint16_t>(r.next()));
    w.unit(0xFF, 0xFFFF);  // the terminator
  } else {
    w.unit(0, 0);
  }
  const int64_t headUnits = w.stats.units;

  // The data, one burst of typing after the other, until the length is used.
  std::vector<Event> events;
  // Keys whose press has been written but not their release.
  std::set<uint8_t> down;
  int64_t t = r.between(50, 300);
  while (t <= length) {
    events.clear();
    Typist typist(r, events);
    if (o.events) recorderEvents(r, events, t, o.anyEventBytes);
    int64_t end = typist.phrase(t + 5);
    // The sort must be stable: a parameter has the same time as the record it follows and has to
    // stay right behind it.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    for (const Event& e : events) {
      // Releases past the end are dropped here; their keys stay in `down` and are released after
      // the loop.
      if (e.time > length) break;
      w.event(e);
      if (e.type == Event::kTimed && isKeyCode(e.code)) {
        if (e.code & kBreak)
          down.erase(e.code & 0x7F);
        else
          down.insert(e.code);
      }
    }
    // The next burst must start after the last release of this one, or Writer would get events out
    // of order. The pause of at least 15 ticks also makes the loop end.
    for (const Event& e : events) end = std::max(end, e.time);
    t = end + pauseTicks(r);
  }
  // Keys still down when the recording stopped are released then.
  for (uint8_t k : down) w.event(Event{length, static_cast<uint8_t>(k | kBreak)});

  for (int i = 0; i < o.zeroFillUnits; ++i) w.unit(0, 0);
  // Leaves the head out of the count; the zero units stay in.
  w.stats.units -= headUnits;

  if (o.kind == Kind::kTrailer && !o.damaged) {
    const uint8_t zero[4] = {};
    if (!o.trailer) {
      w.bytes(zero, 2);
    } else {
      w.bytes(zero, 4);  // skip count
      const uint8_t version[2] = {static_cast<uint8_t>(o.version),
                                  static_cast<uint8_t>(o.version >> 8)};
      w.bytes(version, 2);
      // The length covers the version, the start time, the title with its zero byte and this
      // length word itself, but not the four zeros before. Version 0203h with the title "demo"
      // gives 2 + 2 + 6 + 5 = 15.
      int length16 = 2 + 2;
      if ((o.version >> 8) != 1) {
        w.bytes(o.startTime.data(), 6);
        length16 += 6;
      }
      const std::string title = o.titleSjis.substr(0, 410);
      w.bytes(reinterpret_cast<const uint8_t*>(title.c_str()), title.size() + 1);
      length16 += static_cast<int>(title.size()) + 1;
      const uint8_t tail[2] = {static_cast<uint8_t>(length16), static_cast<uint8_t>(length16 >> 8)};
      w.bytes(tail, 2);
    }
  }
  w.flush();
  return w.stats;
}

std::vector<uint8_t> generateBytes(const Options& o, Stats* stats) {
  std::vector<uint8_t> out;
  Options plain = o;
  plain.damaged = false;
  // The recording is made whole and cut afterwards, so these counts describe it before the cut;
  // generateFile() puts in the real size.
  const Stats s =
      generate(plain, [&out](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); });
  if (o.damaged) {
    // The first unit overwritten with a key record, the trailer and half of
    // the data lost, the file cut inside a unit.
    out[0] = 0x1D;
    out[1] = 0x05;
    out[2] = 0x00;
    // The head, half of the data rounded down to whole units, and 2 bytes more: 100 bytes become 3
    // + 48 + 2 = 53, which is 17 units and a piece.
    size_t keep = 3 + (out.size() / 2) / 3 * 3 + 2;
    out.resize(std::min(keep, out.size()));
  }
  if (stats) *stats = s;
  return out;
}

bool generateFile(const Options& o, const std::string& path, Stats* stats, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path;
    return false;
  }
  bool ok = true;
  Stats s;
  if (o.damaged) {
    const std::vector<uint8_t> bytes = generateBytes(o, &s);
    s.bytes = static_cast<int64_t>(bytes.size());
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  } else {
    s = generate(o, [&](const uint8_t* b, size_t n) {
      // After the first failed write nothing more is written, though the generator runs on to its
      // end.
      if (ok && std::fwrite(b, 1, n, f) != n) ok = false;
    });
  }
  // Buffered data may reach the disk only now, so a full disk can first show here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  if (stats) *stats = s;
  return ok;
}

// Adds up numbers with units: "1h30m" is 360000 + 180000 = 540000 ticks.
int64_t parseLength(const std::string& text) {
  if (text.empty()) return -1;
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    int64_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      n = n * 10 + (text[i++] - '0');
      // Checked at each digit, so neither n nor its product with the unit can overflow.
      if (n > 1000000000) return -1;
    }
    int64_t unit = 100;  // seconds by default
    if (i < text.size()) {
      switch (text[i++]) {
        case 's':
          unit = 100;
          break;
        case 'm':
          unit = 60 * 100;
          break;
        case 'h':
          unit = 3600 * 100;
          break;
        default:
          return -1;
      }
    } else if (total != 0) {
      return -1;  // "1h30": a number without its unit after another
    }
    total += n * unit;
    if (total > kMaxLengthTicks * 10) return -1;
  }
  return total;
}

}  // namespace tqgen
