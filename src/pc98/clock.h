// The timer of the emulated machine, counted in ticks of 10 ms. A window runs
// it on real time; the headless runner runs it on simulated time that advances
// with the work the program does and with its idle waits, so that runs are
// deterministic.
#pragma once

#include <chrono>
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
  int64_t now() const;
  // Work done by the program (simulated mode only; ignored in real mode).
  void work(int64_t units) {
    if (mode_ == Mode::Simulated) workUnits_ += units;
  }
  // Simulated passage of time while the program waits (ignored in real mode).
  void advance(int64_t ticks) {
    if (mode_ == Mode::Simulated) workUnits_ += ticks * kWorkUnitsPerTick;
  }

 private:
  Mode mode_;
  int64_t workUnits_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace pc98
