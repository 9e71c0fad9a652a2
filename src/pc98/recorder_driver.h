// The resident keystroke recorder's driver, as reached through INT 1Ch:
// presence and version, the key conversion tables, the countdown, call-later
// and the switch request. Its timer is the machine's clock. Call-later
// callbacks are run only from timerSafePoint, which the program calls from
// its own code, never from inside a platform call.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc98/clock.h"

namespace pc98 {

class RecorderDriver {
 public:
  static constexpr uint16_t kSignature = 0x5451;  // "TQ"
  static constexpr int kTableSets = 12;

  explicit RecorderDriver(Clock& clock) : clock_(clock) {}

  // Makes the driver resident with conversion tables read from a table file
  // (see docs/driver-tables.md). False with a message when the file is unusable.
  bool loadTables(const std::string& path, std::string& error);
  // Makes the driver resident with table sets already laid out in memory:
  // `memory` is the driver's 64 KiB segment, `setOffsets[n]` the offset of
  // table set n (or -1 when the driver does not have it).
  void install(uint16_t version, std::vector<uint8_t> memory,
               std::array<int32_t, kTableSets> setOffsets);

  // AH=E5h, SI=0: SI comes back as kSignature when resident, AX the version.
  bool resident() const { return resident_; }
  uint16_t version() const { return version_; }
  // AH=23h: 0 with the far address (segment high, offset low), else non-zero.
  int keyTable(int number, uint32_t& farAddress) const;
  // A byte of the driver's memory at a far address from keyTable; reads past
  // the segment give 0.
  uint8_t peek(uint32_t farAddress, uint32_t plus) const;
  uint16_t peekWord(uint32_t farAddress, uint32_t plus) const {
    return static_cast<uint16_t>(peek(farAddress, plus) | (peek(farAddress, plus + 1) << 8));
  }

  // AH=0Bh / 1Bh.
  void countdownStart(int ticks);
  int countdownState() const;  // 0 once run out

  // AH=27h, AL=0: 1 once per request of the user.
  int switchRequest();
  void requestSwitch() { switchPending_ = true; }

  // AH=28h / AX=2A01h. The callback runs once, `ticks` after registration.
  void callLater(int ticks, std::function<void()> callback);
  void endCallLater();
  // Runs a due callback; called from the program's own code, as often as
  // once a record, so the test for "nothing due yet" is inline and only the
  // call of the callback is not.
  void timerSafePoint() {
    if (!callback_) return;
    // Real time is read from the system clock; only every so many passes
    // look at it.
    if (clock_.mode() == Clock::Mode::Real) {
      if (--passesBeforeClockCheck_ > 0) return;
      passesBeforeClockCheck_ = kPassesPerClockCheck;
    }
    if (clock_.now() < callbackDue_) return;
    runDueCallback();
  }
  bool callLaterPending() const { return static_cast<bool>(callback_); }
  // How many more work units the program may take before a safe point could
  // run the callback: without one, any number; on simulated time, those
  // before the unit that brings the clock to the due tick; on real time,
  // those before the next tick of work.
  int64_t unitsBeforeCallbackCanRun() const {
    constexpr int64_t kAny = INT64_MAX / 2;
    if (!callback_) return kAny;
    if (clock_.mode() == Clock::Mode::Real) return clock_.unitsBeforeNextTick();
    return std::max<int64_t>(0, clock_.unitsBeforeTick(callbackDue_));
  }

 private:
  void runDueCallback();

  Clock& clock_;
  bool resident_ = false;
  uint16_t version_ = 0;
  uint16_t segment_ = 0xD000;
  std::vector<uint8_t> memory_;
  std::array<int32_t, kTableSets> setOffsets_{};
  int64_t countdownEnd_ = 0;
  bool switchPending_ = false;
  int64_t callbackDue_ = 0;
  std::function<void()> callback_;
  static constexpr int kPassesPerClockCheck = 256;
  int passesBeforeClockCheck_ = kPassesPerClockCheck;
};

}  // namespace pc98
