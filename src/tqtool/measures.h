// The measures of keystroke dynamics over a recording's records: hold
// (dwell) times, inter-key intervals (flight), pauses by where they fall,
// bursts between pauses, keys per minute; the statistics of `tqtool stats`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tqtool/recording.h"

namespace tqtool {

// Per record (same index as the records): ticks from a press to the release
// of the same key, and from the previous press to this press; -1 where they
// do not apply (not a press, no release, the first press). A key pressed
// again while held (an auto-repeat) keeps the first press as the start of
// the hold; the repeat has no dwell of its own.
struct KeyTimes {
  std::vector<int32_t> dwell;
  std::vector<int32_t> flight;
};
KeyTimes keyTimes(const std::vector<TqRecord>& records);

enum class PauseContext { kWithinWord, kBetweenWords, kAfterSentence, kOther };
constexpr int kPauseContexts = 4;
const char* pauseContextName(PauseContext c);

struct Quartiles {
  double q1 = 0, median = 0, q3 = 0;
};
// Quartiles by linear interpolation between order statistics (the usual
// default of R and NumPy); nullopt for no values.
std::optional<Quartiles> quartiles(std::vector<double> values);

struct Stats {
  int64_t presses = 0;
  double durationS = 0;  // first press to the last key record
  std::optional<double> keysPerMinute;
  std::optional<Quartiles> intervalS;  // inter-key intervals (press to press)
  double pauseS = 2.0;                 // the pause threshold used
  int64_t pauses[kPauseContexts] = {};
  int64_t pausesTotal = 0;
  int64_t bursts = 0;
  double burstMeanKeys = 0;
  int64_t burstLongestKeys = 0;
  std::vector<int64_t> burstLengths;  // keys of each burst, in order
  // Dwell median per key name, and how many holds it is taken over.
  struct KeyDwell {
    std::string key;
    int64_t count = 0;
    double medianS = 0;
  };
  std::vector<KeyDwell> dwellByKey;  // by key number
  // For the plots: every interval in seconds, and the presses per minute of
  // recording, minute by minute from the first press.
  std::vector<double> intervals;
  std::vector<int64_t> pressesPerMinute;
};

// pauseS: the threshold, in seconds, from which an interval is a pause.
Stats computeStats(const Recording& recording, double pauseS);

// The statistics as text (one "name: value" line each) and as one JSON
// object with the same names.
std::string statsText(const Stats& s);
std::string statsJson(const Stats& s);

}  // namespace tqtool
