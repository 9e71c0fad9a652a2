// Search for a sequence of key presses, the search lead ("=") and the jump
// to an absolute time, with their progress display from the driver's timer.
#include <cstdint>

#include "data/reader.h"
#include "display/graphics_primitives.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue {

namespace {

// Key codes of the keyboard BIOS that the pattern input treats specially.
constexpr uint16_t kKeyReturn = 0x1C0D, kKeyBackspace = 0x0E08, kKeyEscape = 0x001B;
// DEL is known by its key number: keyboards differ in the character they
// give with it (00h or 7Fh).
constexpr uint8_t kDeleteKeyNumber = 0x39;
// The key number of the escape key (the yen key).
constexpr uint8_t kEscapeKeyNumber = 0x0D;
// Codes from here up are passed over between the keys of a pattern: the
// modifier keys, the releases and the special records.
constexpr uint8_t kFirstSkippedCode = 0x70;

uint8_t keyNumberOf(uint16_t key) {
  return static_cast<uint8_t>(key >> 8);
}

// The pattern byte that the escape key followed by a key stands for.
uint8_t escapedByte(uint8_t character) {
  if (character == '0') return 0x6B;
  if (character >= '1' && character <= '9') return static_cast<uint8_t>(0x62 + (character - '1'));
  switch (character) {
    case 'b':
      return 0x0E;
    case 'c':
      return 0x61;
    case 'd':
      return 0x39;
    case 'e':
      return 0x00;
    case 'n':
    case 'r':
      return 0x1C;
    case 's':
      return 0x60;
    case 't':
      return 0x0F;
    case '?':
      return kPatternAnyKey;
    default:
      return kEscapeKeyNumber;
  }
}

int32_t progressPercent(const Program& p) {
  if (p.reader.dataEnd <= 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(p.reader.readerOffset) * 100 / p.reader.dataEnd);
}

void progressNext(Program& p) {
  printFormat(p.machine, "%d%% ", static_cast<int>(progressPercent(p)));
  driverCallLater(p.machine, 300, [&p] { progressNext(p); });
}

void progressFirst(Program& p) {
  clearLines(p.gmem, p.machine, 100, 3);
  printFormat(p.machine,
              "\033[25;0H\nただ今、ファイルの%lx番地をアクセスしています。（全体で%lx） \n%d%% ",
              static_cast<unsigned long>(static_cast<uint32_t>(p.reader.readerOffset)),
              static_cast<unsigned long>(static_cast<uint32_t>(p.reader.dataEnd)),
              static_cast<int>(progressPercent(p)));
  driverCallLater(p.machine, 300, [&p] { progressNext(p); });
}

void showNotFound(Program& p) {
  const char* const lines[] = {"\n\a目的の打鍵データは見つかりませんでした。\n", ""};
  showMessage(p, lines);
  printText(p.machine, "\033[25;0H");
}

}  // namespace

std::vector<uint8_t> buildPattern(const std::vector<uint16_t>& keys) {
  std::vector<uint8_t> pattern;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keyNumberOf(keys[i]) == kEscapeKeyNumber) {
      // An escape key with no key after it stands for itself.
      if (i + 1 < keys.size()) {
        pattern.push_back(escapedByte(static_cast<uint8_t>(keys[++i] & 0xFF)));
      } else {
        pattern.push_back(kEscapeKeyNumber);
      }
    } else {
      pattern.push_back(keyNumberOf(keys[i]));
    }
  }
  return pattern;
}

int matchAt(Program& p, const KeyRecord& candidate) {
  const int32_t t0 = candidate.time;
  const int32_t resume = p.reader.readerOffset;
  bool match = true;
  KeyRecord r;
  for (int i = 1; i < static_cast<int>(p.search.keyPattern.size()); ++i) {
    const uint8_t want = p.search.keyPattern[i];
    if (want == kPatternEnd) break;
    int result;
    while ((result = readNext(readerOf(p), r)) == 0 && r.code >= kFirstSkippedCode) {
    }
    if (result != 0 || (want != kPatternAnyKey && want != r.code)) {
      match = false;
      break;
    }
  }
  seekTo(p.reader, resume, timeHighOf(t0));
  if (!match) return 0;
  positionBeforeHit(p, t0);
  return 1;
}

int searchCommand(Program& p) {
  ViewState& v = p.view;
  SearchState& s = p.search;
  clearLines(p.gmem, p.machine, 50, 3);
  printText(p.machine, "\n");
  printText(p.machine, "\033[25;0H\n検索文字列<");

  bool fromTopRow = false;
  // Whether the reader stands on the first record to look at downwards
  // (a row start, or where a jump went) rather than just past a hit.
  bool onRecord = false;
  uint16_t key = keyRead(p.machine);
  if (key == kKeyReturn) {
    // Again: just past the first record of the last hit, or where the last
    // jump went. Before either in this file, from the window's top row.
    if (s.searchResumeKnown) {
      seekTo(p.reader, s.searchResumeOffset, s.searchResumeHigh);
      onRecord = s.searchResumeOnRecord;
    } else {
      seekPosition(p, v.topRowDepth);
      fromTopRow = true;
    }
  } else {
    std::vector<uint16_t> keys;
    while (key != kKeyReturn) {
      if (key == kKeyBackspace) {
        conPutChar(p.machine, static_cast<uint8_t>(key & 0xFF));
        if (!keys.empty()) keys.pop_back();
      } else if (keyNumberOf(key) == kDeleteKeyNumber) {
        conPutChar(p.machine, static_cast<uint8_t>(key & 0xFF));
        keys.clear();
        conPutChar(p.machine, '\n');
      } else if (static_cast<int>(keys.size()) < kMaxPatternKeys) {
        conPutChar(p.machine, static_cast<uint8_t>(key & 0xFF));
        keys.push_back(key);
      } else {
        bell(p.machine);  // the pattern is full: the key is not taken
      }
      key = keyRead(p.machine);
      if (key == kKeyEscape) {
        textClear(p.machine);
        return 0;
      }
    }
    const std::vector<uint8_t> pattern = buildPattern(keys);
    size_t i = 0;
    for (; i < pattern.size() && i < static_cast<size_t>(kMaxPatternKeys); ++i)
      s.keyPattern[i] = pattern[i];
    s.keyPattern[i] = kPatternEnd;
    seekPosition(p, v.topRowDepth);
    fromTopRow = true;
  }

  const uint8_t first = s.keyPattern[0];
  if (first == kPatternEnd) {
    // No pattern to look for: nothing is read.
    textClear(p.machine);
    showNotFound(p);
    return 0;
  }
  driverCallLater(p.machine, 150, [&p] { progressFirst(p); });
  const bool upwards = (keyShiftState(p.machine) & 0x01) != 0;
  if (upwards && (fromTopRow || onRecord)) {
    // Reading backwards from a row start would begin two records back; stand
    // on its first record, so that the record just before it (just above
    // the window, or just before where a jump went) is the first one looked
    // at.
    seekTo(p.reader, p.reader.readerOffset + 3, p.reader.timeHigh);
  }
  enum class Outcome { kNotFound, kAborted, kFound } outcome;
  KeyRecord r;
  // The keyboard is looked at after the first record and then after every
  // record that let a tick of work pass, from the time on at which the
  // front-end says a key could come: a key can be found waiting only when
  // time has moved, so the records in between are taken in runs, and the
  // search stops at the same record as with a look after each one.
  const pc98::Clock& clock = p.machine.clock;
  int64_t lookedAtTick = -1;
  int64_t quietUntil = 0;
  for (;;) {
    if (lookedAtTick >= 0) {
      const int64_t beforeLook =
          clock.mode() == pc98::Clock::Mode::Simulated && quietUntil > clock.now()
              ? clock.unitsBeforeTick(quietUntil)
              : clock.unitsBeforeNextTick();
      if (upwards) {
        skipRecordsBackwards(readerOf(p), r, beforeLook, first);
      } else {
        skipRecordsForwards(readerOf(p), r, beforeLook, first, 0xFFFF);
      }
    }
    const int result = upwards ? readPrevious(readerOf(p), r) : readNext(readerOf(p), r);
    if (result != 0) {
      outcome = Outcome::kNotFound;
      break;
    }
    if (lookedAtTick != clock.workTicks() &&
        (clock.mode() != pc98::Clock::Mode::Simulated || clock.now() >= quietUntil)) {
      lookedAtTick = clock.workTicks();
      if (keySense(p.machine) != -1) {
        outcome = Outcome::kAborted;
        break;
      }
      quietUntil = p.machine.keyPollQuietUntil();
    }
    if (r.code == first && matchAt(p, r) == 1) {
      outcome = Outcome::kFound;
      break;
    }
  }
  driverEndCallLater(p.machine);
  textClear(p.machine);
  switch (outcome) {
    case Outcome::kFound:
      clearPositions(p);
      pushPosition(p);
      return 1;
    case Outcome::kAborted: {
      keyRead(p.machine);
      const char* const lines[] = {"\n\a検索を中止します\n", ""};
      showMessage(p, lines);
      printText(p.machine, "\033[25;0H");
      return 0;
    }
    case Outcome::kNotFound:
      break;
  }
  showNotFound(p);
  return 0;
}

void setSearchLead(Program& p) {
  SearchState& s = p.search;
  clearLines(p.gmem, p.machine, 100, 3);
  // An answer that is not a number keeps the value shown; numbers beyond the
  // 16-bit range are held at its ends.
  auto clamp16 = [](int value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
  };
  printText(p.machine, "\nサーチコマンドにおいて表示開始位置は、");
  printFormat(p.machine, "見つかった(\033[33m%d\033[m)事象手前 <", s.searchLeadEvents);
  int value = 0;
  if (scanInt(p.machine, value)) s.searchLeadEvents = clamp16(value);
  printFormat(p.machine, "そのさらに(\033[33m%d\033[m0msec)手前から表示開始 <", s.searchLeadTime);
  if (scanInt(p.machine, value)) s.searchLeadTime = clamp16(value);
  printText(p.machine, "にセットしました");
  // The key that ends the message is left for the command loop. Each idle
  // poll lets the front-end block until a key comes.
  while (keySense(p.machine) == -1) {
  }
  textClear(p.machine);
}

void jumpToTime(Program& p, int32_t seconds) {
  SearchState& s = p.search;
  ViewState& v = p.view;
  Reader& rd = p.reader;
  const bool fromEnd = (keyShiftState(p.machine) & 0x01) != 0;
  driverCallLater(p.machine, 150, [&p] { progressFirst(p); });
  // The prefix is an unsigned count of seconds; 64 bits hold any of them.
  int64_t t = static_cast<int64_t>(static_cast<uint32_t>(seconds)) * 100;
  if (s.endTime == 0x7FFFFFFF && (t >= 0x10000 || fromEnd)) s.endTime = findEndTime(readerOf(p));
  if (t > s.endTime) t = static_cast<int64_t>(s.endTime) - 1;
  if (fromEnd)
    t = static_cast<int64_t>(s.endTime) - t - static_cast<int64_t>(v.rowTicks) * v.rowsPerWindow;
  if (t < 0) t = 0;
  const int32_t target = static_cast<int32_t>(t);

  int k = timeHighOf(target);
  if (k >= kMarkTableSize) k = kMarkTableSize - 1;
  KeyRecord r;
  bool ended = false;
  bool readAny = false;
  if (rd.markTable[k] != kUnknownOffset) {
    seekTo(p.reader, rd.markTable[k], static_cast<int16_t>(k));
  } else {
    int j = 0;
    while (j + 1 < kMarkTableSize && rd.markTable[j + 1] != kUnknownOffset) ++j;
    seekTo(p.reader, rd.markTable[j], static_cast<int16_t>(j));
    while (rd.markTable[k] == kUnknownOffset) {
      // Up to a mark the end-time walk saw, without reading again; runs of
      // records between the marks are passed over at once.
      if (!passKnownMarks(readerOf(p), k) &&
          skipRecordsForwards(readerOf(p), r, kNoKeyPoll, -1, 0xFFFF) > 0)
        readAny = true;
      if (readNext(readerOf(p), r) != 0) {
        ended = true;
        break;
      }
      readAny = true;
    }
  }
  // Forwards to the first record later than the target; drawing starts with
  // it. When the data ends first, the reader stays at the end: a record
  // earlier than the target would otherwise be drawn under the target's time,
  // and the first row now reports the end of the data.
  bool later = readAny && !ended && r.time > target;
  if (!ended && !later) {
    for (;;) {
      // The records up to the target are passed over in runs.
      const int16_t high = rd.timeHigh;
      const int32_t tickLimit = high < timeHighOf(target)    ? 0xFFFF
                                : high == timeHighOf(target) ? tickOf(target)
                                                             : -1;
      skipRecordsForwards(readerOf(p), r, kNoKeyPoll, -1, tickLimit);
      if (readNext(readerOf(p), r) != 0) break;
      if (r.time > target) {
        later = true;
        break;
      }
    }
  }
  if (later) seekTo(p.reader, rd.recordStart, rd.timeHigh);
  v.rowStartTime = target;
  s.searchResumeOffset = rd.readerOffset;
  s.searchResumeHigh = rd.timeHigh;
  s.searchResumeKnown = true;
  s.searchResumeOnRecord = true;
  clearPositions(p);
  pushPosition(p);
  driverEndCallLater(p.machine);
  textClear(p.machine);
}

}  // namespace tapvue
