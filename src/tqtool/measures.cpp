// Keystroke dynamics over the record values: holds, intervals, pauses,
// bursts and their statistics.
#include "tqtool/measures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/record_codes.h"

namespace tqtool {

namespace {

constexpr int kSpecialFirst = tapvue::record::kFirstModifier;  // SHIFT to CTRL
constexpr int kSpecialLast = tapvue::record::kLastModifier;

double seconds(int64_t ticks) {
  return static_cast<double>(ticks) / 100.0;
}

// What a press gives for the context of a pause.
enum class CharClass { kSpecial, kWord, kSpace, kSentenceEnd, kOther };

CharClass classOf(const TqRecord& r) {
  const int k = r.keyNumber();
  if (k >= kSpecialFirst && k <= kSpecialLast) return CharClass::kSpecial;
  if (r.glyphs.size() != 1) return r.glyphs.empty() ? CharClass::kOther : CharClass::kWord;
  const uint8_t g = r.glyphs[0];
  if (g == 0x20 || g == 0x0D || g == 0x09) return CharClass::kSpace;
  if (g == '.' || g == '!' || g == '?' || g == 0xA1) return CharClass::kSentenceEnd;  // A1h: ｡
  if ((g >= '0' && g <= '9') || (g >= 'A' && g <= 'Z') || (g >= 'a' && g <= 'z') ||
      (g >= 0xA6 && g <= 0xDF))
    return CharClass::kWord;
  return CharClass::kOther;
}

// The context of a pause that falls between presses[i - 1] and presses[i]:
// the nearest presses on either side that are not special keys decide it.
PauseContext contextOf(const std::vector<const TqRecord*>& presses, size_t i) {
  auto before = [&](size_t from, bool skipSpaces) {
    for (size_t j = from; j-- > 0;) {
      const CharClass c = classOf(*presses[j]);
      if (c == CharClass::kSpecial) continue;
      if (skipSpaces && c == CharClass::kSpace) continue;
      return c;
    }
    return CharClass::kOther;
  };
  CharClass next = CharClass::kOther;
  for (size_t j = i; j < presses.size(); ++j) {
    const CharClass c = classOf(*presses[j]);
    if (c != CharClass::kSpecial) {
      next = c;
      break;
    }
  }
  const CharClass previous = before(i, false);
  if (previous == CharClass::kSentenceEnd ||
      (previous == CharClass::kSpace && before(i, true) == CharClass::kSentenceEnd))
    return PauseContext::kAfterSentence;
  if (previous == CharClass::kSpace || next == CharClass::kSpace)
    return PauseContext::kBetweenWords;
  if (previous == CharClass::kWord && next == CharClass::kWord) return PauseContext::kWithinWord;
  return PauseContext::kOther;
}

std::string number(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The named values of the statistics, in order; the text and the JSON object
// are both made from this list, so their names are the same.
struct Field {
  std::string name;
  std::string value;  // a JSON value: a number or null
};
std::vector<Field> fieldsOf(const Stats& s) {
  std::vector<Field> f;
  auto opt = [](const std::optional<double>& v, int decimals) {
    return v ? number(*v, decimals) : std::string("null");
  };
  f.push_back({"presses", std::to_string(s.presses)});
  f.push_back({"duration_s", number(s.durationS, 2)});
  f.push_back({"keys_per_minute", opt(s.keysPerMinute, 1)});
  f.push_back({"interval_median_s", s.intervalS ? number(s.intervalS->median, 3) : "null"});
  f.push_back({"interval_q1_s", s.intervalS ? number(s.intervalS->q1, 3) : "null"});
  f.push_back({"interval_q3_s", s.intervalS ? number(s.intervalS->q3, 3) : "null"});
  f.push_back({"pause_threshold_s", number(s.pauseS, 2)});
  f.push_back({"pauses", std::to_string(s.pausesTotal)});
  for (int c = 0; c < kPauseContexts; ++c) {
    f.push_back({std::string("pauses_") + pauseContextName(static_cast<PauseContext>(c)),
                 std::to_string(s.pauses[c])});
  }
  f.push_back({"bursts", std::to_string(s.bursts)});
  f.push_back({"burst_mean_keys", number(s.burstMeanKeys, 2)});
  f.push_back({"burst_longest_keys", std::to_string(s.burstLongestKeys)});
  return f;
}

}  // namespace

const char* pauseContextName(PauseContext c) {
  switch (c) {
    case PauseContext::kWithinWord:
      return "within_word";
    case PauseContext::kBetweenWords:
      return "between_words";
    case PauseContext::kAfterSentence:
      return "after_sentence";
    case PauseContext::kOther:
      return "other";
  }
  return "";
}

KeyTimes keyTimes(const std::vector<TqRecord>& records) {
  KeyTimes t;
  t.dwell.assign(records.size(), -1);
  t.flight.assign(records.size(), -1);
  std::vector<int64_t> held(128, -1);  // index of the press holding each key
  int64_t previousPress = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    const TqRecord& r = records[i];
    const int k = r.keyNumber();
    if (r.isPress()) {
      if (previousPress >= 0)
        t.flight[i] = r.time - records[static_cast<size_t>(previousPress)].time;
      previousPress = static_cast<int64_t>(i);
      if (held[static_cast<size_t>(k)] < 0) held[static_cast<size_t>(k)] = static_cast<int64_t>(i);
    } else if (r.isRelease()) {
      const int64_t p = held[static_cast<size_t>(k)];
      if (p >= 0) {
        t.dwell[static_cast<size_t>(p)] = r.time - records[static_cast<size_t>(p)].time;
        held[static_cast<size_t>(k)] = -1;
      }
    }
  }
  return t;
}

std::optional<Quartiles> quartiles(std::vector<double> v) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    const double h = (static_cast<double>(v.size()) - 1) * q;
    const size_t lo = static_cast<size_t>(std::floor(h));
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (h - static_cast<double>(lo)) * (v[hi] - v[lo]);
  };
  return Quartiles{at(0.25), at(0.5), at(0.75)};
}

Stats computeStats(const Recording& recording, double pauseS) {
  Stats s;
  s.pauseS = pauseS;
  const std::vector<TqRecord>& records = recording.records;
  const KeyTimes times = keyTimes(records);
  std::vector<const TqRecord*> presses;
  std::vector<int32_t> flights;
  int32_t lastKeyTime = 0;
  std::map<int, std::vector<double>> dwells;
  for (size_t i = 0; i < records.size(); ++i) {
    const TqRecord& r = records[i];
    if (r.isPress() || r.isRelease()) lastKeyTime = r.time;
    if (!r.isPress()) continue;
    presses.push_back(&r);
    flights.push_back(times.flight[i]);
    if (times.dwell[i] >= 0) dwells[r.keyNumber()].push_back(seconds(times.dwell[i]));
  }
  s.presses = static_cast<int64_t>(presses.size());
  if (presses.empty()) return s;

  const int32_t first = presses.front()->time;
  s.durationS = seconds(lastKeyTime - first);
  if (lastKeyTime > first) s.keysPerMinute = static_cast<double>(s.presses) * 60.0 / s.durationS;

  const int32_t pauseTicks = static_cast<int32_t>(std::llround(pauseS * 100.0));
  int64_t burst = 1;
  for (size_t i = 1; i < presses.size(); ++i) {
    const double interval = seconds(flights[i]);
    s.intervals.push_back(interval);
    if (flights[i] >= pauseTicks) {
      ++s.pauses[static_cast<int>(contextOf(presses, i))];
      ++s.pausesTotal;
      s.burstLengths.push_back(burst);
      burst = 0;
    }
    ++burst;
  }
  s.burstLengths.push_back(burst);
  s.intervalS = quartiles(s.intervals);
  s.bursts = static_cast<int64_t>(s.burstLengths.size());
  int64_t sum = 0;
  for (int64_t b : s.burstLengths) {
    sum += b;
    s.burstLongestKeys = std::max(s.burstLongestKeys, b);
  }
  s.burstMeanKeys = static_cast<double>(sum) / static_cast<double>(s.bursts);

  for (auto& [key, values] : dwells) {
    s.dwellByKey.push_back(
        {keyName(key), static_cast<int64_t>(values.size()), quartiles(values)->median});
  }
  // Minutes count from the earliest press: in a recording whose marks set an
  // earlier interval again, a later press may have an earlier time.
  int32_t earliest = first;
  for (const TqRecord* r : presses) earliest = std::min(earliest, r->time);
  for (const TqRecord* r : presses) {
    const size_t minute = static_cast<size_t>((r->time - earliest) / 6000);
    if (s.pressesPerMinute.size() <= minute) s.pressesPerMinute.resize(minute + 1, 0);
    ++s.pressesPerMinute[minute];
  }
  return s;
}

std::string statsText(const Stats& s) {
  std::string out;
  for (const Field& f : fieldsOf(s))
    out += f.name + ": " + (f.value == "null" ? "-" : f.value) + "\n";
  out += "dwell_median_s:\n";
  for (const Stats::KeyDwell& d : s.dwellByKey)
    out += "  " + d.key + ": " + number(d.medianS, 3) + "\n";
  out += "dwell_count:\n";
  for (const Stats::KeyDwell& d : s.dwellByKey)
    out += "  " + d.key + ": " + std::to_string(d.count) + "\n";
  return out;
}

std::string statsJson(const Stats& s) {
  std::string out = "{";
  for (const Field& f : fieldsOf(s)) out += jsonString(f.name) + ": " + f.value + ", ";
  out += "\"dwell_median_s\": {";
  for (size_t i = 0; i < s.dwellByKey.size(); ++i)
    out += (i ? ", " : "") + jsonString(s.dwellByKey[i].key) + ": " +
           number(s.dwellByKey[i].medianS, 3);
  out += "}, \"dwell_count\": {";
  for (size_t i = 0; i < s.dwellByKey.size(); ++i)
    out += (i ? ", " : "") + jsonString(s.dwellByKey[i].key) + ": " +
           std::to_string(s.dwellByKey[i].count);
  out += "}}\n";
  return out;
}

}  // namespace tqtool
