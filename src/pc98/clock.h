// The timer of the emulated machine, counted in ticks of 10 ms. A window runs
// it on real time; the headless runner runs it on simulated time, so that runs
// are deterministic.
//
// The simulated clock advances only with what the program does: one tick per
// kWorkUnitsPerTick record units that the record reader consumes (fed through
// work()), one tick for every idle poll (a poll with no file, device or screen
// work since the previous one; the machine advances it), and whatever the
// front-end lets pass (advance(), the key script's "{TICKS:N}"). It never
// reads the host's time, so the same run shows the same progress displays and
// times out at the same step every time.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>

namespace pc98 {

class Clock {
 public:
  enum class Mode { Simulated, Real };

  // Simulated time: one tick passes for this many record units the program's
  // reader consumes (a search over a 100-hour recording takes about a minute
  // of simulated time).
  static constexpr int64_t kWorkUnitsPerTick = 64;

  explicit Clock(Mode mode = Mode::Simulated);

  Mode mode() const { return mode_; }
  int64_t now() const {
    return mode_ == Mode::Simulated ? workUnits_ / kWorkUnitsPerTick + advancedTicks_ : realNow();
  }
  // The ticks that the program's work alone has let pass: a headless key
  // that waits for ticks can become due only when this or the time the
  // front-end lets pass changes.
  int64_t workTicks() const { return workUnits_ / kWorkUnitsPerTick; }
  // Work units that can be done before the one that lets the next tick of
  // work pass (0 to kWorkUnitsPerTick - 1).
  int64_t unitsBeforeNextTick() const {
    return kWorkUnitsPerTick - 1 - workUnits_ % kWorkUnitsPerTick;
  }
  // On simulated time, work units that can be done before the one that
  // brings the clock to `tick` (negative once it is there; a tick too far to
  // count in units gives a count that no program reaches).
  int64_t unitsBeforeTick(int64_t tick) const {
    constexpr int64_t kFar = INT64_MAX / 4 / kWorkUnitsPerTick;
    if (tick - advancedTicks_ > kFar) return INT64_MAX / 4;
    return (tick - advancedTicks_) * kWorkUnitsPerTick - workUnits_ - 1;
  }
  // Work done by the program. It moves simulated time; in both modes it
  // counts as work for the poll rule (see workDone).
  void work(int64_t units) {
    if (units > 0) workUnits_ += units;
  }
  // Simulated passage of time while the program waits (ignored in real mode).
  void advance(int64_t ticks) {
    if (mode_ == Mode::Simulated && ticks > 0) advancedTicks_ += ticks;
  }
  // All work units fed so far; a change between two polls means the program
  // was busy in between.
  int64_t workDone() const { return workUnits_; }

 private:
  int64_t realNow() const;

  Mode mode_;
  int64_t workUnits_ = 0;
  int64_t advancedTicks_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace pc98
