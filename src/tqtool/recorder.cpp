// The recorder's core.
#include "tqtool/recorder.h"

#include <ctime>

#include "data/record_codes.h"
#include "pc98/keyboard.h"

namespace tqtool {

namespace {
using namespace tapvue::record;
constexpr int64_t kMaxTicks = 600LL * 65536;
constexpr int kCaps = pc98::keynum::kCapsKey, kKana = pc98::keynum::kKanaKey;
}  // namespace

bool Recorder::start(const std::string& path, const TrailerInfo& trailer, std::string& error) {
  trailer_ = trailer;
  if (!out_.open(path, error)) return false;
  // Keys typed cannot be typed again: a recording that cannot be finished
  // (a full disk) keeps what it has under its temporary name.
  out_.keepOnFailure();
  const uint8_t magic[3] = {0, 0, 0};
  return out_.write(magic, 3);
}

void Recorder::unit(uint8_t code, uint16_t value) {
  const uint8_t u[kUnitBytes] = {code, static_cast<uint8_t>(value),
                                 static_cast<uint8_t>(value >> 8)};
  out_.write(u, kUnitBytes);
}

bool Recorder::key(int keyNumber, bool down, int64_t elapsedMs) {
  if (full_ || keyNumber < 0 || keyNumber >= kReleaseBit) return !full_;
  int64_t ticks = elapsedMs < 0 ? 0 : elapsedMs / 10;
  // Times never run backwards in a recording, whatever the clock of the
  // events did.
  if (ticks < lastTicks_) ticks = lastTicks_;
  if (ticks >= kMaxTicks) {
    full_ = true;
    return false;
  }
  uint8_t code = static_cast<uint8_t>(keyNumber);
  if (keyNumber == kCaps || keyNumber == kKana) {
    if (!down) return true;
    bool& locked = keyNumber == kCaps ? capsLocked_ : kanaLocked_;
    locked = !locked;
    if (!locked) code |= kReleaseBit;
  } else if (down) {
    if (down_[keyNumber]) return true;  // a repeat
    down_[keyNumber] = true;
  } else {
    down_[keyNumber] = false;
    code |= kReleaseBit;
  }
  // A press of ESC (key 0) at tick 0 of an interval would be the unit
  // 00 00 00, which the end-of-data search and the zero-filler test take for
  // filler: everything after it could be lost. It is recorded a tick later.
  if (code == 0 && ticks % 65536 == 0) ++ticks;
  while (interval_ < ticks / 65536) {
    unit(kMark, kNextInterval);
    ++interval_;
  }
  unit(code, static_cast<uint16_t>(ticks % 65536));
  lastTicks_ = ticks;
  if (!(code & kReleaseBit)) ++presses_;
  return true;
}

bool Recorder::finish(std::string& error) {
  out_.write(trailerBytes(trailer_));
  return out_.commit(error);
}

void startTimeNow(uint8_t out[6]) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  out[0] = static_cast<uint8_t>(t.tm_year % 100);
  out[1] = static_cast<uint8_t>(t.tm_mon + 1);
  out[2] = static_cast<uint8_t>(t.tm_mday);
  out[3] = static_cast<uint8_t>(t.tm_hour);
  out[4] = static_cast<uint8_t>(t.tm_min);
  out[5] = static_cast<uint8_t>(t.tm_sec);
}

}  // namespace tqtool
