// The recording generator: realistic keystroke data files of both kinds, for
// the demo, the tests, the fuzz seeds and the benchmark. Typed text with human
// timing (overlapping presses and releases, SHIFT around capitals, CAPS and
// kana stretches, CTRL combinations, pauses of seconds to minutes), the event
// records, parameter and extended key records, and a mark at every interval
// of 65536 ticks. The output depends on the options and the seed alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tqgen {

enum class Kind { kTrailer, kRecorderHeader };
enum class MarkStyle { kNext, kNumbered, kMixed };

struct Options {
  Kind kind = Kind::kTrailer;
  uint64_t seed = 1;
  int64_t lengthTicks = 3 * 60 * 100;  // ticks of 10 ms
  std::string titleSjis;               // the title, already in Shift-JIS
  std::array<uint8_t, 6> startTime{93, 4, 4, 10, 20, 30};
  uint16_t version = 0x0203;  // the trailer's version word
  MarkStyle marks = MarkStyle::kMixed;
  bool events = true;  // event, parameter and extended key records
  // About one 7Dh event in three leaves other bytes than FEh in its units.
  bool anyEventBytes = false;
  int zeroFillUnits = 0;  // all-zero units after the data, before the trailer
  bool trailer = true;    // false: a trailer file whose trailer length is 0
  bool damaged = false;   // the magic overwritten and the file cut mid-unit
};

// The longest recording the file format holds: 600 intervals of 65536 ticks.
constexpr int64_t kMaxLengthTicks = 600LL * 65536 - 1;

struct Stats {
  int64_t units = 0;       // record units of the data area
  int64_t keyRecords = 0;  // key makes and breaks
  int64_t marks = 0;
  int64_t bytes = 0;
  int64_t lastTime = 0;  // time value of the last record
};

// Writes the file as it is produced, in pieces, through `sink`.
using Sink = std::function<void(const uint8_t* bytes, size_t count)>;
Stats generate(const Options& options, const Sink& sink);
std::vector<uint8_t> generateBytes(const Options& options, Stats* stats = nullptr);
// Writes to a host file; false with `error` set when it cannot be written.
bool generateFile(const Options& options, const std::string& path, Stats* stats,
                  std::string& error);

// "90", "90s", "5m", "2h", "1h30m": a length in ticks; -1 when malformed.
int64_t parseLength(const std::string& text);

}  // namespace tqgen
